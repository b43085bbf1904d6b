/*
 * Ties data logging to the workspace in four parts. It records a log from the connected module,
 * sets markers in it, plays back a log file, and hands the played log to the gauges, cell trace,
 * analysis form and scatter view. While not recording, a recorder watches the channels a recording
 * would hold; the watch is retried on a timer until the module's channels are there, and StartLog
 * reuses that recorder when the channel list is unchanged. Stops reported by the recording thread
 * are posted to the GUI thread and end in StopLog. Opening a log makes the player the panes' value
 * source, and closing it sets null.
 */
#include "workspace/datalogmanager.h"

#include "channels/devices/channeldevice.h"
#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "channels/logging/datalogsave.h"
#include "dialogs/questions.h"
#include "map/model/zrmap.h"
#include "shell/core/appfolder.h"
#include "shell/widgets/core.h"
#include "workspace/celltracemanager.h"
#include "workspace/channelwatch.h"
#include "workspace/dataloganalysisform.h"
#include "workspace/dataloggraphdock.h"
#include "workspace/datalogplaybar.h"
#include "workspace/datalogplayer.h"
#include "workspace/datalogscatter.h"
#include "workspace/gaugemanager.h"
#include "workspace/zrstringgridmanager.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How often the watch is tried again while the module's channels are not
// there yet (they are read in the background after the connect).
constexpr int kWatchRetryInterval = 1000;  // ms
// Left-out lines named in the message to the user; the status text has
// their number.
constexpr std::size_t kLeftOutShown = 5;

// A linear search, which is enough for the short channel lists built here.
bool Contains(const std::vector<std::uint32_t>& channels, std::uint32_t id) {
  return std::find(channels.begin(), channels.end(), id) != channels.end();
}

// Skips channels of 0 or below (an axis not set) and duplicates, keeping the order in which
// channels first arrive.
void AddOnce(std::vector<std::uint32_t>& channels, int channel) {
  if (channel > 0 && !Contains(channels, static_cast<std::uint32_t>(channel)))
    channels.push_back(static_cast<std::uint32_t>(channel));
}

// "2026-12-13_06-30-00.csv" in `folder`; a second log started within the
// same second gets "-2" and so on rather than emptying the first.
QString NewLogPath(const QString& folder) {
  const QString stem =
      folder + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
  QString path = stem + QStringLiteral(".csv");
  // Example: with stem.csv taken the next try is stem-2.csv, then stem-3.csv, until a name is
  // free.
  for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".csv");
  return path;
}

void TellError(const QString& text) { TQuestions::Current().Inform(text, TQuestions::Tone::Error); }

}  // namespace

TDataLogManager::TDataLogManager(TChanManager* chanManager, QWidget* owner)
    : chanManager_(chanManager),
      owner_(owner),
      watchTimer_(new QTimer(this)),
      statusTimer_(new QTimer(this)),
      player_(std::make_unique<TDataLogPlayer>()),
      graphDock_(std::make_unique<TDataLogGraphDock>(player_.get(), owner)),
      scatter_(std::make_unique<TDataLogScatter>(owner)) {
  // The graph dock and scatter view start hidden; OpenLog shows the dock.
  graphDock_->hide();
  scatter_->hide();
  watchTimer_->setInterval(kWatchRetryInterval);
  connect(watchTimer_, &QTimer::timeout, this, &TDataLogManager::StartWatching);
  connect(PlayBar(), &TDataLogPlayBar::CloseRequested, this, &TDataLogManager::CloseLog);
  statusTimer_->setInterval(StatusInterval);
  connect(statusTimer_, &QTimer::timeout, this, &TDataLogManager::ShowRecordingStatus);
  BuildActions();
  // With neither a device nor a log yet, UpdateActions turns off every action except Open Log.
  UpdateActions();
}

TDataLogManager::~TDataLogManager() {
  // The device id goes first, so the StartWatching inside StopLog makes no new watch. The recorder
  // is released before the log is closed and the views go.
  deviceId_.reset();
  StopLog();
  recorder_.reset();
  CloseLog();
  scatter_.reset();
  analysisForm_.reset();
  graphDock_.reset();
}

