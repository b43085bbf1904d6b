// A shop's shared history whose server goes away in the middle of a series
// of revisions: the revisions wait in the bench's local store and are handed
// over, in order and each once, when the server is back; another bench sees
// them. The server is a cluster of the test's own, stopped and started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "history/historystore.h"
#include "historytestdb.h"
#include "map/model/zrmap.h"
#include "mapfixtures.h"

namespace {

namespace fs = std::filesystem;

class SharedHistory : public testing::Test {
 protected:
  void SetUp() override {
    if (PostgresBaseUrl().isEmpty()) GTEST_SKIP() << kNoPostgres;
    cluster_ = std::make_unique<OwnCluster>();
    ASSERT_FALSE(cluster_->Url().isEmpty());
    fs::remove_all(benches_);
  }
  void TearDown() override { fs::remove_all(benches_); }

  // A bench's store: the shared one, its local store as the waiting room.
  std::unique_ptr<THistoryStore> Bench(const std::string& name) const {
    auto store = std::make_unique<THistoryStore>();
    store->SetWaitingRoom(QString::fromStdString((benches_ / name / "history.sqlite").string()));
    EXPECT_TRUE(store->Open(cluster_->Url())) << store->ErrorText().toStdString();
    return store;
  }

  // Keeps the example map with one cell changed.
  static std::optional<qint64> Keep(THistoryStore& store, double cell, const QString& event) {
    std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
    map->TunerMap()->Positions.Find(1)->Tables.Items(0)->SetValue(1, 1, cell);
    return store.Record(*map, QStringLiteral("LFC7"), event, store.IsOpen() ? store.Latest("LFC7") : std::nullopt);
  }

  static std::vector<QString> Events(THistoryStore& store) {
    std::vector<THistoryRevision> revisions;
    EXPECT_TRUE(store.Revisions(QStringLiteral("LFC7"), 0, revisions)) << store.ErrorText().toStdString();
    std::vector<QString> events;
    for (auto it = revisions.rbegin(); it != revisions.rend(); ++it) events.push_back(it->Event);
    return events;
  }

  std::unique_ptr<OwnCluster> cluster_;
  const fs::path benches_ = fs::temp_directory_path() / ("history_benches_" + std::to_string(getpid()));
};

TEST_F(SharedHistory, RevisionsWaitWhileTheServerIsAwayAndAreHandedOverOnce) {
  std::unique_ptr<THistoryStore> bench = Bench("a");
  ASSERT_TRUE(Keep(*bench, 30, "one"));
  ASSERT_FALSE(bench->Waited());

  ASSERT_TRUE(cluster_->Pause());
  for (const auto& [cell, event] : {std::pair{31.0, "two"}, std::pair{32.0, "three"}}) {
    EXPECT_TRUE(Keep(*bench, cell, event)) << bench->ErrorText().toStdString();
    EXPECT_TRUE(bench->Waited());
    EXPECT_NE(bench->ErrorText().indexOf(QStringLiteral("handed over when")), -1) << bench->ErrorText().toStdString();
  }
  THistoryStore local;
  ASSERT_TRUE(local.Open(QString::fromStdString((benches_ / "a" / "history.sqlite").string())));
  qint64 waiting = 0;
  ASSERT_TRUE(local.WaitingCount(bench->Location(), waiting));
  EXPECT_EQ(waiting, 2);

  // Back: the next revision finds the connection gone, opens it again and
  // hands the waiting ones over first.
  ASSERT_TRUE(cluster_->Resume());
  ASSERT_TRUE(Keep(*bench, 33, "four")) << bench->ErrorText().toStdString();
  EXPECT_FALSE(bench->Waited());
  EXPECT_NE(bench->Findings().indexOf(QStringLiteral("2 revision(s)")), -1) << bench->Findings().toStdString();
  EXPECT_EQ(Events(*bench), (std::vector<QString>{"one", "two", "three", "four"}));
  ASSERT_TRUE(local.WaitingCount(bench->Location(), waiting));
  EXPECT_EQ(waiting, 0);
  // Handed over against the shared history: the third changed one cell.
  std::vector<THistoryRevision> revisions;
  ASSERT_TRUE(bench->Revisions(QStringLiteral("LFC7"), 0, revisions));
  EXPECT_NE(revisions[1].Summary.indexOf(QStringLiteral("Fuel, position 1: 1 cell")), -1)
      << revisions[1].Summary.toStdString();

  // A handover cut off after the shared store kept a revision but before
  // the local one let it go: handing over again keeps it once.
  local.Close();
  ASSERT_TRUE(ExecOnStore(TestBackend::Sqlite, QString::fromStdString((benches_ / "a" / "history.sqlite").string()),
                          QStringLiteral("INSERT INTO waiting (revision, destination) VALUES (1, ?)"),
                          {bench->Location()}));
  std::unique_ptr<THistoryStore> again = Bench("a");
  EXPECT_EQ(Events(*again), (std::vector<QString>{"one", "two", "three", "four"}));

  // Another bench sees the module's revisions.
  std::unique_ptr<THistoryStore> other = Bench("b");
  EXPECT_EQ(Events(*other).size(), 4u);
}

TEST_F(SharedHistory, ABenchStartedWhileTheServerIsAwayKeepsItsRevisions) {
  ASSERT_TRUE(cluster_->Pause());
  THistoryStore bench;
  bench.SetWaitingRoom(QString::fromStdString((benches_ / "a" / "history.sqlite").string()));
  EXPECT_FALSE(bench.Open(cluster_->Url()));
  EXPECT_TRUE(bench.CanWait());
  EXPECT_TRUE(Keep(bench, 40, "offline")) << bench.ErrorText().toStdString();
  EXPECT_TRUE(bench.Waited());

  ASSERT_TRUE(cluster_->Resume());
  std::unique_ptr<THistoryStore> back = Bench("a");
  EXPECT_NE(back->Findings().indexOf(QStringLiteral("1 revision(s)")), -1) << back->Findings().toStdString();
  EXPECT_EQ(Events(*back), std::vector<QString>{"offline"});
}

}  // namespace
