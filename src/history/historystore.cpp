/*
 * Keeps the revision history of maps in a SQL database: a local SQLite file, or a shared
 * PostgreSQL server when the location's scheme names one. Open picks the backend, then Prepare
 * runs Configure, CheckIntegrity and Migrate in that order and closes the connection with the
 * reason if any step fails. Record encodes a map, stores each distinct image once under its
 * SHA-256 hash and adds a revision row with the cells changed since its parent. When a shared
 * store cannot be reached, the revision goes to a local waiting-room store marked for that
 * destination, and it is handed over after the next successful open. Every failure becomes one
 * sentence in error_ through Fail, and read-only reasons and findings are kept beside it.
 */
#include "history/historystore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <atomic>
#include <set>
#include <string>

#include "common/safefile.h"
#include "history/revisionimage.h"
#include "map/model/zrmap.h"
#include "shell/core/appfolder.h"

namespace {

// Every store gets a connection of its own.
QString NewConnectionName() {
  // The counter is process-wide and atomic, so each store gets a distinct name such as
  // "veltro-history-0", then "veltro-history-1". Two stores under one Qt connection name would
  // replace each other's connection.
  static std::atomic<int> next{0};
  return QStringLiteral("veltro-history-%1").arg(next++);
}

// SQLite's codes for a file whose pages or header are damaged.
bool IsDamage(const QSqlError& error) {
  // QSqlError gives the native code as text, so it is compared as a string.
  return error.nativeErrorCode() == QLatin1String("11") || error.nativeErrorCode() == QLatin1String("26");
}

// Prefers the driver's own message and falls back to Qt's text when that is blank. A damage code
// adds a note, so the reader learns the file itself is at fault.
QString DatabaseReason(const QSqlError& error) {
  const QString text = error.databaseText().trimmed();
  const QString reason = text.isEmpty() ? error.text().trimmed() : text;
  return IsDamage(error) ? reason + QStringLiteral(" (the store is damaged)") : reason;
}

// A fresh UUID for each recorded revision. It stays with the revision across stores, so HasOrigin
// can tell whether a hand-over already arrived.
QString NewOrigin() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A key for PostgreSQL's advisory lock, so that two programs opening one
// new database do not create its tables at the same time.
constexpr qint64 kMigrationLock = 0x56656C74726F48;  // "VeltroH"

// Turns the encoded image into a QByteArray so it can be bound as a blob parameter.
QByteArray Bytes(const std::vector<std::uint8_t>& image) {
  return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

}  // namespace

namespace historyevent {
QString SavedAs(const QString& file) { return QStringLiteral("saved as ") + file; }
QString Opened(const QString& file) { return QStringLiteral("opened ") + file; }
QString SuggestionsApplied(const QString& log) { return QStringLiteral("suggestions from %1 applied").arg(log); }
}  // namespace historyevent

// Only the connection name is fixed here; nothing is opened until Open.
THistoryStore::THistoryStore() : connection_(NewConnectionName()) {}

// Closing drops the file guards and removes the named connection.
THistoryStore::~THistoryStore() { Close(); }

QString THistoryStore::DefaultLocation() { return AppFolder() + QStringLiteral("/Maps/history.sqlite"); }

// A non-blank choice wins, trimmed; then the VELTRO_HISTORY_DB variable; then the default. For
// example, a chosen "  " with the variable unset gives DefaultLocation().
QString THistoryStore::ConfiguredLocation(const QString& chosen) {
  if (!chosen.trimmed().isEmpty()) return chosen.trimmed();
  const QString environment = qEnvironmentVariable("VELTRO_HISTORY_DB").trimmed();
  return environment.isEmpty() ? DefaultLocation() : environment;
}

bool THistoryStore::IsSharedLocation(const QString& location) {
  const QString scheme = location.section(QLatin1Char(':'), 0, 0).toLower();
  return scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres");
}

QString THistoryStore::HashOf(std::span<const std::uint8_t> image) {
  const QByteArrayView view(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
  // The hex form is lowercase and always 64 characters, which matches the CHAR(64) hash columns
  // and the lowercasing in RevisionsWithHash.
  return QString::fromLatin1(QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex());
}

QString THistoryStore::MapHash(const TZRMap& map, QString& error) {
  std::vector<std::uint8_t> image;
  std::string reason;
  // On failure the result is empty and `error` holds the encoder's reason; on success `error` is
  // left as it was.
  if (TRevisionImage::Encode(map, image, reason)) return HashOf(image);
  error = QString::fromStdString(reason);
  return {};
}

// ---- Opening ----

bool THistoryStore::Open(const QString& location) {
  // Open can be called again on an open store: the old connection is closed and all status texts
  // are reset. location_ is kept so Reachable can reopen the same place later.
  Close();
  error_.clear();
  findings_.clear();
  readOnlyReason_.clear();
  location_ = location;
  const QString scheme = location.section(QLatin1Char(':'), 0, 0).toLower();
  if (IsSharedLocation(location)) {
    if (!OpenPostgres(location)) {
      // A failed shared open sets the earliest time for the next attempt and keeps its message.
      // Until then Reachable reports that message without trying to connect again.
      nextAttemptMs_ = QDateTime::currentMSecsSinceEpoch() + retryIntervalMs_;
      unreachable_ = error_;
      return false;
    }
    // Only after a shared store opens does it take over the revisions that waited locally for it.
    HandOverWaiting();
    return true;
  }
  QString path = location;
  if (scheme == QLatin1String("sqlite") || scheme == QLatin1String("file")) {
    path = location.section(QLatin1Char(':'), 1);
    if (path.startsWith(QLatin1String("//"))) path = QUrl(location).toLocalFile();
  }
  return OpenSqlite(path);
}

bool THistoryStore::OpenSqlite(const QString& path) {
  // where_ is set before any check, so every message, including the first failure, names the store
  // by its absolute native path.
  where_ = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  postgres_ = false;
  if (path.isEmpty()) return Fail(QStringLiteral("opened"), QStringLiteral("no file named"));
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
    return Fail(QStringLiteral("opened"), QStringLiteral("Qt's SQLite driver is not installed"));
  const QFileInfo file(path);
  // For a new file only the folder has to exist; SQLite creates the file itself when it opens.
  if (!file.exists() && !QDir().mkpath(file.absolutePath()))
    return Fail(QStringLiteral("opened"), QStringLiteral("its folder cannot be created"));
  if (file.exists() && !file.isFile()) return Fail(QStringLiteral("opened"), QStringLiteral("it is not a file"));
  // SQLite's write-ahead log needs files beside the store: a store in a
  // folder that cannot be written is read as it is, changed by nobody.
  if (file.exists() && !file.isWritable())
    readOnlyReason_ = QStringLiteral("the file cannot be written");
  else if (file.exists() && !QFileInfo(file.absolutePath()).isWritable())
    readOnlyReason_ = QStringLiteral("its folder cannot be written");
  {
    // The braces end the local QSqlDatabase handle here. Close later calls removeDatabase, which
    // expects no handles left alive.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_);
    if (IsReadOnly()) {
      // With a -wal file present, mode=ro still reads the commits it holds. Without one,
      // immutable=1 lets SQLite read the file without locks or companion files, which a folder
      // that cannot be written could not hold.
      const bool logged = QFileInfo::exists(path + QStringLiteral("-wal"));
      db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                         (logged ? QStringLiteral("?mode=ro") : QStringLiteral("?immutable=1")));
      options += QStringLiteral(";QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY");
    } else {
      db.setDatabaseName(path);
    }
    db.setConnectOptions(options);
    // The result of open is not checked here: Prepare tests isOpen and reports lastError.
    db.open();
  }
  if (!Prepare()) return false;
  // Keeps a safefile::InputFile on the store and on each of its -wal and -shm companions while the
  // store is open; Close drops them all.
  GuardFiles(file.absoluteFilePath());
  // CheckIntegrity can also set the reason during Prepare, so this finding is built only after it.
  if (IsReadOnly()) {
    findings_ = QStringLiteral("the history store %1 is open for reading only: %2").arg(where_, readOnlyReason_);
  }
  return true;
}

void THistoryStore::GuardFiles(const QString& path) {
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    guards_.push_back(std::make_unique<safefile::InputFile>(QFile::encodeName(path + suffix).toStdString(),
                                                            "the history store in use"));
  }
}

