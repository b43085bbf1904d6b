// The map history: every map received from a module, sent to it, opened,
// saved or changed by applied suggestions becomes a revision, kept with its
// content hash, time, module serial number, what happened and the revision
// it came from. Equal content is stored once.
//
// The store is an SQLite file by default (Maps/history.sqlite of the
// application folder, write-ahead logging, each revision written in one
// transaction, so a write that is cut off loses that revision only), or a
// shared PostgreSQL database for a shop whose benches share one history:
// the same code, schema and migrations through Qt SQL.
//
// Nothing read is trusted blindly: every map read back is checked against
// the hash it was kept under, and a mismatch refuses that revision (the
// store is damaged). Opening an SQLite store runs SQLite's quick integrity
// check; a damaged store, or one that cannot be written (a read-only
// folder), is opened for reading only, and Findings() says why.
//
// A shared store may have a waiting room: the bench's local SQLite store.
// While the server cannot be reached, revisions are kept there, marked as
// waiting for the shared store, and handed over, oldest first, as soon as
// the shared store is reached again (when it is opened or written). Every
// revision carries an origin that stays with it, so one handed over twice
// (a handover cut off between the two stores) is kept once.
//
// Nothing here throws: a store that cannot be opened or written (locked,
// damaged, disk full, server gone) answers false or none and says why in
// ErrorText(); callers go on without history.
//
//   THistoryStore store;
//   if (!store.Open(THistoryStore::DefaultLocation())) warn(store.ErrorText());
//   const auto parent = store.Latest(serial);
//   store.Record(map, serial, "received", parent);
//
// One store is used by one thread at a time (its connection is its own).
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "history/revisiondiff.h"

class QSqlDatabase;
class QSqlQuery;
class TZRMap;
namespace safefile {
class InputFile;
}

// What happened to a map, as revisions name it.
namespace historyevent {
inline const QString Received = QStringLiteral("received");
inline const QString Sent = QStringLiteral("sent");
inline const QString Restored = QStringLiteral("restored from backup");
QString SavedAs(const QString& file);              // "saved as FILE"
QString Opened(const QString& file);               // "opened FILE"
QString SuggestionsApplied(const QString& log);    // "suggestions from LOG applied"
}  // namespace historyevent

struct THistoryRevision {
  qint64 Id = 0;
  QString Hash;    // SHA-256 of the kept bytes, 64 lower-case hex digits
  QDateTime Time;  // UTC
  QString Serial;  // the module's serial number; empty for a file without a module
  QString Event;
  std::optional<qint64> Parent;
  QString Summary;  // what it changed against its parent; empty without one
  qint64 Size = 0;  // bytes kept
};

// A revision in which a cell's value changed.
struct THistoryCellEvent {
  THistoryRevision Revision;
  double Before = 0.0;
  double After = 0.0;
};

class THistoryStore {
 public:
  // The version of the schema this code writes; a store of a newer one is
  // refused rather than misread.
  static constexpr int SchemaVersion = 2;

  THistoryStore();
  ~THistoryStore();
  THistoryStore(const THistoryStore&) = delete;
  THistoryStore& operator=(const THistoryStore&) = delete;

  // Maps/history.sqlite of the application folder.
  static QString DefaultLocation();
  // The store a program uses: `chosen` (a command's option or the window's
  // setting) when not empty, else VELTRO_HISTORY_DB when set, else the
  // default one.
  static QString ConfiguredLocation(const QString& chosen);
  // Whether the location names a shared (PostgreSQL) store.
  static bool IsSharedLocation(const QString& location);
  // SHA-256 of kept bytes, as revisions and data logs name them.
  static QString HashOf(std::span<const std::uint8_t> image);
  // The hash the map would be kept under; empty with `error` for a map the
  // history cannot keep (no positions, not describable by map files).
  static QString MapHash(const TZRMap& map, QString& error);

  // Opens (and creates or migrates) the store at `location`:
  //   postgresql://USER:PASSWORD@HOST:PORT/DATABASE?host=SOCKETDIR
  //   (also postgres://; HOST, or the host parameter, may be a folder of
  //   the server's Unix socket), sqlite:PATH, file:PATH or a file path.
  // False with ErrorText() when it cannot be used.
  bool Open(const QString& location);
  void Close();
  [[nodiscard]] bool IsOpen() const;
  // The last failure, as a phrase ("the history store /x/history.sqlite
  // cannot be written: database is locked").
  [[nodiscard]] const QString& ErrorText() const { return error_; }
  // Where the store is, without a password.
  [[nodiscard]] const QString& Location() const { return where_; }
  // How long an SQLite store waits for another program's write before it
  // reports the store as locked; set before Open.
  void SetBusyTimeout(int milliseconds) { busyTimeoutMs_ = milliseconds; }
  // The local SQLite store where revisions for this shared store wait while
  // its server cannot be reached; set before Open. Ignored for a local store.
  void SetWaitingRoom(const QString& location) { waitingRoomLocation_ = location; }
  // How long a shared store that could not be reached is not tried again:
  // revisions go straight to the waiting room meanwhile (0: every time).
  void SetRetryInterval(int milliseconds) { retryIntervalMs_ = milliseconds; }
  // Whether revisions can be recorded even though the store is not open:
  // a shared store with a waiting room.
  [[nodiscard]] bool CanWait() const { return postgres_ && !waitingRoomLocation_.isEmpty(); }
  // Whether the store is open for reading only (see Findings()).
  [[nodiscard]] bool IsReadOnly() const { return !readOnlyReason_.isEmpty(); }
  // What opening (or reaching the shared store again) found that the user
  // should know: damage, reading only, revisions handed over. Empty when
  // all is well.
  [[nodiscard]] const QString& Findings() const { return findings_; }

