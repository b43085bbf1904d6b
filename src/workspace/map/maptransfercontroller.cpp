#include "workspace/map/maptransfercontroller.h"

#include <QFileInfo>

#include "dialogs/questions.h"
#include "history/historystore.h"
#include "map/model/zrmap.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/maprestore.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "session/qt/modulesessionqt.h"
#include "shell/core/appfolder.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"
#include "shell/widgets/swsetup.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"

namespace {

// The module's whole map into `map`, on the session's worker; the
// progress of each stage goes through the job, which may be cancelled
// between two blocks.
int ReceiveOnWorker(TJobContext& context, std::unique_ptr<TZRMap>& map) {
  auto received = std::make_unique<TZRMap>();
  TMapGetWorkflow get;
  get.OnProgress = [&context](TMapTransferStage stage, double percent) { context.Progress(stage, percent); };
  get.CancelRequested = [&context] { return context.CancelRequested(); };
  const int status = get.Receive(context.Devices(), context.Module(), *received);
  if (status == 0) map = std::move(received);
  return status;
}

// The send's questions, asked on the GUI thread while the job waits; a
// question the session cannot ask any more (the window closes) is answered
// No, so nothing is sent that nobody agreed to.
TMapSendQuestions AskedOnGuiThread(const TMapSendQuestions& questions, TJobContext& context) {
  TMapSendQuestions asked;
  // The picker is shown a copy: the worker holds the module map's locks
  // while it waits for the answer.
  asked.ChoosePosition = [&context, choose = questions.ChoosePosition](const TZRDeviceMap& moduleTuner) {
    const TZRDeviceMap shown(moduleTuner);
    return context.AskOwner<std::optional<std::int32_t>>([&] { return choose(shown); }, std::nullopt);
  };
  asked.ConfirmOverwrite = [&context, confirm = questions.ConfirmOverwrite](std::int32_t position) {
    return context.AskOwner<bool>([&] { return confirm(position); }, false);
  };
  asked.SendWithoutBackup = [&context, without = questions.SendWithoutBackup](const std::string& reason) {
    return context.AskOwner<bool>([&] { return without(reason); }, false);
  };
  return asked;
}

// A send or restore on the worker: its progress through the job, and a
// cancel honoured until the first write.
void RunOnWorker(TMapSendWorkflow& send, TJobContext& context) {
  send.OnProgress = [&context](TMapTransferStage stage, double percent) { context.Progress(stage, percent); };
  send.CancelRequested = [&context] { return context.CancelRequested(); };
}

void DoneOnWorker(TMapSendWorkflow& send) {
  send.OnProgress = nullptr;
  send.CancelRequested = nullptr;
}

// The status bar's words for a failed send, with the cause where the
// module gave one.
QString SendFailureText(const TMapSendResult& result) {
  const QString failure = Translated(QStringLiteral("Error Sending Map"));
  if (result.Stop != MapSendFailed && result.Stop != MapSendVerifyFailed && result.Stop != MapSendReceiveFailed)
    return failure;
  return failure + QStringLiteral(": ") + Tr(MapDeviceStatusText(result.Status));
}

QString CancelledText() { return Translated(QStringLiteral("Cancelled; nothing was changed.")); }

}  // namespace

TMapTransferController::TMapTransferController(TModuleSessionQt& session, TMapEditor& editor, QObject* parent)
    : QObject(parent), session_(session), editor_(editor), connectMap_(std::make_shared<std::unique_ptr<TZRMap>>()) {
  session_.Session().SetConnectRead(
      [slot = connectMap_](TJobContext& context) { return ReceiveOnWorker(context, *slot); });
  connect(&session_, &TModuleSessionQt::StateChanged, this, &TMapTransferController::SessionStateChanged);
  connect(&session_, &TModuleSessionQt::Connected, this, &TMapTransferController::SessionConnected);
  connect(&session_, &TModuleSessionQt::Progress, this, &TMapTransferController::SessionProgress);
  // A backup the editor could not write is said again after the result.
  connect(&editor_, &TMapEditor::StatusText, this, [this](const QString& text) {
    editorStatus_ = text;
    emit Status(text);
  });
}

