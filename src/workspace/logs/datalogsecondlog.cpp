/*
 * Lays a second data log over the played one. OverlayTriggered picks a file, and OpenInBackground
 * reads it on a std::async worker into a TRead. The worker posts FinishOpening back to this
 * object's thread; FinishOpening takes the result, asks for the alignment when either log has
 * markers, and hands the read to Take. Open does the same read and Take synchronously, with the
 * alignment given. Take reports a failed read or computes the offset and swaps the log in,
 * emitting Changed. The future opening_ is valid exactly while a read is under way, and
 * playedOpen_ gates every step.
 */
#include "workspace/logs/datalogsecondlog.h"

#include "dialogs/questions.h"
#include "shell/core/appfolder.h"
#include "shell/widgets/core.h"
#include "workspace/logs/datalogplayer.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>

#include <utility>

namespace {

// "Start of the log", then the markers as "12.34 s lean".
void FillAlignPoints(QComboBox& box, const TDataLogReader& log) {
  // The start is stored as kStart and each marker as its index, so findData can select either kind
  // and the chosen data goes straight into TAlignPoint::Marker.
  box.addItem(Translated(QStringLiteral("Start of the log")), datalog::TAlignPoint::kStart);
  const std::vector<TDataLogMarker>& markers = log.Markers();
  // The item data is the marker's index in Markers(), so the box's order and data line up with the
  // log's own marker list.
  for (std::size_t i = 0; i < markers.size(); ++i) {
    QString text = Translated(QStringLiteral("Marker at %1 s")).arg(markers[i].Time, 0, 'f', 2);
    // A marker without a word shows only its time, for example "Marker at 12.34 s".
    if (!markers[i].Word.empty()) text += QLatin1Char(' ') + QString::fromStdString(markers[i].Word);
    box.addItem(text, static_cast<int>(i));
  }
}

// The first marker word both logs have, else their starts.
std::pair<int, int> SameWordMarkers(const TDataLogReader& played, const TDataLogReader& second) {
  // The played log's markers are tried in order, each against the second's in order, so the first
  // match in the played log wins. For example, played words {"", "lean"} and second words {"lean"}
  // give {1, 0}. A played marker with an empty word is skipped, so two wordless markers never
  // pair.
  for (std::size_t a = 0; a < played.Markers().size(); ++a)
    for (std::size_t b = 0; b < second.Markers().size(); ++b)
      if (!played.Markers()[a].Word.empty() && played.Markers()[a].Word == second.Markers()[b].Word)
        return {static_cast<int>(a), static_cast<int>(b)};
  // No shared word: both boxes start at "Start of the log".
  return {datalog::TAlignPoint::kStart, datalog::TAlignPoint::kStart};
}

}  // namespace

TSecondDataLog::TSecondDataLog(const TDataLogPlayer* player, QWidget* owner)
    : player_(player), owner_(owner) {
  // Both actions are children of this object, so they go with it.
  ActionOverlayLog = new QAction(Translated(QStringLiteral("Overlay Log...")), this);
  ActionCloseOverlay = new QAction(Translated(QStringLiteral("Close Overlay")), this);
  connect(ActionOverlayLog, &QAction::triggered, this, &TSecondDataLog::OverlayTriggered);
  connect(ActionCloseOverlay, &QAction::triggered, this, &TSecondDataLog::Close);
  // Both start disabled: no played log is open yet and no second log is held.
  UpdateActions();
}

TSecondDataLog::~TSecondDataLog() {
  // The worker's lambda holds this and posts to it, so the read must end before the object does.
  if (Opening()) opening_.wait();
}

void TSecondDataLog::SetPlayedLogOpen(bool open) {
  playedOpen_ = open;
  UpdateActions();
}

void TSecondDataLog::UpdateActions() {
  // Only one read at a time: Overlay is off while a read is under way, and it comes back on once
  // FinishOpening takes the result.
  ActionOverlayLog->setEnabled(playedOpen_ && !Opening());
  ActionCloseOverlay->setEnabled(log_ != nullptr);
}

void TSecondDataLog::OverlayTriggered() {
  // Without a played log there is nothing to lay the second one over.
  if (!playedOpen_) return;
  QFileDialog dialog(owner_, Translated(QStringLiteral("Overlay Log")), DataLogsFolder(),
                     Translated(QStringLiteral("Data logs (*.csv)")));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // A cancelled dialog or an empty selection leaves everything as it was.
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenInBackground(dialog.selectedFiles().constFirst());
}

bool TSecondDataLog::Open(const QString& path, datalog::TAlignPoint playedAt, datalog::TAlignPoint secondAt) {
  TRead read;
  // Reads on the calling thread and asks no question; the caller supplies both alignment points.
  read.Status = read.Log.Read(path.toStdString());
  return Take(std::move(read), path, playedAt, secondAt);
}