bool THistoryStore::OpenPostgres(const QString& location) {
  postgres_ = true;
  const QUrl url(location, QUrl::TolerantMode);
  const QUrlQuery query(url);
  // A "host" query item, such as a socket folder, takes precedence over the URL's host part.
  const QString host = query.hasQueryItem(QStringLiteral("host")) ? query.queryItemValue(QStringLiteral("host"))
                                                                   : url.host();
  const QString database = url.path().mid(1);
  QUrl shown(url);
  // The password is dropped from where_, because where_ appears in every message and is stored as
  // a waiting revision's destination.
  shown.setPassword(QString());
  where_ = shown.toString();
  if (!url.isValid() || database.isEmpty())
    return Fail(QStringLiteral("opened"), QStringLiteral("the address names no database"));
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
    return Fail(QStringLiteral("opened"), QStringLiteral("Qt's PostgreSQL driver is not installed"));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    db.setHostName(host);
    // QUrl gives -1 when no port is written, and the driver's default port then applies.
    if (url.port() > 0) db.setPort(url.port());
    db.setDatabaseName(database);
    db.setUserName(url.userName());
    db.setPassword(url.password());
    // Limits how long an unreachable server can hold up the open.
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    db.open();
  }
  return Prepare();
}

// Sets the connection up for use, or closes it again with the reason.
bool THistoryStore::Prepare() {
  // Evaluation stops at the first failing step, and each step relies on the ones before it. The
  // error is saved around Close so the reason survives the cleanup.
  if (Database().isOpen() && Configure() && CheckIntegrity() && Migrate()) return true;
  if (!Database().isOpen()) Fail(QStringLiteral("opened"), DatabaseReason(Database().lastError()));
  const QString error = error_;
  Close();
  error_ = error;
  return false;
}

