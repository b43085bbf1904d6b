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
  static constexpr int SchemaVersion = 1;

  THistoryStore();
  ~THistoryStore();
  THistoryStore(const THistoryStore&) = delete;
  THistoryStore& operator=(const THistoryStore&) = delete;

  // Maps/history.sqlite of the application folder.
  static QString DefaultLocation();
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

  // Keeps `map` as a new revision and returns its id. With a parent, the
  // revision's summary and changed cells are taken against it. None when
  // the map cannot be kept or the store cannot be written (nothing of the
  // revision is then kept).
  std::optional<qint64> Record(const TZRMap& map, const QString& serial, const QString& event,
                               std::optional<qint64> parent);
  // The newest revision of the module with this serial number.
  std::optional<qint64> Latest(const QString& serial);
  std::optional<THistoryRevision> Revision(qint64 id);
  // Newest first; all modules when `serial` is none; `limit` 0 for all.
  bool Revisions(const std::optional<QString>& serial, int limit, std::vector<THistoryRevision>& revisions);
  // How many revisions and how many distinct maps the store keeps.
  bool Counts(qint64& revisions, qint64& contents);
  // The revisions kept with this content hash (a data log's map), oldest first.
  bool RevisionsWithHash(const QString& hash, std::vector<THistoryRevision>& revisions);
  // The map of a revision; null when there is none or it cannot be read.
  std::unique_ptr<TZRMap> LoadMap(qint64 id);
  // The revisions in which the cell's value changed against their parent,
  // oldest first; of one module when `serial` is given.
  bool CellHistory(const TRevisionCell& cell, const std::optional<QString>& serial,
                   std::vector<THistoryCellEvent>& events);

 private:
  bool OpenSqlite(const QString& path);
  bool OpenPostgres(const QString& location);
  bool Prepare();
  bool Configure();
  bool Migrate();
  bool Fail(const QString& doing, const QString& reason);
  bool Fail(const QString& doing, const QSqlQuery& query);
  bool Exec(QSqlQuery& query, const QString& doing);
  bool Rollback(const QString& doing, const QString& reason);
  bool InsertRevision(const QString& hash, const std::vector<std::uint8_t>& image, const QString& serial,
                      const QString& event, std::optional<qint64> parent, const TRevisionDiff* diff, qint64& id);
  bool QueryRevisions(const QString& where, const std::vector<QVariant>& values, const QString& tail,
                      std::vector<THistoryRevision>& revisions);
  [[nodiscard]] QSqlDatabase Database() const;
  [[nodiscard]] QString BlobType() const;
  [[nodiscard]] QString IdType() const;

  QString connection_;
  QString where_;
  QString error_;
  bool postgres_ = false;
  int busyTimeoutMs_ = 2000;
};
