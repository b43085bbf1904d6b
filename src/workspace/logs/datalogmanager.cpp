/*
 * Holds the data log work of the main window: recording the module's channels, playing an opened
 * log, and the views of the played log (graph dock, scatter, histogram, second log, live
 * corrections, analysis form). When not recording, a recorder watches the sources a recording
 * would take: the channels shown by the gauges, the cell trace and the channel watch, plus
 * channels the user added, on this module and on others. StartLog reuses that recorder while the
 * sources are unchanged. Logs are read and markers are written into a played file on std::async
 * workers. Each worker only posts back, and FinishOpening or FinishMarkerSave takes its result on
 * the GUI thread. A marker save must finish before the played log is changed, closed or destroyed.
 */
#include "workspace/logs/datalogmanager.h"

#include "channels/devices/channeldevice.h"
#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "channels/logging/datalogsave.h"
#include "dialogs/questions.h"
#include "map/model/zrmap.h"
#include "session/modulesession.h"
#include "shell/core/appfolder.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/live/channelwatch.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/datalogfindbar.h"
#include "workspace/logs/datalogformuladialog.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/dataloghistogramdock.h"
#include "workspace/logs/datalogplaybar.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/logs/datalograngepanel.h"
#include "workspace/logs/datalogscatter.h"
#include "workspace/logs/datalogsecondlog.h"
#include "workspace/logs/livecorrectionsdock.h"
#include "logmaps/livelogrows.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/map/zrstringgridmanager.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidget>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How often the watch is tried again while the module's channels are not
// there yet (they are read in the background after the connect).
constexpr int kWatchRetryInterval = 1000;  // ms
// Left-out lines named in the message to the user; the status text has
// their number.
constexpr std::size_t kLeftOutShown = 5;

// Linear search; the lists are short id lists.
bool Contains(const std::vector<std::uint32_t>& channels, std::uint32_t id) {
  return std::find(channels.begin(), channels.end(), id) != channels.end();
}

// Channels of zero or less are skipped, as are repeats, so the order of first appearance is kept.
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
  // Adds "-2", "-3" and so on until a name is free. If "...06-30-00.csv" and "...06-30-00-2.csv"
  // both exist, the result is "...06-30-00-3.csv".
  for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".csv");
  return path;
}

bool SameSources(const std::vector<TDataLogSource>& a, const std::vector<TDataLogSource>& b) {
  // Equal only with the same length and order, each id and device the same. The same sources in
  // another order count as different and produce a new recorder.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TDataLogSource& x, const TDataLogSource& y) {
    return x.Id == y.Id && x.Device.Equals(y.Device);
  });
}

void TellError(const QString& text) { TQuestions::Current().Inform(text, TQuestions::Tone::Error); }

// The settings values of the user's channels: the module's own ids, and
// the other modules' as "AF2 0:8".
const QString kOwnChannelsKey = QStringLiteral("Log Channels");
// LoadChosenChannels splits each entry at its last colon. Everything before that colon is the
// module name, and the number after it is the channel id.
const QString kOtherChannelsKey = QStringLiteral("Log Channels Of Other Modules");

// Null when no settings object exists; loading and saving then leave everything as it is.
QSettings* Settings() { return SWSettings ? SWSettings->Accessor() : nullptr; }

// Module items keep their name in this role. Channel items keep their id under Qt::UserRole.
constexpr int kModuleRole = Qt::UserRole + 1;

// Shows the channels whose name holds `text` (any case) and the modules
// that have one of them, opened so that what was found is in sight.
void FilterChannels(QTreeWidget& tree, const QString& text) {
  for (int m = 0; m < tree.topLevelItemCount(); ++m) {
    QTreeWidgetItem* module = tree.topLevelItem(m);
    bool any = false;
    for (int c = 0; c < module->childCount(); ++c) {
      QTreeWidgetItem* channel = module->child(c);
      const bool shown = channel->text(0).contains(text, Qt::CaseInsensitive);
      channel->setHidden(!shown);
      any = any || shown;
    }
    module->setHidden(!any);
    // With empty text every channel is shown and no module is opened, so the tree keeps the state
    // the user left it in.
    if (any && !text.isEmpty()) module->setExpanded(true);
  }
}

}  // namespace