bool THistoryStore::Configure() {
  if (postgres_) {
    // The server's notices ("already exists, skipping") are not news.
    QSqlQuery quiet(Database());
    // Fail always returns false, so `exec || Fail` yields true, or false with error_ set.
    return quiet.exec(QStringLiteral("SET client_min_messages TO WARNING")) || Fail(QStringLiteral("opened"), quiet);
  }
  QSqlQuery pragma(Database());
  // A read-only store gets only foreign_keys; the journal and encoding settings would write to the
  // file.
  if (IsReadOnly()) {
    return pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON")) || Fail(QStringLiteral("opened"), pragma);
  }
  // Write-ahead logging: a revision cut off by a crash is rolled back as a
  // whole at the next open, and readers do not wait for a writer. Every
  // commit reaches the disk.
  // Text kept as Qt holds it, so that reading long lists does not convert
  // every string; takes effect when the file is new.
  if (!pragma.exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'")) ||
      !pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next())
    return Fail(QStringLiteral("opened"), pragma);
  // journal_mode answers with the mode actually in force, so a database that cannot use WAL is
  // refused here instead of running without it.
  if (pragma.value(0).toString().toLower() != QLatin1String("wal"))
    return Fail(QStringLiteral("opened"), QStringLiteral("write-ahead logging is not available"));
  if (!pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")) || !pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
    return Fail(QStringLiteral("opened"), pragma);
  return true;
}

// SQLite's quick check reads every page; a damaged store is still read
// (each map is checked against its hash) but never written.
bool THistoryStore::CheckIntegrity() {
  if (postgres_) return true;
  QSqlQuery check(Database());
  check.setForwardOnly(true);
  // The argument caps the report at five problems, so a badly damaged file does not flood the
  // message.
  if (!check.exec(QStringLiteral("PRAGMA quick_check(5)"))) return Fail(QStringLiteral("opened"), check);
  QStringList problems;
  while (check.next()) {
    // A problem may span lines, under a heading naming the database.
    for (const QString& line : check.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // Drops "ok" lines and the "***" headings, keeping only the problem lines.
      if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("***"))) problems << line.trimmed();
    }
  }
  if (problems.isEmpty()) return true;
  // Damage does not fail the open: it is recorded as the read-only reason, and the opening goes on
  // to Migrate.
  readOnlyReason_ = QStringLiteral("the store is damaged (%1)").arg(problems.join(QStringLiteral("; ")));
  return true;
}

QString THistoryStore::BlobType() const { return postgres_ ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"); }

QString THistoryStore::IdType() const {
  // In SQLite an INTEGER PRIMARY KEY aliases the rowid, so ids are assigned the way BIGSERIAL
  // assigns them in PostgreSQL.
  return postgres_ ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
}

// The schema grows by steps; a store records the last step it has. Each
// step runs in the migration's transaction.
bool THistoryStore::Migrate() {
  const QString doing = QStringLiteral("prepared");
  QSqlDatabase db = Database();
  // A read-only store is never migrated. Only schemas 1 to SchemaVersion are accepted; an empty
  // table reads as NULL, which converts to 0 and is refused.
  if (IsReadOnly()) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next())
      return Fail(doing, query);
    const int version = query.value(0).toInt();
    if (version < 1 || version > SchemaVersion)
      return Fail(doing, QStringLiteral("it has schema %1; this program reads 1 to %2").arg(version).arg(SchemaVersion));
    return true;
  }
  if (!db.transaction()) return Fail(doing, DatabaseReason(db.lastError()));
  QSqlQuery query(db);
  if (postgres_) {
    // The transaction-scoped advisory lock is released at commit or rollback. A second program
    // opening the same new database waits here until the first has created the tables.
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kMigrationLock);
    // error_ already holds Fail's sentence, and Rollback keeps it as it is.
    if (!Exec(query, doing)) return Rollback(doing, error_);
  }
  if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) ||
      !query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next())
    return Rollback(doing, DatabaseReason(query.lastError()));
  // A new store has no row, so MAX gives NULL, which is treated as schema 0.
  const int version = query.value(0).isNull() ? 0 : query.value(0).toInt();
  if (version > SchemaVersion) {
    return Rollback(doing, QStringLiteral("it was written by a newer version of the program (schema %1, this one "
                                          "knows %2)")
                               .arg(version)
                               .arg(SchemaVersion));
  }
  const QStringList first = {
      QStringLiteral("CREATE TABLE map_content (hash CHAR(64) PRIMARY KEY, size BIGINT NOT NULL, image %1 NOT NULL)")
          .arg(BlobType()),
      QStringLiteral("CREATE TABLE revision (id %1, content_hash CHAR(64) NOT NULL REFERENCES map_content(hash), "
                     "recorded_at BIGINT NOT NULL, serial TEXT NOT NULL, event TEXT NOT NULL, "
                     "parent BIGINT REFERENCES revision(id), summary TEXT NOT NULL, size BIGINT NOT NULL)")
          .arg(IdType()),
      QStringLiteral("CREATE INDEX revision_serial ON revision (serial, id)"),
      QStringLiteral("CREATE INDEX revision_hash ON revision (content_hash)"),
      QStringLiteral("CREATE TABLE cell_change (revision BIGINT NOT NULL REFERENCES revision(id), "
                     "module INTEGER NOT NULL, map_position INTEGER NOT NULL, table_name TEXT NOT NULL, "
                     "col_index INTEGER NOT NULL, row_index INTEGER NOT NULL, "
                     "before_value DOUBLE PRECISION NOT NULL, after_value DOUBLE PRECISION NOT NULL)"),
      QStringLiteral("CREATE INDEX cell_change_cell ON cell_change "
                     "(module, map_position, table_name, col_index, row_index, revision)"),
  };
  // Each revision's origin, kept when it is handed over to a shared store;
  // the revisions of a local store waiting for a shared one.
  const QStringList second = {
      QStringLiteral("ALTER TABLE revision ADD COLUMN origin TEXT"),
      QStringLiteral("CREATE UNIQUE INDEX revision_origin ON revision (origin)"),
      QStringLiteral("CREATE TABLE waiting (revision BIGINT PRIMARY KEY REFERENCES revision(id), "
                     "destination TEXT NOT NULL)"),
  };
  if (version < SchemaVersion) {
    // A new store runs both lists. A store at any schema from 1 to below SchemaVersion runs only
    // the second list.
    for (const QString& step : (version < 1 ? first + second : second)) {
      if (!query.exec(step)) return Rollback(doing, DatabaseReason(query.lastError()));
    }
    // schema_version keeps a single row, replaced by the version now reached.
    if (!query.exec(QStringLiteral("DELETE FROM schema_version")) ||
        !query.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(SchemaVersion)))
      return Rollback(doing, DatabaseReason(query.lastError()));
  }
  // The commit makes all steps take effect together and also ends the advisory lock.
  if (!db.commit()) return Rollback(doing, DatabaseReason(db.lastError()));
  return true;
}