TDataLogPlayBar* TDataLogManager::PlayBar() const { return graphDock_->PlayBar(); }

void TDataLogManager::BuildActions() {
  // Each action gets a translated caption, an optional shortcut and a handler; QT_TR_NOOP only
  // marks the text for translation.
  const auto make = [this](const char* caption, const QKeySequence& shortcut, void (TDataLogManager::*handler)()) {
    auto* action = new QAction(Translated(QString::fromLatin1(caption)), this);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  ActionStartStopLog = make(QT_TR_NOOP("Start Log"), QKeySequence(Qt::CTRL | Qt::Key_L), &TDataLogManager::StartStopTriggered);
  ActionOpenLog = make(QT_TR_NOOP("Open Log..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), &TDataLogManager::OpenLogTriggered);
  ActionCloseLog = make(QT_TR_NOOP("Close Log"), {}, &TDataLogManager::CloseLog);
  ActionLogChannels = make(QT_TR_NOOP("Log Channels..."), {}, &TDataLogManager::ChooseChannels);
  ActionLogAnalysis = make(QT_TR_NOOP("Log Statistics and Suggestions..."), {}, &TDataLogManager::ShowAnalysis);
  ActionAddMarker = make(QT_TR_NOOP("Add Marker"), QKeySequence(Qt::CTRL | Qt::Key_M), &TDataLogManager::AddMarkerTriggered);
  ActionAddMarkerWord = make(QT_TR_NOOP("Add Marker with Word..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                             &TDataLogManager::AddMarkerWordTriggered);
}

void TDataLogManager::UpdateActions() {
  ActionStartStopLog->setText(Translated(Recording() ? QStringLiteral("Stop Log") : QStringLiteral("Start Log")));
  // Stopping stays possible without a device, so a recording whose module went can still be ended.
  ActionStartStopLog->setEnabled(Recording() || deviceId_ != nullptr);
  ActionLogChannels->setEnabled(deviceId_ != nullptr);
  ActionCloseLog->setEnabled(logOpen_);
  // The analysis action needs both an open log and a form, and a form exists only with a grid
  // manager.
  ActionLogAnalysis->setEnabled(logOpen_ && analysisForm_ != nullptr);
  graphDock_->toggleViewAction()->setEnabled(logOpen_);
  ActionAddMarker->setEnabled(Recording() || logOpen_);
  ActionAddMarkerWord->setEnabled(Recording() || logOpen_);
}

void TDataLogManager::SetDevice(const TDeviceID* id) {
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  // During a recording the recorder keeps its device; the watch is renewed for the new id only
  // when not recording.
  if (!recordingStarted_) StartWatching();
  UpdateActions();
}

void TDataLogManager::SetGaugeManager(TGaugeManager* gauges) {
  // The old gauge manager's source is cleared so it stops reading from the player.
  if (gauges_) gauges_->SetValueSource(nullptr);
  gauges_ = gauges;
  SetPanesSource(logOpen_);
}

void TDataLogManager::SetCellTraceManager(TCellTraceManager* trace) {
  if (trace_) trace_->SetValueSource(nullptr);
  trace_ = trace;
  SetPanesSource(logOpen_);
}

void TDataLogManager::SetChannelWatch(TChannelWatch* watch) { watch_ = watch; }

void TDataLogManager::SetGridManager(TZRStringGridManager* grid) {
  // The old grid's connections and form go first. The new form gets the open log and the current
  // table at once.
  if (grid_) disconnect(grid_, nullptr, this, nullptr);
  analysisForm_.reset();
  grid_ = grid;
  if (grid_ != nullptr) {
    analysisForm_ = std::make_unique<TDataLogAnalysisForm>(grid_->Model(), owner_);
    analysisForm_->setWindowFlag(Qt::Tool);
    connect(analysisForm_.get(), &TDataLogAnalysisForm::ApplySuggestions, this, &TDataLogManager::ApplySuggestions);
    connect(grid_, &TZRStringGridManager::TableChanged, this, &TDataLogManager::GridTableChanged);
    analysisForm_->SetLog(logOpen_ ? &player_->Log() : nullptr);
    GridTableChanged(grid_->Table());
  }
  UpdateActions();
}

void TDataLogManager::SetMap(const TZRMap* map) {
  map_ = map;
  // A new map can change which device map owns the shown table, so the form and scatter are given
  // the table again.
  if (grid_) GridTableChanged(grid_->Table());
}

void TDataLogManager::GridTableChanged(TZRTableData* table) {
  if (analysisForm_) analysisForm_->SetTable(table, DeviceMapOf(table));
  scatter_->SetTable(table, DeviceMapOf(table));
}

const TZRDeviceMap* TDataLogManager::DeviceMapOf(const TZRTableData* table) const {
  if (map_ == nullptr || table == nullptr) return nullptr;
  // Finds the device map whose position with the table's position number holds this very table
  // object, compared by address; returns null when none holds it.
  for (const TZRDeviceMap* deviceMap : map_->DeviceMaps.Hold()) {
    const TZRPosition* position = deviceMap->Positions.Find(table->Position);
    if (position == nullptr) continue;
    for (const TZRTableData* candidate : position->Tables.Hold())
      if (candidate == table) return deviceMap;
  }
  return nullptr;
}

// Recording ----------------------------------------------------------------------------

std::vector<std::uint32_t> TDataLogManager::RecordedChannels() const {
  // Order: gauge indicators, trace axes and active position, the watch's two channels, then the
  // channels chosen by hand, each id once.
  std::vector<std::uint32_t> channels;
  if (gauges_ != nullptr)
    for (const TSWGauge* gauge : gauges_->Gauges().Hold())
      for (int i = 0; i < gauge->IndicatorCount(); ++i) AddOnce(channels, gauge->Channel(i));
  if (trace_ != nullptr) {
    AddOnce(channels, trace_->RowChannel());
    AddOnce(channels, trace_->ColumnChannel());
    AddOnce(channels, static_cast<int>(TCellTraceManager::ActivePositionChannel));
  }
  if (watch_ != nullptr) {
    AddOnce(channels, static_cast<int>(TChannelWatch::ErrorCountChannel));
    AddOnce(channels, static_cast<int>(TChannelWatch::EngineRunningChannel));
  }
  for (std::uint32_t channel : addedChannels_) AddOnce(channels, static_cast<int>(channel));
  return channels;
}

bool TDataLogManager::Recording() const { return recorder_ != nullptr && recorder_->Recording(); }

void TDataLogManager::StartStopTriggered() {
  if (recordingStarted_)
    StopLog();
  else
    StartLog();
}

bool TDataLogManager::StartLog() {
  const QString folder = DataLogsFolder();
  QDir().mkpath(folder);
  return StartLog(NewLogPath(folder));
}

// The watching recorder starts the log with what it kept, unless the
// channels to record changed since it began (a gauge shows another one).
bool TDataLogManager::StartLog(const QString& path) {
  // Any recording is stopped first, which also renews the watch before the channel lists are
  // compared.
  StopLog();
  if (deviceId_ == nullptr) return false;
  const std::vector<std::uint32_t> channels = RecordedChannels();
  // The vectors compare element by element, so the same channels in another order also give a new
  // recorder. The retry timer is stopped because this recorder replaces any pending watch.
  if (recorder_ == nullptr || watchedChannels_ != channels) {
    watchTimer_->stop();
    recorder_ = NewRecorder(channels);
    watchedChannels_ = channels;
  }
  // The map hash is set on every start, so a kept watching recorder also gets the current one.
  recorder_->MapHash = moduleMapHash_;
  if (recorder_->Start(path.toStdString()) != DataLogOk) {
    TellError(Translated(QStringLiteral("The data log cannot be started: ")) +
              QString::fromStdString(recorder_->Message()));
    // A recorder that still watches is kept; otherwise a fresh watch begins so a later start can
    // try again.
    if (!recorder_->Watching()) StartWatching();
    return false;
  }
  recordingStarted_ = true;
  // The marker count and the last marker text start again with each log.
  markers_ = 0;
  lastMarker_.clear();
  logFile_ = path;
  statusTimer_->start();
  ShowRecordingStatus();
  UpdateActions();
  return true;
}

void TDataLogManager::StopLog() {
  if (!recordingStarted_) return;
  recordingStarted_ = false;
  statusTimer_->stop();
  const TDataLogStatus status = recorder_->Stop();
  // The message and row count are read before StartWatching below resets the recorder.
  const QString message = QString::fromStdString(recorder_->Message());
  const qint64 rows = recorder_->RowCount();
  // A new watch from here: the stopped recorder may belong to a module
  // that has gone since.
  StartWatching();
  UpdateActions();
  if (status != DataLogOk) {
    emit StatusChanged(Translated(QStringLiteral("Data log stopped")));
    TellError(Translated(QStringLiteral("The data log stopped: ")) + message);
    return;
  }
  emit StatusChanged(Translated(QStringLiteral("Data log saved: %1 (%2 rows)"))
                         .arg(QFileInfo(logFile_).fileName())
                         .arg(rows));
}

// The recorder ended by itself (a write failed): release it here, where it
// was started.
void TDataLogManager::RecordingStopped() {
  // A queued stop can arrive after the user already stopped, or while a new recording runs. Only a
  // recorder that has really ended is stopped here.
  if (recordingStarted_ && !recorder_->Recording()) StopLog();
}

void TDataLogManager::ShowRecordingStatus() {
  if (!recordingStarted_) return;
  QString text = Translated(QStringLiteral("Logging: %1 (%2 rows)"))
                     .arg(QFileInfo(logFile_).fileName())
                     .arg(recorder_->RowCount());
  // The last marker stays confirmed while the rows count on.
  if (!lastMarker_.isEmpty()) text += QStringLiteral(" - ") + lastMarker_;
  emit StatusChanged(text);
}

bool TDataLogManager::Watching() const { return recorder_ != nullptr && recorder_->Watching() && !Recording(); }

std::unique_ptr<TDataLogRecorder> TDataLogManager::NewRecorder(const std::vector<std::uint32_t>& channels) {
  auto recorder = std::make_unique<TDataLogRecorder>(*chanManager_, *deviceId_, channels);
  recorder->MarkerColumn = true;
  // The recording thread only posts; the stop is handled here. A post that
  // arrives after the manager is gone is dropped by Qt.
  recorder->OnStopped = [this](TDataLogStatus, const std::string&) {
    QMetaObject::invokeMethod(this, &TDataLogManager::RecordingStopped, Qt::QueuedConnection);
  };
  return recorder;
}

// A fresh watch of what a recording started now would hold; tried again
// while the module's channels are not there yet.
void TDataLogManager::StartWatching() {
  watchTimer_->stop();
  if (recordingStarted_) return;
  // The old recorder is released first, so without a device no recorder remains.
  recorder_.reset();
  watchedChannels_.clear();
  if (deviceId_ == nullptr) return;
  const std::vector<std::uint32_t> channels = RecordedChannels();
  auto recorder = NewRecorder(channels);
  if (recorder->Watch() != DataLogOk) {
    // The failed recorder is dropped and the timer tries again. recorder_ stays null meanwhile, so
    // StartLog makes its own.
    watchTimer_->start();
    return;
  }
  recorder_ = std::move(recorder);
  watchedChannels_ = channels;
}

// Markers ------------------------------------------------------------------------------

void TDataLogManager::AddMarkerTriggered() { AddMarker(QString(), std::chrono::steady_clock::now()); }

// The moment is taken before the word is asked for.
void TDataLogManager::AddMarkerWordTriggered() {
  const auto when = std::chrono::steady_clock::now();
  QInputDialog dialog(owner_);
  dialog.setWindowTitle(Translated(QStringLiteral("Add Marker")));
  dialog.setLabelText(Translated(QStringLiteral("Word for the marker:")));
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted) return;
  AddMarker(dialog.textValue().simplified(), when);
}

void TDataLogManager::AddMarker(const QString& word, std::chrono::steady_clock::time_point when) {
  if (Recording()) {
    // A marker the recorder refuses changes neither the count nor the status.
    if (!recorder_->AddMarker(word.toStdString(), when)) return;
    ++markers_;
    lastMarker_ = word.isEmpty() ? Translated(QStringLiteral("Marker %1 set")).arg(markers_)
                                 : Translated(QStringLiteral("Marker %1 set: %2")).arg(markers_).arg(word);
    ShowRecordingStatus();
    return;
  }
  // Without a recording the marker goes into the played log at the player's current row; with
  // neither, nothing happens.
  if (logOpen_) MarkPlayedLog(word);
}

// Written into the file at once and read back, so the views show it and
// the file holds it even if the program ends before the log is closed.
void TDataLogManager::MarkPlayedLog(const QString& word) {
  const QString path = player_->FileName();
  const QString name = QFileInfo(path).fileName();
  const int row = player_->Position();
  const double time = player_->Time();
  std::string reason;
  // A negative result means failure; the player and views keep the log as it was.
  if (SaveDataLogWithMarker(path.toStdString(), player_->Log(), row, {time, word.toStdString()}, reason) < 0) {
    TellError(Translated(QStringLiteral("The marker cannot be saved in the log '%1': %2"))
                  .arg(name, QString::fromStdString(reason)));
    return;
  }
  // The play state and row are kept over the reopen so playback continues where it was.
  const bool playing = player_->Playing();
  if (!player_->Open(path)) {
    // If the rewritten file cannot be read back, the log is closed rather than left showing rows
    // the file no longer matches.
    CloseLog();
    TellError(Translated(QStringLiteral("The log '%1' cannot be read: %2")).arg(name, player_->Message()));
    return;
  }
  player_->SetPosition(row);
  if (playing) player_->Play();
  SetLogOnViews();
  emit StatusChanged(Translated(QStringLiteral("Marker set at %1 s and saved in %2")).arg(time, 0, 'f', 2).arg(name));
}

// A list of the module's channels to tick; those the panes record anyway
// are ticked and fixed.
void TDataLogManager::ChooseChannels() {
  // Without a device, or without a channel device for it, no dialog is shown.
  TChannelDevice* device = deviceId_ ? chanManager_->DeviceOf(*deviceId_) : nullptr;
  if (device == nullptr) return;
  QDialog dialog(owner_);
  dialog.setWindowTitle(Translated(QStringLiteral("Log Channels")));
  auto* list = new QListWidget(&dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  const std::vector<std::uint32_t> recorded = RecordedChannels();
  for (const TRawChannel* channel : device->Channels.Hold()) {
    auto* item = new QListWidgetItem(QString::fromStdString(channel->Name), list);
    item->setData(Qt::UserRole, channel->Id);
    const bool added = Contains(addedChannels_, channel->Id);
    // A channel both chosen by hand and recorded by the panes stays enabled, so it can still be
    // unticked.
    const bool byPanes = !added && Contains(recorded, channel->Id);
    item->setCheckState(added || byPanes ? Qt::Checked : Qt::Unchecked);
    // Disabled items are skipped when the choice is read back, so channels that only the panes
    // record never enter addedChannels_.
    if (byPanes) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  }
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted) return;
  std::vector<std::uint32_t> chosen;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    if ((item->flags() & Qt::ItemIsEnabled) && item->checkState() == Qt::Checked)
      chosen.push_back(item->data(Qt::UserRole).toUInt());
  }
  addedChannels_ = std::move(chosen);
  // A running recording keeps its channels. The new choice takes effect with the watch that
  // StopLog begins.
  if (!recordingStarted_) StartWatching();
}

// Playback -----------------------------------------------------------------------------

void TDataLogManager::OpenLogTriggered() {
  QFileDialog dialog(owner_, Translated(QStringLiteral("Open Log")), DataLogsFolder(),
                     Translated(QStringLiteral("Data logs (*.csv)")));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancel or an empty selection returns before OpenLog, so the current log stays open.
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenLog(dialog.selectedFiles().constFirst());
}

bool TDataLogManager::OpenLog(const QString& path) {
  // Any open log is closed first, so a failed open leaves no log open.
  CloseLog();
  if (!player_->Open(path)) {
    TellError(Translated(QStringLiteral("The log '%1' cannot be read: %2"))
                  .arg(QFileInfo(path).fileName(), player_->Message()));
    return false;
  }
  logOpen_ = true;
  SetPanesSource(true);
  SetLogOnViews();
  graphDock_->setWindowTitle(Translated(QStringLiteral("Log Graphs")) + QStringLiteral(" - ") +
                             QFileInfo(path).fileName());
  graphDock_->show();
  graphDock_->raise();
  UpdateActions();
  emit LogChanged(&player_->Log());
  emit StatusChanged(Translated(QStringLiteral("Playing log: %1")).arg(QFileInfo(path).fileName()));
  // Lines that could not be read are reported only after the log is shown and announced.
  if (player_->Log().LeftOutCount() > 0) TellLeftOut(path);
  return true;
}

void TDataLogManager::SetLogOnViews() {
  // The form and scatter get null whenever no log is open.
  const TDataLogReader* log = logOpen_ ? &player_->Log() : nullptr;
  if (analysisForm_) analysisForm_->SetLog(log);
  scatter_->SetLog(log);
}

// In the status bar how many and the first; in a message the first few
// with their line numbers and what is wrong with them.
void TDataLogManager::TellLeftOut(const QString& path) {
  const TDataLogReader& log = player_->Log();
  const QString name = QFileInfo(path).fileName();
  emit StatusChanged(
      Translated(QStringLiteral("Playing log: %1 (%2)")).arg(name, QString::fromStdString(log.Message())));
  QString text = Translated(QStringLiteral("The log '%1' was opened without %2 lines that cannot be read:"))
                     .arg(name)
                     .arg(log.LeftOutCount());
  // Example: 12 left-out lines with all of them stored show the first 5 and then "and 7 more". The
  // min also keeps the loop within the stored list.
  const std::size_t shown = std::min(kLeftOutShown, log.LeftOut().size());
  for (std::size_t i = 0; i < shown; ++i) {
    const TDataLogLineError& line = log.LeftOut()[i];
    text += QLatin1Char('\n') + Translated(QStringLiteral("line %1, column %2: %3"))
                                    .arg(line.Line)
                                    .arg(line.Column)
                                    .arg(QString::fromStdString(line.Reason));
  }
  if (log.LeftOutCount() > shown)
    text += QLatin1Char('\n') + Translated(QStringLiteral("and %1 more")).arg(log.LeftOutCount() - shown);
  TQuestions::Current().Inform(text, TQuestions::Tone::Warning);
}

void TDataLogManager::CloseLog() {
  if (!logOpen_) return;
  // Playback is paused before the panes lose the player as their source.
  player_->Pause();
  logOpen_ = false;
  SetPanesSource(false);
  SetLogOnViews();
  // The form is hidden as it has no log left to analyse.
  if (analysisForm_) analysisForm_->hide();
  graphDock_->hide();
  UpdateActions();
  emit LogChanged(nullptr);
  // "Playing log: ..." must not outlive the log.
  emit StatusChanged(QString());
}

void TDataLogManager::SetPanesSource(bool playing) {
  // The player is the panes' source only while a log is open; SetGaugeManager and
  // SetCellTraceManager apply this again to a new pane manager.
  const TChannelValueSource* source = playing ? player_.get() : nullptr;
  if (gauges_) gauges_->SetValueSource(source);
  if (trace_) trace_->SetValueSource(source);
}

void TDataLogManager::ShowAnalysis() {
  // Without a grid manager there is no form, and UpdateActions then disables this action too.
  if (analysisForm_ == nullptr) return;
  analysisForm_->show();
  analysisForm_->raise();
}