TMapTransferController::~TMapTransferController() = default;

// The connect -------------------------------------------------------------------------

void TMapTransferController::SessionStateChanged() {
  if (session_.Session().State() != TSessionState::ReadingMap) return;
  // The map read with the connect shows its progress when it brings the
  // map into the window; it can be cancelled like Get Map.
  showConnectProgress_ = SWSettings->GetLoadMap() && editor_.Document().Map() == nullptr;
  Begin(TKind::Connect, showConnectProgress_);
}

void TMapTransferController::SessionConnected(int readStatus) {
  if (running_ != TKind::Connect) return;
  if (!session_.Session().Connected()) {
    running_.reset();
    emit CancellableChanged(false);
    return;
  }
  TakeConnectMap(readStatus);
}

void TMapTransferController::TakeConnectMap(int readStatus) {
  const std::unique_ptr<TZRMap> received = std::move(*connectMap_);
  editorStatus_.clear();
  if (readStatus == MapTransferCancelled) {
    End(true, CancelledText(), QString());
    return;
  }
  const bool ok = readStatus == 0 && received != nullptr;
  const bool shown = ok && SWSettings->GetLoadMap() && editor_.Document().Map() == nullptr;
  if (shown)
    editor_.ShowReceivedMap(*received);
  else if (ok)
    editor_.KeepDeviceMap(received.get());
  if (ok) RecordRevision(received.get(), serial_, historyevent::Received);
  End(ok, ReceivedText(shown), Translated(QStringLiteral("Error Receiving Map")));
}

void TMapTransferController::SessionProgress(const QString& job, int stage, double percent) {
  if (!running_) return;
  if (*running_ == TKind::Connect && (job != QLatin1String(TModuleSession::ConnectJobName) || !showConnectProgress_))
    return;
  // A send that has begun writing runs to its end.
  if (stage != MapStageReceiving) WritingBegan();
  emit Progress(stage, percent);
}

// Get, Send, Restore ---------------------------------------------------------------------

void TMapTransferController::GetMap() {
  if (!editor_.SaveChangesFirst()) return;
  editorStatus_.clear();
  auto received = std::make_shared<std::unique_ptr<TZRMap>>();
  Run(
      TKind::Get, Translated(QStringLiteral("Get Map")),
      [received](TJobContext& context) { return ReceiveOnWorker(context, *received); },
      [this, received](int status) {
        if (status == MapTransferCancelled) {
          End(true, CancelledText(), QString());
          return;
        }
        if (status == 0 && *received) {
          editor_.ShowReceivedMap(**received);
          RecordRevision(received->get(), serial_, historyevent::Received);
        }
        End(status == 0 && *received, ReceivedText(true), Translated(QStringLiteral("Error Receiving Map")));
      });
}

void TMapTransferController::SendMap() {
  editorStatus_.clear();
  auto result = std::make_shared<TMapSendResult>();
  std::shared_ptr<TMapSendWorkflow> send = editor_.PrepareSend(*result);
  const auto finish = [this, send, result](int) {
    const bool sent = editor_.FinishSend(*send, *result);
    if (sent) RecordRevision(send->ModuleMap.get(), serial_, historyevent::Sent);
    if (result->Stop == MapSendCancelled) {
      End(true, CancelledText(), QString());
      return;
    }
    // Cut off part way, the send left the module's map half-written.
    if (!sent && send->ModuleChanged()) {
      TQuestions::Current().Inform(
          Translated(QStringLiteral("The send stopped part way: the map on the module is half-written.")) +
              QStringLiteral("\r\n") + SendFailureText(*result) + QStringLiteral("\r\n") +
              Translated(QStringLiteral("Send it a whole map with File > Restore Newest Backup.")),
          TQuestions::Tone::Error);
    }
    End(sent, Translated(QStringLiteral("Sent Map Successfully")), SendFailureText(*result));
  };
  if (!result->Sent()) {
    finish(0);
    return;
  }
  const TMapSendQuestions questions = send->Questions;
  Run(
      TKind::Send, QStringLiteral("Send Map"),
      [send, result, questions](TJobContext& context) {
        send->Questions = AskedOnGuiThread(questions, context);
        RunOnWorker(*send, context);
        *result = send->Send(context.Devices(), context.Module());
        DoneOnWorker(*send);
        send->Questions = {};
        return result->Sent() ? 0 : -1;
      },
      finish);
}