void TSecondDataLog::OpenInBackground(const QString& path) {
  // A call while a read runs is dropped, and openingPath_ keeps the first file's path.
  if (Opening()) return;
  // Kept for FinishOpening, which passes it to Take for its messages and for fileName_.
  openingPath_ = path;
  // The worker only posts; the destructor waits for it, so the post never
  // outlives this.
  opening_ = std::async(std::launch::async, [this, file = path.toStdString()] {
    // The path is converted to a std::string before the worker starts, so the worker reads no Qt
    // string.
    TRead read;
    read.Status = read.Log.Read(file);
    // The queued call runs FinishOpening on this object's thread, never on the worker. Because it
    // is posted just before the lambda returns, the get() there may wait a moment for the return.
    QMetaObject::invokeMethod(this, &TSecondDataLog::FinishOpening, Qt::QueuedConnection);
    return read;
  });
  UpdateActions();
  emit StatusChanged(Translated(QStringLiteral("Opening log: %1...")).arg(QFileInfo(path).fileName()));
}

// The played log may have gone while the second was read: then the second
// has nothing to lie over.
void TSecondDataLog::FinishOpening() {
  // get() leaves the future invalid, so only the first posted call finds a result to take.
  if (!Opening()) return;
  // After this Opening() is false, so UpdateActions can enable Overlay again.
  TRead read = opening_.get();
  UpdateActions();
  // Clears the "Opening log" text.
  emit StatusChanged(QString());
  if (!playedOpen_) return;
  datalog::TAlignPoint playedAt, secondAt;
  // A failed read skips the question and goes on to Take, which tells the user. A cancelled
  // question drops the read log.
  if (read.Status == DataLogOk && !AskAlignment(read.Log, playedAt, secondAt)) return;
  Take(std::move(read), openingPath_, playedAt, secondAt);
}

bool TSecondDataLog::Take(TRead read, const QString& path, datalog::TAlignPoint playedAt,
                          datalog::TAlignPoint secondAt) {
  // This check also covers Open, which does not go through FinishOpening.
  if (!playedOpen_) return false;
  if (read.Status != DataLogOk) {
    TQuestions::Current().Inform(Translated(QStringLiteral("The log '%1' cannot be read: %2"))
                                     .arg(QFileInfo(path).fileName(), QString::fromStdString(read.Log.Message())),
                                 TQuestions::Tone::Error);
    return false;
  }
  // The log is kept on the heap, so the pointer Log() returns stays the same for as long as this
  // log is laid over.
  auto log = std::make_unique<TDataLogReader>(std::move(read.Log));
  // The offset comes from the two chosen points, one on the played log's time axis and one on the
  // second's.
  offset_ = datalog::AlignOffset(player_->Log(), playedAt, *log, secondAt);
  // The views let go of the old log before it goes.
  std::unique_ptr<TDataLogReader> old = std::exchange(log_, std::move(log));
  fileName_ = path;
  UpdateActions();
  emit Changed();
  emit StatusChanged(Translated(QStringLiteral("Overlaid log: %1")).arg(QFileInfo(path).fileName()));
  return true;
}

void TSecondDataLog::Close() {
  if (log_ == nullptr) return;
  // With no log, Offset() reads zero again.
  offset_ = 0.0;
  fileName_.clear();
  // As in Take, the old log lives until this method returns, after Changed has gone out.
  std::unique_ptr<TDataLogReader> old = std::move(log_);
  UpdateActions();
  emit Changed();
}

bool TSecondDataLog::AskAlignment(const TDataLogReader& second, datalog::TAlignPoint& playedAt,
                                  datalog::TAlignPoint& secondAt) const {
  const TDataLogReader& played = player_->Log();
  // With no markers on either side, only the starts can line up. No dialog is shown, and the
  // caller's points stay as they were.
  if (played.Markers().empty() && second.Markers().empty()) return true;
  QDialog dialog(owner_);
  dialog.setWindowTitle(Translated(QStringLiteral("Overlay Log")));
  auto* playedBox = new QComboBox(&dialog);
  auto* secondBox = new QComboBox(&dialog);
  // The names let the boxes be found by object name.
  playedBox->setObjectName(QStringLiteral("PlayedAlignBox"));
  secondBox->setObjectName(QStringLiteral("SecondAlignBox"));
  FillAlignPoints(*playedBox, played);
  FillAlignPoints(*secondBox, second);
  // Preselects the first shared marker word, else both starts.
  const auto [a, b] = SameWordMarkers(played, second);
  playedBox->setCurrentIndex(playedBox->findData(a));
  secondBox->setCurrentIndex(secondBox->findData(b));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* form = new QFormLayout(&dialog);
  form->addRow(Translated(QStringLiteral("Line up the played log at")), playedBox);
  form->addRow(Translated(QStringLiteral("with the overlaid log at")), secondBox);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted) return false;
  // Each box's data is kStart or a marker index, as FillAlignPoints stored it.
  playedAt.Marker = playedBox->currentData().toInt();
  secondAt.Marker = secondBox->currentData().toInt();
  return true;
}
