// The map's way to and from the connected module, apart from the window's
// menus and layout: Get Map, Send Map and Restore Newest Backup as jobs of
// the module session, with their questions and texts; the map read with the
// connect, shown or kept as the module's copy; cancelling a receive between
// two blocks, or a send before its first write; and the map history, into
// which every map received, sent, opened or saved goes as a revision.
//
// The window shows what the controller says (status texts, progress,
// failures) and enables its actions by the session's state. Everything here
// runs on the GUI thread; the job bodies run on the session's worker and
// reach back only through their job context.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class TMapEditor;
class TModuleSessionQt;
class THistoryStore;
class TZRMap;

class TMapTransferController : public QObject {
  Q_OBJECT

 public:
  // The session and the editor outlive the controller.
  TMapTransferController(TModuleSessionQt& session, TMapEditor& editor, QObject* parent = nullptr);
  ~TMapTransferController() override;

  // The module's map into the editor, after the editor's "save changes?"
  // question.
  void GetMap();
  // The editor's map to the module, with the editor's questions.
  void SendMap();
  // The newest backup of the connected module sent as its whole map (a map
  // left damaged by an interrupted send comes back), after asking.
  void RestoreNewestBackup();

  // Stops the running Get Map or connect read between two blocks, leaving
  // the window as it was; a send is stopped only before its first write.
  // Said in the status bar when nothing can be stopped any more.
  void Cancel();
  // Whether a transfer runs that Cancel still stops.
  [[nodiscard]] bool Cancellable() const { return running_.has_value() && offersCancel_ && !writing_; }
  // Whether a transfer the window waits for runs (the connect's map read
  // among them).
  [[nodiscard]] bool Running() const { return running_.has_value(); }

  // The serial number backups and revisions are named with: the connected
  // module's.
  void SetSerial(const QString& serial) { serial_ = serial; }
  [[nodiscard]] const QString& Serial() const { return serial_; }

  // The map history: the store of the settings (a shop's shared one, or
  // this computer's), opened at start, off for the run with the reason in
  // the status bar when it cannot be used. A shared store whose server
  // cannot be reached still records: its revisions wait in the local
  // store. A store that fails later turns the history off and says so; the
  // map work goes on.
  void OpenHistory();
  // Opens the store of the settings when they name another one.
  void FollowHistorySetting();
  // Null while the history is off.
  [[nodiscard]] THistoryStore* History() const { return history_.get(); }
  // The next file's revision starts a line of its own: an opened file.
  void ForgetShownRevision() { shownRevision_.reset(); }
  // Keeps `map` as a revision: a module's (with its serial), or a file's.
  // A module's map also becomes the map that recordings name.
  void RecordRevision(const TZRMap* map, const QString& serial, const QString& event);

 signals:
  void Status(const QString& text);
  // Percent done of a transfer's stage (TMapTransferStage), from its start.
  void Progress(int stage, double percent);
  // A transfer failed: the window says `text` where the progress was.
  void Failed(const QString& text);
  // A transfer ended, whatever its result: the progress goes.
  void Finished();
  // Cancellable() changed.
  void CancellableChanged(bool cancellable);
  // History() is another store now, or null: the history turned off.
  void HistoryChanged();
  // The history took a revision.
  void RevisionRecorded();
  // The hash of the map the module holds now, for recordings.
  void ModuleMapRecorded(const QString& hash);

 private:
  // Which transfer the window waits for.
  enum class TKind { Connect, Get, Send, Restore };

  void SessionStateChanged();
  void SessionConnected(int readStatus);
  void SessionProgress(const QString& job, int stage, double percent);
  void TakeConnectMap(int readStatus);
  // Submits `body` as the session's job `name`; false (said) without a
  // usable module.
  bool Run(TKind kind, const QString& name, std::function<int(class TJobContext&)> body,
           std::function<void(int)> done);
  // `offersCancel`: false for a read the window does not show (the
  // connect's while a map is open), which Escape must not stop unseen.
  void Begin(TKind kind, bool offersCancel = true);
  void End(bool ok, const QString& success, const QString& failure);
  // A send's first write is under way: from now on it runs to its end.
  void WritingBegan();
  // "Received Map Successfully", naming the module and where its map went.
  [[nodiscard]] QString ReceivedText(bool shown) const;
  void TurnHistoryOff(const QString& reason);

  TModuleSessionQt& session_;
  TMapEditor& editor_;
  std::unique_ptr<THistoryStore> history_;
  QString historyLocation_;  // where history_ was opened
  // The history's revision of the map the window shows, once recorded.
  std::optional<qint64> shownRevision_;
  // The map the connect read on the session's worker, taken on the GUI
  // thread when the connect ends.
  std::shared_ptr<std::unique_ptr<TZRMap>> connectMap_;
  QString serial_;
  // What the editor reported during the current transfer (a backup that was
  // not written): said again after the transfer's own result.
  QString editorStatus_;
  std::optional<TKind> running_;
  bool offersCancel_ = false;
  bool writing_ = false;
  bool showConnectProgress_ = false;
};