void TMapTransferController::RestoreNewestBackup() {
  editorStatus_.clear();
  const std::vector<std::string> files = TMapRestore::NewestBackup(
      MapBackupsFolder().toStdString(), SWSetup->ProductName.toStdString(), serial_.toStdString());
  if (files.empty()) {
    TQuestions::Current().Inform(Translated(QStringLiteral("There is no backup of this module's map.")),
                                 TQuestions::Tone::Warning);
    return;
  }
  std::string error;
  std::shared_ptr<TZRMap> backup = TMapRestore::LoadMap(files, {}, error);
  if (!backup) {
    TQuestions::Current().Inform(QString::fromStdString(error), TQuestions::Tone::Error);
    return;
  }
  const QString newest = QFileInfo(QString::fromStdString(files.front())).fileName();
  if (!TQuestions::Current().Ask(Translated(QStringLiteral("Send the backup")) + QStringLiteral(" '") + newest +
                                 QStringLiteral("' (") + QString::number(files.size()) + QStringLiteral(" ") +
                                 Translated(QStringLiteral("positions")) + QStringLiteral(") ") +
                                 Translated(QStringLiteral("as the module's whole map?")) + QStringLiteral("\r\n") +
                                 Translated(QStringLiteral("The map the module holds now is overwritten.")) +
                                 QStringLiteral("\r\n") +
                                 Translated(QStringLiteral("The map on screen is replaced by the restored map."))))
    return;
  auto result = std::make_shared<TMapSendResult>();
  Run(
      TKind::Restore, QStringLiteral("Restore"),
      [backup, result](TJobContext& context) {
        TMapSendWorkflow restore;
        RunOnWorker(restore, context);
        *result = restore.Restore(*backup, context.Devices(), context.Module());
        DoneOnWorker(restore);
        return result->Sent() ? 0 : -1;
      },
      [this, backup, result](int) {
        if (result->Stop == MapSendCancelled) {
          End(true, CancelledText(), QString());
          return;
        }
        if (result->Sent()) {
          // The window shows what the module holds now.
          editor_.ShowReceivedMap(*backup);
          RecordRevision(backup.get(), serial_, historyevent::Restored);
        }
        End(result->Sent(), Translated(QStringLiteral("Restored Map Successfully")), SendFailureText(*result));
      });
}

bool TMapTransferController::Run(TKind kind, const QString& name, std::function<int(TJobContext&)> body,
                                 std::function<void(int)> done) {
  if (!session_.Session().Submit(name.toStdString(), std::move(body), std::move(done))) {
    emit Status(Translated(QStringLiteral("No Device Connected")));
    return false;
  }
  Begin(kind);
  // The module's records come before the first table: the progress shows
  // from the start.
  emit Progress(kind == TKind::Get ? MapStageReceiving : MapStageSending, 0);
  return true;
}

void TMapTransferController::Begin(TKind kind, bool offersCancel) {
  running_ = kind;
  offersCancel_ = offersCancel;
  writing_ = false;
  emit CancellableChanged(Cancellable());
}

void TMapTransferController::WritingBegan() {
  if (writing_) return;
  writing_ = true;
  emit CancellableChanged(false);
}

void TMapTransferController::Cancel() {
  if (!running_ || !offersCancel_) return;
  if (writing_) {
    emit Status(Translated(QStringLiteral(
        "The map is being written to the module: stopping now would leave it half-written. The send goes on to "
        "its end.")));
    return;
  }
  session_.Session().CancelRunning();
}

void TMapTransferController::End(bool ok, const QString& success, const QString& failure) {
  running_.reset();
  writing_ = false;
  emit CancellableChanged(false);
  if (ok)
    emit Status(success);
  else
    emit Failed(failure);
  emit Finished();
  // A backup that could not be written stays readable after the result.
  if (!editorStatus_.isEmpty()) emit Status(editorStatus_);
  editorStatus_.clear();
}