TDataLogManager::TDataLogManager(TChanManager* chanManager, QWidget* owner)
    : chanManager_(chanManager),
      owner_(owner),
      watchTimer_(new QTimer(this)),
      statusTimer_(new QTimer(this)),
      player_(std::make_unique<TDataLogPlayer>()),
      graphDock_(std::make_unique<TDataLogGraphDock>(player_.get(), owner)),
      scatter_(std::make_unique<TDataLogScatter>(owner)),
      histogram_(std::make_unique<TDataLogHistogramDock>(graphDock_->Graph(), owner)),
      secondLog_(std::make_unique<TSecondDataLog>(player_.get(), owner)),
      liveDock_(std::make_unique<TLiveCorrectionsDock>(owner)) {
  // The chosen channels are loaded before SetDevice can start a watch that records them.
  LoadChosenChannels();
  formulas_.Load();
  // One condition filter from the find bar narrows the rows of the analysis form, the scatter and
  // the histogram alike.
  connect(graphDock_->FindBar(), &TDataLogFindBar::FilterChanged, this, [this](const std::vector<std::uint8_t>& rows) {
    if (analysisForm_) analysisForm_->SetRowFilter(rows);
    scatter_->SetRowFilter(rows);
    histogram_->SetRowMask(rows);
  });
  // Views start hidden; ShowOpened shows the graph dock when a log is read.
  graphDock_->hide();
  liveDock_->hide();
  connect(liveDock_.get(), &TLiveCorrectionsDock::ApplySuggestions, this, &TDataLogManager::ApplySuggestions);
  scatter_->hide();
  histogram_->hide();
  connect(secondLog_.get(), &TSecondDataLog::Changed, this, &TDataLogManager::ShowSecondLog);
  connect(secondLog_.get(), &TSecondDataLog::StatusChanged, this, &TDataLogManager::StatusChanged);
  connect(player_.get(), &TDataLogPlayer::PositionChanged, scatter_.get(), &TDataLogScatter::SetPlayedRow);
  watchTimer_->setInterval(kWatchRetryInterval);
  connect(watchTimer_, &QTimer::timeout, this, &TDataLogManager::StartWatching);
  connect(PlayBar(), &TDataLogPlayBar::CloseRequested, this, &TDataLogManager::CloseLog);
  connect(player_.get(), &TDataLogPlayer::MarkersChanged, this, &TDataLogManager::RepaintViews);
  statusTimer_->setInterval(StatusInterval);
  connect(statusTimer_, &QTimer::timeout, this, &TDataLogManager::ShowRecordingStatus);
  BuildActions();
  UpdateActions();
}

TDataLogManager::~TDataLogManager() {
  // The reading worker posts to this object and fills its result, so it is waited for first.
  if (OpeningLog()) opening_.wait();
  // The file is written whatever comes of it; nothing is shown any more.
  if (SavingMarker()) markerSave_.get();
  // deviceId_ is cleared first, so the StartWatching that StopLog calls returns without building a
  // new recorder.
  deviceId_.reset();
  StopLog();
  recorder_.reset();
  CloseLog();
  secondLog_.reset();
  // histogram_ holds the graph dock's graph, and secondLog_ and the dock hold the player, so these
  // go before graphDock_, and the player last of all.
  histogram_.reset();
  scatter_.reset();
  analysisForm_.reset();
  graphDock_.reset();
}

TDataLogPlayBar* TDataLogManager::PlayBar() const { return graphDock_->PlayBar(); }

