// Where a history test keeps its store: an SQLite file in a folder of its
// own, or a database of its own on the throw-away PostgreSQL cluster that
// scripts/test starts and names in VELTRO_TEST_POSTGRES. Tests of the
// PostgreSQL half skip, saying so, when that variable is unset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runcommand.h"

enum class TestBackend { Sqlite, Postgres };

// Runs one statement on a store behind the program's back (a later
// program, damage); false with a test failure when it cannot.
inline bool ExecOnStore(TestBackend backend, const QString& location, const QString& statement,
                        const QVariantList& values = {}) {
  const QString name = QStringLiteral("behind-the-back");
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(
        backend == TestBackend::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (backend == TestBackend::Sqlite) {
      db.setDatabaseName(location);
    } else {
      const QUrl url(location);
      db.setHostName(QUrlQuery(url).queryItemValue(QStringLiteral("host")));
      db.setDatabaseName(url.path().mid(1));
      db.setUserName(url.userName());
    }
    QSqlQuery query(db);
    ok = db.open() && query.prepare(statement);
    for (const QVariant& value : values) query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok) ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
    query.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

inline std::string BackendName(const testing::TestParamInfo<TestBackend>& info) {
  return info.param == TestBackend::Sqlite ? "Sqlite" : "Postgres";
}

// The cluster's URL, or "" when the tests run without one.
inline QString PostgresBaseUrl() {
  const char* url = std::getenv("VELTRO_TEST_POSTGRES");
  return url ? QString::fromUtf8(url) : QString();
}

inline constexpr const char* kNoPostgres =
    "VELTRO_TEST_POSTGRES is not set: the PostgreSQL half of the history tests is skipped "
    "(scripts/test starts a cluster and sets it)";

// A store location for one test, removed with it.
class TestStoreLocation {
 public:
  TestStoreLocation(TestBackend backend, const std::string& name) : backend_(backend) {
    static std::atomic<int> serial{0};
    std::string unique = name + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    std::replace(unique.begin(), unique.end(), '/', '_');
    if (backend == TestBackend::Sqlite) {
      folder_ = std::filesystem::temp_directory_path() / ("history_" + unique);
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      location_ = QString::fromStdString((folder_ / "history.sqlite").string());
      return;
    }
    // PostgreSQL names are short: the process and a counter tell them apart.
    database_ = QStringLiteral("veltro_test_%1_%2").arg(getpid()).arg(serial++);
    if (Admin("CREATE DATABASE " + database_)) {
      QUrl url(PostgresBaseUrl());
      url.setPath(QStringLiteral("/") + database_);
      location_ = url.toString();
    }
  }
  ~TestStoreLocation() {
    if (backend_ == TestBackend::Sqlite)
      std::filesystem::remove_all(folder_);
    else if (!location_.isEmpty())
      Admin("DROP DATABASE " + database_ + " WITH (FORCE)");
  }
  TestStoreLocation(const TestStoreLocation&) = delete;
  TestStoreLocation& operator=(const TestStoreLocation&) = delete;

  // Empty when the database could not be made (the test then fails).
  [[nodiscard]] const QString& Location() const { return location_; }
  // The SQLite file, for the tests that damage or lock it.
  [[nodiscard]] std::filesystem::path File() const { return folder_ / "history.sqlite"; }

 private:
  // Runs a statement on the cluster's maintenance database.
  static bool Admin(const QString& statement) {
    const QUrl url(PostgresBaseUrl());
    const QString name = QStringLiteral("history-test-admin");
    bool ok = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
      db.setHostName(QUrlQuery(url).queryItemValue(QStringLiteral("host")));
      db.setDatabaseName(url.path().mid(1));
      db.setUserName(url.userName());
      ok = db.open() && QSqlQuery(db).exec(statement);
      if (!ok) ADD_FAILURE() << statement.toStdString() << ": " << db.lastError().text().toStdString();
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
  }

  TestBackend backend_;
  std::filesystem::path folder_;
  QString database_;
  QString location_;
};

// A PostgreSQL cluster of the test's own, which it can stop and start
// again (scripts/pg-test-cluster, named by PG_TEST_CLUSTER).
class OwnCluster {
 public:
  OwnCluster()
      : folder_(std::filesystem::temp_directory_path() / ("history_cluster_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(folder_);
    const CommandResult started = Cluster("start");
    if (started.status == 0) url_ = QString::fromStdString(started.out).trimmed();
  }
  ~OwnCluster() { Cluster("stop"); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  [[nodiscard]] const QString& Url() const { return url_; }
  bool Pause() const { return Cluster("pause").status == 0; }
  bool Resume() const { return Cluster("resume").status == 0; }

 private:
  CommandResult Cluster(const std::string& action) const {
    return RunCommand(std::string(PG_TEST_CLUSTER) + " " + action + " '" + folder_.string() + "'");
  }

  std::filesystem::path folder_;
  QString url_;
};