QString TMapTransferController::ReceivedText(bool shown) const {
  const TDeviceID* module = session_.Session().Module();
  QString name =
      module ? QString::fromStdString(module->KindName()).trimmed() : Translated(QStringLiteral("the module"));
  if (!serial_.trimmed().isEmpty()) name += QStringLiteral(" ") + serial_.trimmed();
  const QString received = Translated(QStringLiteral("Received Map Successfully")) + QStringLiteral(" (") + name +
                           QStringLiteral("): ");
  if (shown) return received + Translated(QStringLiteral("its map is shown"));
  const QString kept = Translated(QStringLiteral("kept as the module's map"));
  if (editor_.Document().Map() == nullptr)
    return received + kept + QStringLiteral(", ") + Translated(QStringLiteral("not shown; Get Map shows it"));
  const QString open = editor_.Document().FileName().isEmpty()
                           ? Translated(QStringLiteral("the map on screen"))
                           : QStringLiteral("'") + QFileInfo(editor_.Document().FileName()).fileName() + QStringLiteral("'");
  return received + kept + QStringLiteral("; ") + open + QStringLiteral(" ") +
         Translated(QStringLiteral("stays on screen"));
}

// The history -----------------------------------------------------------------------------

void TMapTransferController::OpenHistory() {
  const QString location = THistoryStore::ConfiguredLocation(SWSettings->GetHistoryDatabase());
  if (history_ && location == historyLocation_) return;
  auto store = std::make_unique<THistoryStore>();
  // Another program writing the store, or a server that went away, is
  // waited for briefly and seldom: the window must not hang on it.
  store->SetBusyTimeout(250);
  store->SetRetryInterval(30000);
  if (THistoryStore::IsSharedLocation(location)) store->SetWaitingRoom(THistoryStore::DefaultLocation());
  historyLocation_ = location;
  const bool opened = store->Open(location);
  if (!opened && !store->CanWait()) {
    TurnHistoryOff(store->ErrorText());
    return;
  }
  history_ = std::move(store);
  emit HistoryChanged();
  const QString found = opened ? history_->Findings() : history_->ErrorText();
  if (!found.isEmpty()) emit Status(Translated(QStringLiteral("Map history:")) + QStringLiteral(" ") + found);
}

void TMapTransferController::FollowHistorySetting() {
  if (THistoryStore::ConfiguredLocation(SWSettings->GetHistoryDatabase()) != historyLocation_) OpenHistory();
}

void TMapTransferController::TurnHistoryOff(const QString& reason) {
  history_.reset();
  emit HistoryChanged();
  emit Status(Translated(QStringLiteral("Map history is off for this run:")) + QStringLiteral(" ") + reason);
}

void TMapTransferController::RecordRevision(const TZRMap* map, const QString& serial, const QString& event) {
  if (map == nullptr) return;
  QString unkept;
  const QString hash = THistoryStore::MapHash(*map, unkept);
  // Recordings name the map the module holds.
  if (!serial.isEmpty()) emit ModuleMapRecorded(hash);
  // A map without positions is nothing the history keeps.
  if (!history_ || hash.isEmpty()) return;
  // A module's revision follows the module's last one; a file's follows
  // the map the window showed, so that both say what they changed.
  const std::optional<qint64> parent =
      serial.isEmpty() ? shownRevision_ : (history_->IsOpen() ? history_->Latest(serial) : std::nullopt);
  const QString found = history_->Findings();
  if (const std::optional<qint64> id = history_->Record(*map, serial, event, parent)) {
    shownRevision_ = id;
    // A revision kept to wait, or waiting ones handed over on the way.
    if (history_->Waited() || history_->Findings() != found) {
      emit Status(Translated(QStringLiteral("Map history:")) + QStringLiteral(" ") +
                  (history_->Waited() ? history_->ErrorText() : history_->Findings()));
    }
    emit RevisionRecorded();
    return;
  }
  TurnHistoryOff(history_->ErrorText());
}