void TDataLogManager::BuildActions() {
  // QT_TR_NOOP only marks each caption for translation; Translated looks it up when the action is
  // made.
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
  ActionLogFormulas = make(QT_TR_NOOP("Formula Channels..."), {}, &TDataLogManager::EditFormulas);
  ActionAddMarker = make(QT_TR_NOOP("Add Marker"), QKeySequence(Qt::CTRL | Qt::Key_M), &TDataLogManager::AddMarkerTriggered);
  ActionAddMarkerWord = make(QT_TR_NOOP("Add Marker with Word..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                             &TDataLogManager::AddMarkerWordTriggered);
}

void TDataLogManager::UpdateActions() {
  ActionStartStopLog->setText(Translated(Recording() ? QStringLiteral("Stop Log") : QStringLiteral("Start Log")));
  // Stop stays enabled while recording even without a device, so a recording outlives the loss of
  // its module and can still be stopped.
  ActionStartStopLog->setEnabled(Recording() || deviceId_ != nullptr);
  ActionLogChannels->setEnabled(deviceId_ != nullptr);
  // Disabled while a read runs; OpenLogInBackground also refuses a second read.
  ActionOpenLog->setEnabled(!OpeningLog());
  ActionCloseLog->setEnabled(logOpen_);
  ActionLogAnalysis->setEnabled(logOpen_ && analysisForm_ != nullptr);
  graphDock_->toggleViewAction()->setEnabled(logOpen_);
  ActionAddMarker->setEnabled(Recording() || logOpen_);
  ActionAddMarkerWord->setEnabled(Recording() || logOpen_);
  secondLog_->SetPlayedLogOpen(logOpen_);
}

void TDataLogManager::SetDevice(const TDeviceID* id) {
  // A copy of the id is kept. Null means no module, which disables recording and the channel
  // dialog.
  deviceId_ = id ? std::make_unique<TDeviceID>(*id) : nullptr;
  TakeAccelPump();
  // While recording, the recorder keeps its sources; StopLog starts a watch for the new device.
  if (!recordingStarted_) StartWatching();
  UpdateActions();
}

void TDataLogManager::SetModuleMapHash(const std::string& hash) {
  moduleMapHash_ = hash;
  if (recorder_ != nullptr) recorder_->MapChanged(hash);
}

void TDataLogManager::SetHistory(THistoryStore* history) {
  history_ = history;
  if (analysisForm_) analysisForm_->SetHistory(history_);
}

void TDataLogManager::SetModuleCopy(const TZRMap* map) {
  moduleCopy_ = map;
  if (analysisForm_) analysisForm_->SetModuleCopy(moduleCopy_);
}

// Read by the session's connect: the manager never waits on the module.
void TDataLogManager::TakeAccelPump() {
  accelPump_.reset();
  // Left empty without a session or module, or when the module has no accelerator pump.
  if (session_ == nullptr || deviceId_ == nullptr || !session_->Facts().AccelPump) return;
  const blocks::AccelPumpBlock& pump = session_->Facts().AccelPumpSettings;
  accelPump_ = TDataLogAccelPump{pump.Trigger, pump.Revs, pump.Adjustment};
}

void TDataLogManager::SetGaugeManager(TGaugeManager* gauges) {
  // The old manager is detached from the player. The new one gets the player only while a log is
  // open.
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
  // Every connection from the old grid to this manager is dropped, so its TableChanged no longer
  // arrives here.
  if (grid_) disconnect(grid_, nullptr, this, nullptr);
  // The analysis form belongs to one grid's model, so it is rebuilt. Without a grid it stays null,
  // and Log Statistics stays disabled.
  analysisForm_.reset();
  liveDock_->SetTable(nullptr, nullptr);
  grid_ = grid;
  if (grid_ != nullptr) {
    analysisForm_ = std::make_unique<TDataLogAnalysisForm>(grid_->Model(), owner_);
    analysisForm_->setWindowFlag(Qt::Tool);
    connect(analysisForm_.get(), &TDataLogAnalysisForm::ApplySuggestions, this, &TDataLogManager::ApplySuggestions);
    connect(grid_, &TZRStringGridManager::TableChanged, this, &TDataLogManager::GridTableChanged);
    analysisForm_->SetHistory(history_);
    analysisForm_->SetModuleCopy(moduleCopy_);
    analysisForm_->SetLog(logOpen_ ? &player_->Log() : nullptr);
    analysisForm_->SetSecondLog(secondLog_->Log());
    // The new form and the other views are given the grid's current table at once.
    GridTableChanged(grid_->Table());
  }
  UpdateActions();
}

void TDataLogManager::SetMap(const TZRMap* map) {
  map_ = map;
  if (grid_) GridTableChanged(grid_->Table());
}

void TDataLogManager::GridTableChanged(TZRTableData* table) {
  if (analysisForm_) analysisForm_->SetTable(table, DeviceMapOf(table));
  scatter_->SetTable(table, DeviceMapOf(table));
  liveDock_->SetTable(table, DeviceMapOf(table));
}

const TZRDeviceMap* TDataLogManager::DeviceMapOf(const TZRTableData* table) const {
  // Finds the device map whose position at the table's Position holds this very table object. Null
  // without a map or table, or when no map holds it.
  if (map_ == nullptr || table == nullptr) return nullptr;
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
  // Gauges first, then the cell trace's row, column and active position channels, then the watch's
  // channels, then the user's. AddOnce drops repeats, so the first place a channel appears decides
  // its order.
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

std::vector<TDataLogSource> TDataLogManager::RecordedSources() const {
  std::vector<TDataLogSource> sources;
  // Nothing is recorded without a module.
  if (deviceId_ == nullptr) return sources;
  for (const std::uint32_t id : RecordedChannels()) sources.push_back({*deviceId_, id});
  // The own module's channels come first, then each other device's chosen channels that it has
  // now. Choices for modules that are not connected stay saved but record nothing.
  for (TChannelDevice* device : chanManager_->Devices.Hold()) {
    if (device->Identifies(*deviceId_)) continue;
    const std::string name = TDataLogRecorder::ModuleName(device->DeviceID);
    for (const TModuleChannel& channel : otherChannels_)
      if (channel.Module == name && device->Channels.FindById(channel.Id) != nullptr)
        sources.push_back({device->DeviceID, channel.Id});
  }
  return sources;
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
  // A folder that cannot be made shows up as a failing Start below.
  QDir().mkpath(folder);
  return StartLog(NewLogPath(folder));
}

// The watching recorder starts the log with what it kept, unless the
// channels to record changed since it began (a gauge shows another one).
bool TDataLogManager::StartLog(const QString& path) {
  // Restarting while recording ends the current file first. StopLog also leaves a fresh watch of
  // the current sources, which the check below then reuses.
  StopLog();
  if (deviceId_ == nullptr) return false;
  const std::vector<TDataLogSource> sources = RecordedSources();
  // recorder_ is null while a watch keeps failing. A change of sources since the watch began also
  // needs a new recorder.
  if (recorder_ == nullptr || !SameSources(watchedSources_, sources)) {
    // The retry timer would otherwise replace the recorder made here.
    watchTimer_->stop();
    recorder_ = NewRecorder(sources);
    watchedSources_ = sources;
  }
  recorder_->MapHash = moduleMapHash_;
  recorder_->MapSections = true;
  recorder_->AccelPump = accelPump_;
  // The callback holds its own shared pointer to the rows, so they stay alive for the recorder
  // even after the live dock is given null.
  liveRows_ = std::make_shared<TLiveLogRows>(recorder_->Columns(), accelPump_, moduleMapHash_);
  recorder_->OnRow = [rows = liveRows_](double seconds, std::span<const double> values, std::string_view change) {
    rows->Add(seconds, values, change);
  };
  if (recorder_->Start(path.toStdString()) != DataLogOk) {
    TellError(Translated(QStringLiteral("The data log cannot be started: ")) +
              QString::fromStdString(recorder_->Message()));
    // A recorder that failed to start may still be watching. If not, a new watch begins, with
    // retries.
    if (!recorder_->Watching()) StartWatching();
    return false;
  }
  recordingStarted_ = true;
  liveRows_->SetColumns(recorder_->Columns());
  liveDock_->SetRows(liveRows_);
  // Marker numbers in the status text count from 1 in each file.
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
  // Cleared first, so StartWatching below goes ahead and a late RecordingStopped does nothing.
  recordingStarted_ = false;
  statusTimer_->stop();
  const TDataLogStatus status = recorder_->Stop();
  liveDock_->SetRows(nullptr);
  const QString message = QString::fromStdString(recorder_->Message());
  // The message and row count are read before StartWatching replaces recorder_.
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
  // The post can arrive after a stop by hand, or after a new start. The check makes it stop only a
  // recording that is still marked started but whose recorder has ended.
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

std::unique_ptr<TDataLogRecorder> TDataLogManager::NewRecorder(const std::vector<TDataLogSource>& sources) {
  auto recorder = std::make_unique<TDataLogRecorder>(*chanManager_, sources);
  // Each recorder writes a marker column, so markers can be added while recording.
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
  // Dropping the recorder ends the previous watch before a new one is made.
  recorder_.reset();
  watchedSources_.clear();
  if (deviceId_ == nullptr) return;
  const std::vector<TDataLogSource> sources = RecordedSources();
  auto recorder = NewRecorder(sources);
  // On failure recorder_ stays null and the timer calls again every kWatchRetryInterval.
  if (recorder->Watch() != DataLogOk) {
    watchTimer_->start();
    return;
  }
  recorder_ = std::move(recorder);
  watchedSources_ = sources;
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
    // A marker the recorder refuses changes neither the count nor the status text.
    if (!recorder_->AddMarker(word.toStdString(), when)) return;
    ++markers_;
    lastMarker_ = word.isEmpty() ? Translated(QStringLiteral("Marker %1 set")).arg(markers_)
                                 : Translated(QStringLiteral("Marker %1 set: %2")).arg(markers_).arg(word);
    ShowRecordingStatus();
    return;
  }
  // With no recording and no open log, the marker is dropped.
  if (logOpen_) MarkPlayedLog(word);
}

// Written into the file at once, so that the file holds it even if the
// program ends before the log is closed. The writing runs on a worker
// that only reads the log; the log is not changed or replaced until the
// worker is done (FinishMarkerSave), and the views keep their channels,
// zoom and place.
void TDataLogManager::MarkPlayedLog(const QString& word) {
  // A previous save is taken first, waiting if needed, so only one worker runs and savedMarker_
  // belongs to the running one.
  FinishMarkerSave();
  const int row = player_->Position();
  savedMarker_ = {player_->Time(), word.toStdString()};
  // The worker gets copies of the file name, row and marker, and a pointer to the player's log.
  // `this` is used only for the post back.
  markerSave_ = std::async(std::launch::async, [this, file = player_->FileName().toStdString(),
                                                log = &player_->Log(), row, marker = savedMarker_] {
    TMarkerSave save;
    save.Row = SaveDataLogWithMarker(file, *log, row, marker, save.Reason);
    // When FinishMarkerSave has already taken the result, it returns at once because SavingMarker
    // is false, so this post then does nothing.
    QMetaObject::invokeMethod(this, &TDataLogManager::FinishMarkerSave, Qt::QueuedConnection);
    return save;
  });
  emit StatusChanged(Translated(QStringLiteral("Saving the marker at %1 s...")).arg(savedMarker_.Time, 0, 'f', 2));
}

void TDataLogManager::FinishMarkerSave() {
  if (!SavingMarker()) return;
  const TMarkerSave save = markerSave_.get();
  const QString name = QFileInfo(player_->FileName()).fileName();
  // A negative row means the file was not written; the player's markers stay as they were.
  if (save.Row < 0) {
    TellError(Translated(QStringLiteral("The marker cannot be saved in the log '%1': %2"))
                  .arg(name, QString::fromStdString(save.Reason)));
    return;
  }
  // The row is the one the save returned, not the one asked for.
  player_->AddMarker(save.Row, savedMarker_);
  emit StatusChanged(
      Translated(QStringLiteral("Marker set at %1 s and saved in %2")).arg(savedMarker_.Time, 0, 'f', 2).arg(name));
}

// The channels of every module with live values, grouped by module, to
// tick; those the panes record anyway are ticked and fixed.
void TDataLogManager::ChooseChannels() {
  TChannelDevice* own = deviceId_ ? chanManager_->DeviceOf(*deviceId_) : nullptr;
  // The dialog needs the own module connected. Its device must be the tree's first item.
  if (own == nullptr) return;
  QDialog dialog(owner_);
  dialog.setWindowTitle(Translated(QStringLiteral("Log Channels")));
  auto* search = new QLineEdit(&dialog);
  search->setPlaceholderText(Translated(QStringLiteral("Search")));
  search->setClearButtonEnabled(true);
  auto* tree = new QTreeWidget(&dialog);
  tree->setHeaderHidden(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(search);
  layout->addWidget(tree, 1);
  layout->addWidget(buttons);
  dialog.resize(420, 560);
  connect(search, &QLineEdit::textChanged, tree, [tree](const QString& text) { FilterChannels(*tree, text); });
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  const std::vector<std::uint32_t> recorded = RecordedChannels();
  const auto addModule = [&](TChannelDevice* device) {
    const bool isOwn = device == own;
    const std::string name = TDataLogRecorder::ModuleName(device->DeviceID);
    auto* module = new QTreeWidgetItem(tree, {QString::fromStdString(name)});
    module->setData(0, kModuleRole, QString::fromStdString(name));
    module->setFlags(module->flags() & ~Qt::ItemIsSelectable);
    for (const TRawChannel* channel : device->Channels.Hold()) {
      auto* item = new QTreeWidgetItem(module, {QString::fromStdString(channel->Name)});
      item->setData(0, Qt::UserRole, channel->Id);
      const TModuleChannel key{name, channel->Id};
      // Own channels are ticked when added by the user. Other modules' channels are ticked when
      // their (module, id) pair was chosen.
      const bool added = isOwn ? Contains(addedChannels_, channel->Id)
                               : std::find(otherChannels_.begin(), otherChannels_.end(), key) != otherChannels_.end();
      const bool byPanes = isOwn && !added && Contains(recorded, channel->Id);
      item->setCheckState(0, added || byPanes ? Qt::Checked : Qt::Unchecked);
      // Channels the panes record are shown ticked but disabled. The read-back below skips
      // disabled items, so they never enter addedChannels_.
      if (byPanes) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
  };
  addModule(own);
  for (TChannelDevice* device : chanManager_->Devices.Hold())
    if (device != own) addModule(device);
  // Item 0 is the own module, added first.
  tree->topLevelItem(0)->setExpanded(true);
  search->setFocus();
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted) return;

  std::vector<std::uint32_t> chosen;
  std::vector<TModuleChannel> others;
  for (int m = 0; m < tree->topLevelItemCount(); ++m) {
    const QTreeWidgetItem* module = tree->topLevelItem(m);
    const std::string name = module->data(0, kModuleRole).toString().toStdString();
    for (int c = 0; c < module->childCount(); ++c) {
      const QTreeWidgetItem* item = module->child(c);
      if (!(item->flags() & Qt::ItemIsEnabled) || item->checkState(0) != Qt::Checked) continue;
      const std::uint32_t id = item->data(0, Qt::UserRole).toUInt();
      // Top-level item 0 is the own module. Every other item's channels are kept with their
      // module's name.
      if (m == 0)
        chosen.push_back(id);
      else
        others.push_back({name, id});
    }
  }
  // Channels of modules that are not there now stay chosen.
  for (const TModuleChannel& kept : otherChannels_) {
    // findItems with these flags searches only the top-level items, which are the module names.
    const bool listed = !tree->findItems(QString::fromStdString(kept.Module), Qt::MatchExactly).isEmpty();
    if (!listed) others.push_back(kept);
  }
  addedChannels_ = std::move(chosen);
  otherChannels_ = std::move(others);
  SaveChosenChannels();
  // While recording, the new choice takes effect with the next StartLog, through the watch StopLog
  // starts.
  if (!recordingStarted_) StartWatching();
}

void TDataLogManager::LoadChosenChannels() {
  QSettings* settings = Settings();
  // Without settings, the lists keep what they held.
  if (settings == nullptr) return;
  addedChannels_.clear();
  otherChannels_.clear();
  for (const QString& id : settings->value(kOwnChannelsKey).toStringList()) {
    bool ok = false;
    // Entries that are not numbers are skipped.
    const uint value = id.toUInt(&ok);
    if (ok) addedChannels_.push_back(value);
  }
  for (const QString& entry : settings->value(kOtherChannelsKey).toStringList()) {
    const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // "AF2 0:8" gives the module "AF2 0" and the id 8. Entries with no colon, or a colon first,
    // are skipped.
    const uint id = colon > 0 ? entry.mid(colon + 1).toUInt(&ok) : 0;
    if (ok) otherChannels_.push_back({entry.left(colon).toStdString(), id});
  }
}

void TDataLogManager::SaveChosenChannels() const {
  QSettings* settings = Settings();
  if (settings == nullptr) return;
  QStringList own, others;
  for (const std::uint32_t id : addedChannels_) own << QString::number(id);
  for (const TModuleChannel& channel : otherChannels_)
    others << QString::fromStdString(channel.Module) + QLatin1Char(':') + QString::number(channel.Id);
  settings->setValue(kOwnChannelsKey, own);
  settings->setValue(kOtherChannelsKey, others);
}

// Playback -----------------------------------------------------------------------------

void TDataLogManager::OpenLogTriggered() {
  QFileDialog dialog(owner_, Translated(QStringLiteral("Open Log")), DataLogsFolder(),
                     Translated(QStringLiteral("Data logs (*.csv)")));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Cancelling or choosing nothing leaves the played log as it is.
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenLogInBackground(dialog.selectedFiles().constFirst());
}

bool TDataLogManager::OpenLog(const QString& path) {
  // Reads on the GUI thread. The open log is closed before the read, even when the read then
  // fails.
  CloseLog();
  return ShowOpened(player_->Open(path), path);
}

void TDataLogManager::OpenLogInBackground(const QString& path) {
  // A second open while one is reading is ignored.
  if (OpeningLog()) return;
  openingPath_ = path;
  // The worker only posts; the manager waits for it before it goes, so the
  // post never outlives it.
  opening_ = std::async(std::launch::async, [this, file = path.toStdString()] {
    TLogRead read;
    read.Status = read.Log.Read(file);
    QMetaObject::invokeMethod(this, &TDataLogManager::FinishOpening, Qt::QueuedConnection);
    return read;
  });
  UpdateActions();
  emit StatusChanged(Translated(QStringLiteral("Opening log: %1...")).arg(QFileInfo(path).fileName()));
}

void TDataLogManager::FinishOpening() {
  // Nothing to do when the result was already taken.
  if (!OpeningLog()) return;
  TLogRead read = opening_.get();
  // The old log stays open until the new one has been read.
  CloseLog();
  ShowOpened(player_->Take(std::move(read.Log), read.Status, openingPath_), openingPath_);
}

bool TDataLogManager::ShowOpened(bool read, const QString& path) {
  if (!read) {
    UpdateActions();
    emit StatusChanged(QString());
    TellError(Translated(QStringLiteral("The log '%1' cannot be read: %2"))
                  .arg(QFileInfo(path).fileName(), player_->Message()));
    return false;
  }
  // Order matters: the panes take the player before the formula channels are added, and every view
  // gets the log with those channels.
  logOpen_ = true;
  SetPanesSource(true);
  const std::vector<TDataLogFormulaRefusal> refused = ApplyFormulas();
  SetLogOnViews();
  // The condition is found again once every view has the log, so that the
  // views it filters keep its rows.
  graphDock_->FindBar()->Refresh();
  graphDock_->show();
  graphDock_->raise();
  UpdateActions();
  emit LogChanged(&player_->Log());
  ShowPlayingStatus();
  for (const TDataLogFormulaRefusal& refusal : refused)
    emit StatusChanged(Translated(QStringLiteral("The formula channel '%1' is left out of this log: %2"))
                           .arg(refusal.Name, refusal.Reason));
  // Lines that could not be read are reported after the log is shown.
  if (player_->Log().LeftOutCount() > 0) TellLeftOut(path);
  return true;
}

// The dock's title and the status text name the played file.
void TDataLogManager::ShowPlayingStatus() {
  const QString name = QFileInfo(player_->FileName()).fileName();
  graphDock_->setWindowTitle(Translated(QStringLiteral("Log Graphs")) + QStringLiteral(" - ") + name);
  emit StatusChanged(Translated(QStringLiteral("Playing log: %1")).arg(name));
}

void TDataLogManager::Retranslate() {
  // During a recording the recording status holds the status text, so the playing status is not
  // written over it.
  if (logOpen_ && !recordingStarted_) ShowPlayingStatus();
  ShowRecordingStatus();
  if (analysisForm_) {
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(analysisForm_.get(), &change);
  }
  graphDock_->RangePanel()->Refresh();
  histogram_->Refresh();
  RepaintViews();
}

// The views draw the log's markers and their texts as they paint.
void TDataLogManager::RepaintViews() {
  // Every child widget of the three docks repaints, so new markers and translated texts appear.
  for (QWidget* view : graphDock_->findChildren<QWidget*>()) view->update();
  for (QWidget* view : scatter_->findChildren<QWidget*>()) view->update();
  for (QWidget* view : histogram_->findChildren<QWidget*>()) view->update();
}

void TDataLogManager::SetLogOnViews() {
  // Null when no log is open, so every view drops the played log.
  const TDataLogReader* log = logOpen_ ? &player_->Log() : nullptr;
  if (analysisForm_) analysisForm_->SetLog(log);
  scatter_->SetLog(log);
  histogram_->SetLog(log);
}

void TDataLogManager::ShowSecondLog() {
  graphDock_->Graph()->SetOverlay(secondLog_->Log(), secondLog_->Offset());
  if (analysisForm_) analysisForm_->SetSecondLog(secondLog_->Log());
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
  // The worker reads the log that is about to go.
  FinishMarkerSave();
  player_->Pause();
  // The overlaid log goes with the played one; UpdateActions below tells secondLog_ that no log is
  // open.
  secondLog_->Close();
  logOpen_ = false;
  SetPanesSource(false);
  SetLogOnViews();
  if (analysisForm_) analysisForm_->hide();
  graphDock_->hide();
  graphDock_->setWindowTitle(Translated(QStringLiteral("Log Graphs")));
  UpdateActions();
  emit LogChanged(nullptr);
  // "Playing log: ..." must not outlive the log.
  emit StatusChanged(QString());
}

void TDataLogManager::SetPanesSource(bool playing) {
  // Null gives the gauges and cell trace back their live values.
  const TChannelValueSource* source = playing ? player_.get() : nullptr;
  if (gauges_) gauges_->SetValueSource(source);
  if (trace_) trace_->SetValueSource(source);
}

void TDataLogManager::EditFormulas() {
  std::vector<std::string> logChannels;
  // Only the first LoggedColumnCount columns are offered as formula inputs.
  if (logOpen_)
    for (int column = 0; column < player_->Log().LoggedColumnCount(); ++column)
      logChannels.push_back(player_->Log().Columns()[static_cast<std::size_t>(column)].Name);
  TDataLogFormulaDialog dialog(formulas_.List(), std::move(logChannels), owner_);
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted) return;
  formulas_.SetList(dialog.Formulas());
  // The formulas are saved even without an open log; they are applied when the next log opens.
  formulas_.Save();
  if (!logOpen_) return;
  const std::vector<TDataLogFormulaRefusal> refused = ApplyFormulas();
  if (analysisForm_) analysisForm_->ChannelsChanged();
  // The views get the same log again so they pick up its changed columns; the find bar then finds
  // its condition again.
  scatter_->SetLog(&player_->Log());
  histogram_->SetLog(&player_->Log());
  graphDock_->FindBar()->Refresh();
  for (const TDataLogFormulaRefusal& refusal : refused)
    TellError(Translated(QStringLiteral("The formula channel '%1' is left out of this log: %2"))
                  .arg(refusal.Name, refusal.Reason));
}

std::vector<TDataLogFormulaRefusal> TDataLogManager::ApplyFormulas() {
  // A marker being saved reads the log's columns on a worker.
  if (SavingMarker()) {
    // Formulas change the log's columns, which the save worker reads, so it is waited for and
    // taken first.
    markerSave_.wait();
    FinishMarkerSave();
  }
  std::vector<TDataLogFormulaRefusal> refused = formulas_.Apply(player_->MutableLog());
  // The graph dock rebuilds its channel menu, keeping the ticked channels by name and the visible
  // span.
  graphDock_->ChannelsChanged();
  return refused;
}

void TDataLogManager::ShowAnalysis() {
  if (analysisForm_ == nullptr) return;
  analysisForm_->show();
  analysisForm_->raise();
}