  // Keeps `map` as a new revision and returns its id. With a parent, the
  // revision's summary and changed cells are taken against it. None when
  // the map cannot be kept or the store cannot be written (nothing of the
  // revision is then kept). A shared store that cannot be written keeps the
  // revision in its waiting room instead: the id is then the waiting room's,
  // Waited() is true and ErrorText() says why and where it waits.
  std::optional<qint64> Record(const TZRMap& map, const QString& serial, const QString& event,
                               std::optional<qint64> parent);
  // Whether the last Record went to the waiting room.
  [[nodiscard]] bool Waited() const { return waited_; }
  // How many revisions wait in this local store for `destination` (a shared
  // store's Location()).
  bool WaitingCount(const QString& destination, qint64& count);
  // The newest revision of the module with this serial number.
  std::optional<qint64> Latest(const QString& serial);
  std::optional<THistoryRevision> Revision(qint64 id);
  // Newest first; all modules when `serial` is none; `limit` 0 for all.
  bool Revisions(const std::optional<QString>& serial, int limit, std::vector<THistoryRevision>& revisions);
  // How many revisions and how many distinct maps the store keeps.
  bool Counts(qint64& revisions, qint64& contents);
  // The revisions kept with this content hash (a data log's map), oldest first.
  bool RevisionsWithHash(const QString& hash, std::vector<THistoryRevision>& revisions);
  // The map of a revision; null when there is none, it cannot be read or it
  // does not match its hash.
  std::unique_ptr<TZRMap> LoadMap(qint64 id);
  // The revisions in which the cell's value changed against their parent,
  // oldest first; of one module when `serial` is given. False when one of
  // those revisions' maps does not match its hash.
  bool CellHistory(const TRevisionCell& cell, const std::optional<QString>& serial,
                   std::vector<THistoryCellEvent>& events);

 private:
  // When and where a revision was first kept; a handover keeps both.
  struct TStamp {
    qint64 Time = 0;  // milliseconds since the epoch, UTC
    QString Origin;
  };
  struct TWaiting {
    qint64 Id = 0;
    TStamp Stamp;
    QString Serial;
    QString Event;
  };

  bool OpenSqlite(const QString& path);
  bool OpenPostgres(const QString& location);
  bool Prepare();
  bool Configure();
  bool CheckIntegrity();
  bool Migrate();
  void GuardFiles(const QString& path);
  bool Reachable();
  bool OpenWaitingRoom();
  void HandOverWaiting();
  bool WaitingFor(const QString& destination, std::vector<TWaiting>& waiting);
  bool Release(qint64 id);
  bool HasOrigin(const QString& origin, bool& has);
  std::optional<qint64> Keep(const TZRMap& map, const std::vector<std::uint8_t>& image, const QString& serial,
                             const QString& event, std::optional<qint64> parent, const TStamp& stamp,
                             const QString& waitingFor);
  std::optional<qint64> Wait(const TZRMap& map, const std::vector<std::uint8_t>& image, const QString& serial,
                             const QString& event, const TStamp& stamp);
  bool ReadImage(qint64 id, QByteArray& image);
  bool Fail(const QString& doing, const QString& reason);
  bool Fail(const QString& doing, const QSqlQuery& query);
  bool Exec(QSqlQuery& query, const QString& doing);
  // Runs a reading statement with its values on an open store.
  bool Select(QSqlQuery& query, const QString& statement, const std::vector<QVariant>& values);
  bool Rollback(const QString& doing, const QString& reason);
  bool InsertRevision(const QString& hash, const std::vector<std::uint8_t>& image, const QString& serial,
                      const QString& event, std::optional<qint64> parent, const TRevisionDiff* diff,
                      const TStamp& stamp, const QString& waitingFor, qint64& id);
  bool QueryRevisions(const QString& where, const std::vector<QVariant>& values, const QString& tail,
                      std::vector<THistoryRevision>& revisions);
  [[nodiscard]] QSqlDatabase Database() const;
  [[nodiscard]] QString BlobType() const;
  [[nodiscard]] QString IdType() const;

  QString connection_;
  QString location_;  // as given to Open, with a password if it has one
  QString where_;
  QString error_;
  QString findings_;
  QString readOnlyReason_;
  bool postgres_ = false;
  bool waited_ = false;
  bool handingOver_ = false;
  int busyTimeoutMs_ = 2000;
  int retryIntervalMs_ = 0;
  qint64 nextAttemptMs_ = 0;
  QString unreachable_;  // why the shared store could not be reached last
  QString waitingRoomLocation_;
  std::unique_ptr<THistoryStore> waitingRoom_;
  // The store's files, which no writer of this program may replace.
  std::vector<std::unique_ptr<safefile::InputFile>> guards_;
};
