// A process killed (SIGKILL) while it writes revisions leaves a store that
// opens with every revision it had committed, each readable, on both
// databases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "history/historystore.h"
#include "historytestdb.h"
#include "map/model/zrmap.h"

namespace {

// The writer's pid and the read end of its standard output.
struct Writer {
  pid_t pid = -1;
  std::FILE* out = nullptr;
};

Writer StartWriter(const QString& location) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const std::string where = location.toStdString();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execl(HISTORY_WRITER, HISTORY_WRITER, where.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  return {pid, fdopen(pipeEnds[0], "r")};
}

class HistoryCrashTest : public testing::TestWithParam<TestBackend> {};

TEST_P(HistoryCrashTest, AKilledWriterLosesAtMostTheRevisionInFlight) {
  if (GetParam() == TestBackend::Postgres && PostgresBaseUrl().isEmpty()) GTEST_SKIP() << kNoPostgres;
  TestStoreLocation location(GetParam(), "crash");
  ASSERT_FALSE(location.Location().isEmpty());

  Writer writer = StartWriter(location.Location());
  ASSERT_GT(writer.pid, 0);
  ASSERT_NE(writer.out, nullptr);
  std::vector<qint64> committed;
  long long id = 0;
  while (committed.size() < 40 && std::fscanf(writer.out, "%lld", &id) == 1) committed.push_back(id);
  kill(writer.pid, SIGKILL);
  int status = 0;
  waitpid(writer.pid, &status, 0);
  // What the writer committed after the 40th, up to its end.
  while (std::fscanf(writer.out, "%lld", &id) == 1) committed.push_back(id);
  std::fclose(writer.out);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
  ASSERT_GE(committed.size(), 40u);

  THistoryStore store;
  ASSERT_TRUE(store.Open(location.Location())) << store.ErrorText().toStdString();
  for (const qint64 revision : committed) {
    ASSERT_TRUE(store.Revision(revision)) << revision;
    ASSERT_NE(store.LoadMap(revision), nullptr) << revision << ": " << store.ErrorText().toStdString();
  }
  // Nothing half-written: whatever the store lists reads back whole.
  std::vector<THistoryRevision> revisions;
  ASSERT_TRUE(store.Revisions(QStringLiteral("WRITER"), 0, revisions));
  EXPECT_LE(revisions.size(), committed.size() + 1);
  for (const THistoryRevision& revision : revisions) EXPECT_NE(store.LoadMap(revision.Id), nullptr);
  // And it takes the next revision.
  EXPECT_TRUE(store.Record(*store.LoadMap(committed.back()), "WRITER", historyevent::Sent, committed.back()));
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryCrashTest, testing::Values(TestBackend::Sqlite, TestBackend::Postgres),
                         BackendName);

}  // namespace