// Drops the file guards first, then closes the connection. error_ is left untouched, so callers
// can close after a failure and still report it.
void THistoryStore::Close() {
  guards_.clear();
  if (!QSqlDatabase::contains(connection_)) return;
  {
    // The false argument only looks up the connection and does not try to open it. The handle ends
    // with the block, before removeDatabase.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

bool THistoryStore::IsOpen() const { return QSqlDatabase::contains(connection_) && Database().isOpen(); }

QSqlDatabase THistoryStore::Database() const { return QSqlDatabase::database(connection_, false); }

// ---- Failures ----

bool THistoryStore::Fail(const QString& doing, const QString& reason) {
  // For example: "the history store /m/history.sqlite cannot be opened: no file named".
  error_ = QStringLiteral("the history store %1 cannot be %2: %3").arg(where_, doing, reason);
  return false;
}

bool THistoryStore::Fail(const QString& doing, const QSqlQuery& query) {
  return Fail(doing, DatabaseReason(query.lastError()));
}

bool THistoryStore::Exec(QSqlQuery& query, const QString& doing) { return query.exec() || Fail(doing, query); }

// Uses a forward-only cursor and binds `values` to the statement's "?" placeholders in order.
bool THistoryStore::Select(QSqlQuery& query, const QString& statement, const std::vector<QVariant>& values) {
  if (!IsOpen()) return Fail(QStringLiteral("read"), QStringLiteral("it is not open"));
  query.setForwardOnly(true);
  query.prepare(statement);
  for (const QVariant& value : values) query.addBindValue(value);
  return Exec(query, QStringLiteral("read"));
}

bool THistoryStore::Rollback(const QString& doing, const QString& reason) {
  // The rollback's own result is ignored; the reason for the failed step is what gets reported.
  Database().rollback();
  // A reason already in words (from Fail) is kept as it is.
  if (reason != error_) Fail(doing, reason);
  return false;
}

// ---- Writing ----

std::optional<qint64> THistoryStore::Record(const TZRMap& map, const QString& serial, const QString& event,
                                            std::optional<qint64> parent) {
  // waited_ is set again only when this revision ends up in the waiting room.
  waited_ = false;
  std::vector<std::uint8_t> image;
  std::string reason;
  if (!TRevisionImage::Encode(map, image, reason)) {
    Fail(QStringLiteral("written"), QStringLiteral("the map cannot be kept: ") + QString::fromStdString(reason));
    return std::nullopt;
  }
  // One origin for both attempts: a revision whose commit reached the
  // server unanswered, kept in the waiting room too, is handed over once.
  const TStamp stamp{QDateTime::currentMSecsSinceEpoch(), NewOrigin()};
  // Reachable may reopen a shared store. If Keep then fails, for instance when the server drops
  // mid-commit, the revision can still go to the waiting room.
  if (Reachable()) {
    if (const std::optional<qint64> id = Keep(map, image, serial, event, parent, stamp, QString())) return id;
  }
  if (!CanWait()) return std::nullopt;
  return Wait(map, image, serial, event, stamp);
}

std::optional<qint64> THistoryStore::Keep(const TZRMap& map, const std::vector<std::uint8_t>& image,
                                          const QString& serial, const QString& event, std::optional<qint64> parent,
                                          const TStamp& stamp, const QString& waitingFor) {
  const QString doing = QStringLiteral("written");
  if (!IsOpen()) {
    // Keeps an error already set, for example the unreachable message left by Reachable.
    if (error_.isEmpty()) Fail(doing, QStringLiteral("it is not open"));
    return std::nullopt;
  }
  if (IsReadOnly()) {
    Fail(doing, QStringLiteral("it is open for reading only: ") + readOnlyReason_);
    return std::nullopt;
  }
  const QString hash = HashOf(image);
  // The parent is read before the transaction: a parent that cannot be
  // read leaves the revision without a summary, not unrecorded.
  std::optional<TRevisionDiff> diff;
  if (parent) {
    const std::optional<THistoryRevision> before = Revision(*parent);
    // A parent that simply does not exist (no error set) is dropped and the revision is recorded
    // without one. A read error instead stops the record.
    if (!before) {
      if (!error_.isEmpty()) return std::nullopt;
      parent.reset();
    } else if (before->Hash == hash) {
      diff = TRevisionDiff();
    } else if (const std::unique_ptr<TZRMap> old = LoadMap(*parent)) {
      diff = TRevisionDiff::Compare(map, *old);
    }
  }
  // Clears any message left by reading the parent, so only a failure of the insert is reported.
  error_.clear();
  qint64 id = 0;
  if (!InsertRevision(hash, image, serial, event, parent, diff ? &*diff : nullptr, stamp, waitingFor, id))
    return std::nullopt;
  return id;
}

// Keeps the revision in the waiting room, marked for this store.
std::optional<qint64> THistoryStore::Wait(const TZRMap& map, const std::vector<std::uint8_t>& image,
                                          const QString& serial, const QString& event, const TStamp& stamp) {
  // Keeps the shared store's failure so that it opens every message this method writes.
  const QString unreachable = error_;
  if (!OpenWaitingRoom()) {
    error_ = unreachable + QStringLiteral("; the local store cannot keep it either: ") + waitingRoom_->ErrorText();
    return std::nullopt;
  }
  // The parent is the latest waiting revision for the same serial. The hand-over later links it to
  // the shared store's latest instead.
  const std::optional<qint64> parent = serial.isEmpty() ? std::nullopt : waitingRoom_->Latest(serial);
  // The destination is the shared store's where_, which WaitingFor matches after a later
  // successful open.
  const std::optional<qint64> id = waitingRoom_->Keep(map, image, serial, event, parent, stamp, where_);
  if (!id) {
    error_ = unreachable + QStringLiteral("; the local store cannot keep it either: ") + waitingRoom_->ErrorText();
    return std::nullopt;
  }
  waited_ = true;
  // error_ is set even though the record succeeded, to tell the user where the revision waits;
  // waited_ marks this outcome.
  error_ = QStringLiteral("%1; the revision waits in %2 as revision %3 and is handed over when the shared store "
                          "is reached again")
               .arg(unreachable, waitingRoom_->Location())
               .arg(*id);
  return id;
}

bool THistoryStore::InsertRevision(const QString& hash, const std::vector<std::uint8_t>& image,
                                   const QString& serial, const QString& event, std::optional<qint64> parent,
                                   const TRevisionDiff* diff, const TStamp& stamp, const QString& waitingFor,
                                   qint64& id) {
  const QString doing = QStringLiteral("written");
  QSqlDatabase db = Database();
  if (!db.transaction()) return Fail(doing, DatabaseReason(db.lastError()));
  QSqlQuery query(db);
  // Identical maps share one content row. The conflict clause, accepted by both SQLite and
  // PostgreSQL, makes a second insert of the same hash do nothing.
  query.prepare(QStringLiteral("INSERT INTO map_content (hash, size, image) VALUES (?, ?, ?) "
                               "ON CONFLICT (hash) DO NOTHING"));
  query.addBindValue(hash);
  query.addBindValue(static_cast<qint64>(image.size()));
  query.addBindValue(Bytes(image));
  if (!Exec(query, doing)) return Rollback(doing, error_);

  query.prepare(QStringLiteral("INSERT INTO revision (content_hash, recorded_at, serial, event, parent, summary, "
                               "size, origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
  query.addBindValue(hash);
  query.addBindValue(stamp.Time);
  // A revision of a file has no module: an empty serial number, not none.
  query.addBindValue(serial.isNull() ? QStringLiteral("") : serial);
  query.addBindValue(event);
  // A typed null, so the driver binds an integer NULL for a revision without a parent.
  query.addBindValue(parent ? QVariant(*parent) : QVariant(QMetaType::fromType<qint64>()));
  query.addBindValue(diff ? QString::fromStdString(diff->Summary()) : QStringLiteral(""));
  query.addBindValue(static_cast<qint64>(image.size()));
  query.addBindValue(stamp.Origin);
  if (!Exec(query, doing) || !query.next()) return Rollback(doing, error_.isEmpty() ? QStringLiteral("no id") : error_);
  id = query.value(0).toLongLong();
  // Releases the result so the query can be prepared again for the next statement.
  query.finish();

  if (diff && !diff->Cells.empty()) {
    query.prepare(QStringLiteral("INSERT INTO cell_change (revision, module, map_position, table_name, col_index, "
                                 "row_index, before_value, after_value) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Binds one list per column, and execBatch inserts one row per position. Three changed cells
    // give three entries in each list.
    QVariantList revisions, modules, positions, tables, columns, rows, befores, afters;
    for (const TRevisionCellChange& change : diff->Cells) {
      revisions << id;
      modules << change.Cell.ModuleId;
      positions << change.Cell.Position;
      tables << QString::fromStdString(change.Cell.Table);
      columns << change.Cell.Column;
      rows << change.Cell.Row;
      befores << change.Before;
      afters << change.After;
    }
    for (const QVariantList* values : {&revisions, &modules, &positions, &tables, &columns, &rows, &befores, &afters})
      query.addBindValue(*values);
    if (!query.execBatch()) return Rollback(doing, DatabaseReason(query.lastError()));
  }
  // Only a waiting room is given a destination, and the waiting row ties the revision to it.
  if (!waitingFor.isEmpty()) {
    query.prepare(QStringLiteral("INSERT INTO waiting (revision, destination) VALUES (?, ?)"));
    query.addBindValue(id);
    query.addBindValue(waitingFor);
    if (!Exec(query, doing)) return Rollback(doing, error_);
  }
  // The content, revision, cell and waiting rows become visible together or not at all.
  if (!db.commit()) return Rollback(doing, DatabaseReason(db.lastError()));
  return true;
}

// ---- Reading ----

namespace {

// RevisionOf reads these eight columns by position, so their order here fixes its indices.
constexpr const char* kRevisionColumns =
    "r.id, r.content_hash, r.recorded_at, r.serial, r.event, r.parent, r.summary, r.size";

// `first` is the column where the revision columns begin.
THistoryRevision RevisionOf(const QSqlQuery& query, int first = 0) {
  THistoryRevision revision;
  revision.Id = query.value(first).toLongLong();
  // Trimmed in case the CHAR column comes back padded, since hashes are compared as plain strings.
  revision.Hash = query.value(first + 1).toString().trimmed();
  revision.Time = QDateTime::fromMSecsSinceEpoch(query.value(first + 2).toLongLong(), Qt::UTC);
  revision.Serial = query.value(first + 3).toString();
  revision.Event = query.value(first + 4).toString();
  if (!query.value(first + 5).isNull()) revision.Parent = query.value(first + 5).toLongLong();
  revision.Summary = query.value(first + 6).toString();
  revision.Size = query.value(first + 7).toLongLong();
  return revision;
}

}  // namespace

// `where` and `tail` are pasted into the statement text; only `values` are bound as parameters.
bool THistoryStore::QueryRevisions(const QString& where, const std::vector<QVariant>& values, const QString& tail,
                                   std::vector<THistoryRevision>& revisions) {
  revisions.clear();
  error_.clear();
  // A list asked for after the shared server restarted is read again.
  if (!Reachable()) return error_.isEmpty() ? Fail(QStringLiteral("read"), QStringLiteral("it is not open")) : false;
  QSqlQuery query(Database());
  if (!Select(query, QStringLiteral("SELECT %1 FROM revision r %2 %3").arg(QLatin1String(kRevisionColumns), where, tail),
              values))
    return false;
  while (query.next()) revisions.push_back(RevisionOf(query));
  return true;
}

// The highest id for the serial. When there is no row, nullopt comes back with error_ empty, so
// callers can tell absence from failure.
std::optional<qint64> THistoryStore::Latest(const QString& serial) {
  std::vector<THistoryRevision> revisions;
  if (!QueryRevisions(QStringLiteral("WHERE r.serial = ?"), {serial}, QStringLiteral("ORDER BY r.id DESC LIMIT 1"),
                      revisions) ||
      revisions.empty())
    return std::nullopt;
  return revisions.front().Id;
}

std::optional<THistoryRevision> THistoryStore::Revision(qint64 id) {
  std::vector<THistoryRevision> revisions;
  if (!QueryRevisions(QStringLiteral("WHERE r.id = ?"), {id}, QString(), revisions) || revisions.empty())
    return std::nullopt;
  return revisions.front();
}

bool THistoryStore::Revisions(const std::optional<QString>& serial, int limit,
                              std::vector<THistoryRevision>& revisions) {
  // A limit of zero or below means no limit; otherwise, for example, 20 gives " LIMIT 20".
  const QString tail = QStringLiteral("ORDER BY r.id DESC") +
                       (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
  if (serial) return QueryRevisions(QStringLiteral("WHERE r.serial = ?"), {*serial}, tail, revisions);
  return QueryRevisions(QString(), {}, tail, revisions);
}

bool THistoryStore::Counts(qint64& revisions, qint64& contents) {
  error_.clear();
  // Uses IsOpen, not Reachable, so a lost shared connection is not reopened here.
  if (!IsOpen()) return Fail(QStringLiteral("read"), QStringLiteral("it is not open"));
  QSqlQuery query(Database());
  if (!query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM revision), (SELECT COUNT(*) FROM map_content)")) ||
      !query.next())
    return Fail(QStringLiteral("read"), query);
  revisions = query.value(0).toLongLong();
  contents = query.value(1).toLongLong();
  return true;
}

bool THistoryStore::RevisionsWithHash(const QString& hash, std::vector<THistoryRevision>& revisions) {
  // The hash is trimmed and lowercased to match HashOf's form.
  return QueryRevisions(QStringLiteral("WHERE r.content_hash = ?"), {hash.trimmed().toLower()},
                        QStringLiteral("ORDER BY r.id"), revisions);
}

// The kept bytes of a revision, checked against the hash they were kept
// under: a store changed behind the program's back gives nothing.
bool THistoryStore::ReadImage(qint64 id, QByteArray& image) {
  error_.clear();
  QSqlQuery query(Database());
  if (!Select(query,
              QStringLiteral("SELECT r.content_hash, c.image FROM revision r "
                             "JOIN map_content c ON c.hash = r.content_hash WHERE r.id = ?"),
              {id}))
    return false;
  if (!query.next()) return Fail(QStringLiteral("read"), QStringLiteral("it has no revision %1").arg(id));
  const QString hash = query.value(0).toString().trimmed();
  image = query.value(1).toByteArray();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.constData());
  // Hashes what was actually read, so the image is used only if it matches the hash stored with
  // it.
  if (HashOf(std::span(bytes, static_cast<std::size_t>(image.size()))) == hash) return true;
  image.clear();
  return Fail(QStringLiteral("read"), QStringLiteral("revision %1 does not match its hash: the store is damaged; "
                                                     "nothing is used from that revision")
                                          .arg(id));
}

std::unique_ptr<TZRMap> THistoryStore::LoadMap(qint64 id) {
  QByteArray image;
  // ReadImage has already checked the hash; decoding can still fail, and its reason is reported
  // with the revision id.
  if (!ReadImage(id, image)) return nullptr;
  std::string reason;
  std::unique_ptr<TZRMap> map = TRevisionImage::Decode(
      std::span(reinterpret_cast<const std::uint8_t*>(image.constData()), static_cast<std::size_t>(image.size())),
      reason);
  if (!map) Fail(QStringLiteral("read"), QStringLiteral("revision %1: %2").arg(id).arg(QString::fromStdString(reason)));
  return map;
}

bool THistoryStore::CellHistory(const TRevisionCell& cell, const std::optional<QString>& serial,
                                std::vector<THistoryCellEvent>& events) {
  events.clear();
  error_.clear();
  // The bound values follow the placeholders in order, and the serial filter comes last when
  // given.
  std::vector<QVariant> values{static_cast<int>(cell.ModuleId), cell.Position, QString::fromStdString(cell.Table),
                               cell.Column, cell.Row};
  if (serial) values.emplace_back(*serial);
  QSqlQuery query(Database());
  if (!Select(query,
              QStringLiteral("SELECT %1, x.before_value, x.after_value FROM cell_change x "
                             "JOIN revision r ON r.id = x.revision "
                             "WHERE x.module = ? AND x.map_position = ? AND x.table_name = ? AND x.col_index = ? "
                             "AND x.row_index = ? %2 ORDER BY r.id")
                  .arg(QLatin1String(kRevisionColumns), serial ? QStringLiteral("AND r.serial = ?") : QString()),
              values))
    return false;
  while (query.next()) events.push_back({RevisionOf(query), query.value(8).toDouble(), query.value(9).toDouble()});
  query.finish();
  // The values come from the cell table; the maps they came from must be
  // sound for them to be shown.
  std::set<qint64> checked;
  QByteArray image;
  for (const THistoryCellEvent& event : events) {
    if (checked.insert(event.Revision.Id).second && !ReadImage(event.Revision.Id, image)) {
      events.clear();
      return false;
    }
  }
  return true;
}

// ---- The waiting room of a shared store ----

// A shared store whose connection was lost (its server restarted) is
// opened again; revisions waiting for it are then handed over.
bool THistoryStore::Reachable() {
  // A local store, or a shared one in the middle of a hand-over, only checks that it is open. That
  // keeps the hand-over's own reads from reopening the store and recursing.
  if (!postgres_ || handingOver_) return IsOpen();
  if (IsOpen()) {
    QSqlQuery ping(Database());
    // A cheap round trip that finds a connection lost since the last call, for example after a
    // server restart.
    if (ping.exec(QStringLiteral("SELECT 1"))) return true;
  }
  if (QDateTime::currentMSecsSinceEpoch() < nextAttemptMs_) {
    error_ = unreachable_;
    return false;
  }
  // Reopening also hands over waiting revisions, through Open.
  return !location_.isEmpty() && Open(location_);
}

bool THistoryStore::OpenWaitingRoom() {
  // The waiting room is itself a store, created on first need and opened at waitingRoomLocation_
  // with the same busy timeout.
  if (!waitingRoom_) waitingRoom_ = std::make_unique<THistoryStore>();
  if (waitingRoom_->IsOpen()) return true;
  waitingRoom_->SetBusyTimeout(busyTimeoutMs_);
  return waitingRoom_->Open(waitingRoomLocation_);
}

void THistoryStore::HandOverWaiting() {
  // A bench that never waited has no local store to look into.
  const bool none = !waitingRoom_ && !QFileInfo::exists(waitingRoomLocation_);
  std::vector<TWaiting> waiting;
  if (!CanWait() || handingOver_ || none || !OpenWaitingRoom() || !waitingRoom_->WaitingFor(where_, waiting) ||
      waiting.empty())
    return;
  // Blocks re-entry while the loop calls Latest and Keep, which pass through Reachable.
  handingOver_ = true;
  int handed = 0;
  QStringList trouble;
  for (const TWaiting& revision : waiting) {
    bool kept = false;
    // A revision whose origin is already in the shared store arrived earlier, though its commit
    // went unanswered. It is only released, not kept twice.
    if (!HasOrigin(revision.Stamp.Origin, kept)) {
      trouble << error_;
      // A failure to query the shared store ends the hand-over, and every revision not yet handed
      // over stays waiting.
      break;
    }
    if (!kept) {
      // A damaged revision stays waiting, named each time; the others go on.
      const std::unique_ptr<TZRMap> map = waitingRoom_->LoadMap(revision.Id);
      std::vector<std::uint8_t> image;
      std::string reason;
      if (!map || !TRevisionImage::Encode(*map, image, reason)) {
        trouble << waitingRoom_->ErrorText();
        continue;
      }
      // The parent is taken from the shared store at hand-over time, not from the waiting room.
      const std::optional<qint64> parent =
          revision.Serial.isEmpty() ? std::nullopt : Latest(revision.Serial);
      // Passing the original stamp keeps the first recorded time and origin in the shared store.
      if (!Keep(*map, image, revision.Serial, revision.Event, parent, revision.Stamp, QString())) {
        trouble << error_;
        break;
      }
      ++handed;
    }
    // Released only after it is kept. If the release fails, the next hand-over finds the origin
    // and releases it without a second copy.
    if (!waitingRoom_->Release(revision.Id)) {
      trouble << waitingRoom_->ErrorText();
      break;
    }
  }
  handingOver_ = false;
  // The outcome is reported through findings_, not as an error, because the open itself succeeded.
  error_.clear();
  QStringList findings;
  if (handed > 0) {
    findings << QStringLiteral("%1 revision(s) that waited in %2 were handed over to %3")
                    .arg(handed)
                    .arg(waitingRoom_->Location(), where_);
  }
  if (!trouble.isEmpty()) {
    findings << QStringLiteral("some revisions still wait in %1: %2")
                    .arg(waitingRoom_->Location(), trouble.join(QStringLiteral("; ")));
  }
  // For example: "2 revision(s) that waited in ... were handed over to ...", followed by any
  // trouble still waiting.
  findings_ = findings.join(QStringLiteral("; "));
}

bool THistoryStore::WaitingFor(const QString& destination, std::vector<TWaiting>& waiting) {
  waiting.clear();
  QSqlQuery query(Database());
  // Oldest first, so revisions reach the shared store in the order they were recorded.
  if (!Select(query,
              QStringLiteral("SELECT r.id, r.recorded_at, r.origin, r.serial, r.event FROM waiting w "
                             "JOIN revision r ON r.id = w.revision WHERE w.destination = ? ORDER BY r.id"),
              {destination}))
    return false;
  while (query.next()) {
    waiting.push_back({query.value(0).toLongLong(),
                       {query.value(1).toLongLong(), query.value(2).toString()},
                       query.value(3).toString(),
                       query.value(4).toString()});
  }
  return true;
}

bool THistoryStore::WaitingCount(const QString& destination, qint64& count) {
  error_.clear();
  QSqlQuery query(Database());
  // A failed Select has already set error_; a missing row leaves it empty.
  if (!Select(query, QStringLiteral("SELECT COUNT(*) FROM waiting WHERE destination = ?"), {destination}) ||
      !query.next())
    return false;
  count = query.value(0).toLongLong();
  return true;
}

// Deletes only the waiting mark; the revision itself stays in the local store.
bool THistoryStore::Release(qint64 id) {
  QSqlQuery query(Database());
  query.prepare(QStringLiteral("DELETE FROM waiting WHERE revision = ?"));
  query.addBindValue(id);
  return Exec(query, QStringLiteral("written"));
}

bool THistoryStore::HasOrigin(const QString& origin, bool& has) {
  QSqlQuery query(Database());
  if (!Select(query, QStringLiteral("SELECT 1 FROM revision WHERE origin = ?"), {origin})) return false;
  // A single row is enough, so `has` is true when any revision carries this origin.
  has = query.next();
  return true;
}
