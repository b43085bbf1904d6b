// veltroctl with the map history, run as a user runs it against a simulated
// module: get and send keep revisions, the history commands read them on
// both databases, restore sends one back, and a store that is locked or
// damaged never stops a get or a send.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "history/historystore.h"
#include "history/revisionimage.h"
#include "historytestdb.h"
#include "map/model/zrmap.h"
#include "map/model/zrtabledata.h"
#include "mapfixtures.h"
#include "runcommand.h"
#include "simbus.h"

namespace {

namespace fs = std::filesystem;

// True when `part` occurs anywhere in `text`; an empty `part` always matches, since `find` of an
// empty string returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own temporary simulated bus holding one module with the default
// configuration, and an application folder of its own, so no store carries over from one test to
// the next.
class HistoryCommands : public testing::Test {
 protected:
  HistoryCommands() : bus_(vsim::SimBus::CreateTemporary()) {
    bus_->AddModule({});
    // A folder left under the same process id would otherwise bring its store, and its revision
    // numbers, into the test.
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  // Removes the application folder and the history store inside it.
  ~HistoryCommands() override { fs::remove_all(home_); }

  // "veltroctl <words>" with the application folder in the test's folder;
  // stdout and stderr together.
  CommandResult Veltroctl(const std::string& words, const fs::path& home = {}) const {
    // VELTRO_HOME is set for this one command. Stdin comes from /dev/null so a prompt cannot wait
    // for input, and `--bus` points veltroctl at the simulated module's bus folder.
    return RunCommand("VELTRO_HOME='" + (home.empty() ? home_ : home).string() + "' " + VELTROCTL_PATH + " " + words +
                      " --bus '" + bus_->Folder() + "' </dev/null 2>&1");
  }
  // A history command without the bus option.
  CommandResult History(const std::string& words, const fs::path& home = {}) const {
    // The history commands take no `--bus`: they work on the store alone.
    return RunCommand("VELTRO_HOME='" + (home.empty() ? home_ : home).string() + "' " + VELTROCTL_PATH +
                      " history " + words + " </dev/null 2>&1");
  }
  // The default store that the tests expect veltroctl to make under the application folder.
  fs::path Store() const { return home_ / "Maps" / "history.sqlite"; }
  // The whole file as bytes; a missing file gives an empty string, because the stream fails and
  // the iterator range is empty.
  std::string Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& name) const { return (home_ / name).string(); }

  std::unique_ptr<vsim::SimBus> bus_;
  // Named by process id, so test processes running at the same time use different folders.
  const fs::path home_ = fs::temp_directory_path() / ("history_cli_" + std::to_string(getpid()));
};

// The get of every position records revision 1 ("received"), and the send of one position's file
// to position 3 records revision 2.
TEST_F(HistoryCommands, GetAndSendKeepRevisionsThatTheHistoryCommandsRead) {
  ASSERT_EQ(Veltroctl("device get --all '" + Path("maps") + "'").status, 0);
  const CommandResult send = Veltroctl("device send '" + Path("maps/position-2.lvm") + "' --position 3");
  ASSERT_EQ(send.status, 0) << send.out;
  EXPECT_TRUE(Contains(send.out, "kept as history revision 2")) << send.out;

  // Filtered by the serial that the test expects the default simulated module to report.
  const CommandResult list = History("list --serial LFC000123 --json");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Contains(list.out, "\"event\": \"received\"")) << list.out;
  EXPECT_TRUE(Contains(list.out, "\"summary\": \"position 3: added\"")) << list.out;
  EXPECT_TRUE(Contains(History("show 2").out, "module 6, position 3: [Fuel"));

  // Diff exit codes as the test expects them: `diff 1 1` gives 0 for identical revisions, `diff 1
  // 2` gives 1 because they differ, and `diff 1 9` gives 2 because there is no revision 9.
  EXPECT_EQ(History("diff 1 1").status, 0);
  const CommandResult diff = History("diff 1 2 --json");
  EXPECT_EQ(diff.status, 1) << diff.out;
  EXPECT_TRUE(Contains(diff.out, "\"presence\": \"only_b\"")) << diff.out;
  EXPECT_EQ(History("diff 1 9").status, 2);

  // Export without `--position` fails with 1. With position 3 it must write the same bytes that
  // the send took from position-2.lvm.
  EXPECT_EQ(History("export 2 '" + Path("x.lvm") + "'").status, 1);
  ASSERT_EQ(History("export 2 '" + Path("x.lvm") + "' --position 3").status, 0);
  std::ifstream exported(Path("x.lvm"), std::ios::binary), sent(Path("maps/position-2.lvm"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exported), {}),
            std::string(std::istreambuf_iterator<char>(sent), {}));

  // Back to the map as it was received: backed up, sent whole, verified.
  const CommandResult restore = Veltroctl("history restore 1");
  ASSERT_EQ(restore.status, 0) << restore.out;
  EXPECT_TRUE(Contains(restore.out, "backed up the module's map")) << restore.out;
  EXPECT_TRUE(Contains(restore.out, "kept as history revision 3")) << restore.out;
  // A fresh get shows what the restore left on the module. No position-3 file means the whole map
  // went back, and the added position went with it.
  ASSERT_EQ(Veltroctl("device get --all '" + Path("again") + "'").status, 0);
  EXPECT_FALSE(fs::exists(Path("again/position-3.lvm")));
  // This get records revision 4, which must match revision 1 exactly.
  EXPECT_EQ(History("diff 1 4").status, 0);
}

// The first get records a revision so that the store file exists before another connection locks
// it.
TEST_F(HistoryCommands, ALockedOrDamagedStoreLeavesGetAndSendWorking) {
  ASSERT_EQ(Veltroctl("device get --all '" + Path("maps") + "'").status, 0);
  {
    // Another program holds the store's write lock.
    const QString name = QStringLiteral("holder");
    {
      // A separately named connection, so Qt's default connection is left alone. It is removed
      // only after the inner scope has destroyed `holder`, as Qt requires.
      QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      holder.setDatabaseName(QString::fromStdString(Store().string()));
      ASSERT_TRUE(holder.open());
      QSqlQuery lock(holder);
      // The exclusive transaction holds the write lock for the whole of the get below. The get
      // must still succeed (status 0) and only report the lock.
      ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      const CommandResult get = Veltroctl("device get '" + Path("one.lvm") + "' --position 1");
      EXPECT_EQ(get.status, 0) << get.out;
      EXPECT_TRUE(Contains(get.out, "history:") && Contains(get.out, "locked")) << get.out;
      EXPECT_TRUE(fs::exists(Path("one.lvm")));
      // Rolled back before closing, so the lock is released.
      lock.exec(QStringLiteral("ROLLBACK"));
      holder.close();
    }
    QSqlDatabase::removeDatabase(name);
  }
  // The WAL and shared-memory files are removed first so that they cannot belong to the database
  // being replaced. The store is then overwritten with 4096 'x' bytes, which are not an SQLite
  // file.
  fs::remove(Store().string() + "-wal");
  fs::remove(Store().string() + "-shm");
  std::ofstream(Store(), std::ios::trunc) << std::string(4096, 'x');
  // The send must still report "sent" and exit 0, saying "not a database" only under "history:".
  // The list alone fails with 1.
  const CommandResult send = Veltroctl("device send '" + Path("maps/position-1.lvm") + "' --position 4");
  EXPECT_EQ(send.status, 0) << send.out;
  EXPECT_TRUE(Contains(send.out, "history:") && Contains(send.out, "not a database")) << send.out;
  EXPECT_TRUE(Contains(send.out, "sent ")) << send.out;
  EXPECT_EQ(History("list").status, 1);
}

// A map changed in the store behind the program's back (hash left as it
// was) is refused with its revision's id: nothing is written or sent.
TEST_F(HistoryCommands, AnAlteredMapIsNeitherWrittenNorSent) {
  // The get records revision 1, and "before" keeps the module's map for the comparison at the end.
  ASSERT_EQ(Veltroctl("device get --all '" + Path("before") + "'").status, 0);
  {
    THistoryStore store;
    ASSERT_TRUE(store.Open(QString::fromStdString(Store().string())));
    std::unique_ptr<TZRMap> map = store.LoadMap(1);
    ASSERT_NE(map, nullptr);
    // Cell (2,2) of the first table of the first position is raised by one, so the encoded image
    // differs from the one stored.
    TZRTableData& fuel = *map->TunerMap()->Positions.Items(0)->Tables.Items(0);
    fuel.SetValue(2, 2, fuel.GetValue(2, 2) + 1);
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(TRevisionImage::Encode(*map, image, error));
    const QByteArray altered(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    // The two bound values replace the stored image while keeping the original hash, so the
    // content no longer matches its hash.
    ASSERT_TRUE(ExecOnStore(TestBackend::Sqlite, QString::fromStdString(Store().string()),
                            QStringLiteral("UPDATE map_content SET image = ? WHERE hash = ?"),
                            {altered, store.Revision(1)->Hash}));
  }
  // Each refusing command and the exit status the test expects from it.
  struct Case {
    std::string words;
    int status;
  };
  // Export and show fail with 1, and diff with 2. Every one must name revision 1 and call it
  // damaged.
  for (const Case& c : {Case{"export 1 '" + Path("x.lvm") + "' --position 1", 1}, Case{"show 1", 1},
                        Case{"diff 1 1", 2}}) {
    const CommandResult refused = History(c.words);
    EXPECT_EQ(refused.status, c.status) << c.words << ": " << refused.out;
    EXPECT_TRUE(Contains(refused.out, "revision 1 does not match its hash") && Contains(refused.out, "damaged"))
        << refused.out;
  }
  // The refused export must not leave a partial file behind.
  EXPECT_FALSE(fs::exists(Path("x.lvm")));
  const CommandResult restore = Veltroctl("history restore 1");
  EXPECT_EQ(restore.status, 1) << restore.out;
  EXPECT_TRUE(Contains(restore.out, "revision 1 does not match its hash")) << restore.out;
  ASSERT_EQ(Veltroctl("device get --all '" + Path("after") + "'").status, 0);
  // The refused restore sent nothing: position 1 on the module still has its earlier bytes.
  EXPECT_EQ(Bytes("after/position-1.lvm"), Bytes("before/position-1.lvm"));
}

// However the store is named, an export never writes over it.
TEST_F(HistoryCommands, AnExportNeverWritesOverTheStore) {
  // Records revision 1 and creates the store that the export targets below point at.
  ASSERT_EQ(Veltroctl("device get '" + Path("one.lvm") + "' --position 1").status, 0);
  fs::create_symlink(Store(), Path("link.sqlite"));
  // The store named directly, through a symbolic link, and by a path with "..". Each one must be
  // recognised as the store in use and refused.
  for (const std::string& target : {Store().string(), Path("link.sqlite"), Path("Maps/../Maps/history.sqlite")}) {
    const CommandResult export_ = History("export 1 '" + target + "' --position 1");
    EXPECT_EQ(export_.status, 1) << export_.out;
    EXPECT_TRUE(Contains(export_.out, "is the history store in use")) << export_.out;
  }
  // The store still lists its revision, so none of the three exports overwrote it.
  const CommandResult list = History("list");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Contains(list.out, "received")) << list.out;
}

// A store in a folder its user cannot write is read, saying so.
TEST_F(HistoryCommands, AStoreInAReadOnlyFolderIsRead) {
  ASSERT_EQ(Veltroctl("device get '" + Path("one.lvm") + "' --position 1").status, 0);
  fs::create_directories(Path("out"));
  // The output folder stays writable for everyone, so the export can succeed even when run as
  // nobody.
  fs::permissions(Path("out"), fs::perms::all);
  // The store file is made read-only, and the Maps folder readable and searchable but not
  // writable.
  fs::permissions(Store(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(home_ / "Maps", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The superuser may write anywhere: the commands run as nobody then.
  const std::string user = geteuid() == 0 ? "runuser -u nobody -- " : "";
  const auto run = [&](const std::string& words) {
    // `env` is needed because a `VAR=value` prefix after `runuser` would not be taken as an
    // assignment.
    return RunCommand(user + "env VELTRO_HOME='" + home_.string() + "' " + VELTROCTL_PATH + " history " + words +
                      " </dev/null 2>&1");
  };
  // The list must succeed and say that it is only reading.
  const CommandResult list = run("list");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Contains(list.out, "received") && Contains(list.out, "reading only")) << list.out;
  const CommandResult exported = run("export 1 '" + Path("out/x.lvm") + "' --position 1");
  EXPECT_EQ(exported.status, 0) << exported.out;
  EXPECT_EQ(Bytes("out/x.lvm"), Bytes("one.lvm"));
  // Write permission comes back on Maps so the destructor's `remove_all` can delete its contents.
  fs::permissions(home_ / "Maps", fs::perms::owner_all);
}

// The history commands on either database, the store filled through its
// programming interface.
class HistoryCommandsOn : public HistoryCommands, public testing::WithParamInterface<TestBackend> {};

// With no Postgres base URL configured, the Postgres case is skipped.
TEST_P(HistoryCommandsOn, ListDiffAndRestoreRefusingAnotherModule) {
  if (GetParam() == TestBackend::Postgres && PostgresBaseUrl().isEmpty()) GTEST_SKIP() << kNoPostgres;
  TestStoreLocation location(GetParam(), "cli");
  const std::string db = " --history-db '" + location.Location().toStdString() + "'";
  THistoryStore store;
  ASSERT_TRUE(store.Open(location.Location())) << store.ErrorText().toStdString();
  std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  // Two revisions are recorded under the serial "OTHER", the second with the first as its parent.
  // Changing one cell of position 1 to 30 gives the summary "1 cell".
  const auto first = store.Record(*map, "OTHER", historyevent::Opened("base.lvm"), std::nullopt);
  map->TunerMap()->Positions.Find(1)->Tables.Items(0)->SetValue(1, 1, 30);
  const auto second = store.Record(*map, "OTHER", historyevent::SavedAs("tuned.lvm"), first);
  ASSERT_TRUE(first && second);
  // Closed before the commands run, so this process does not hold the store.
  store.Close();

  const CommandResult list = History("list" + db);
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Contains(list.out, "saved as tuned.lvm")) << list.out;
  EXPECT_TRUE(Contains(list.out, "Fuel, position 1: 1 cell")) << list.out;
  EXPECT_EQ(History("diff 1 2" + db).status, 1);

  // Revision 2 belongs to module "OTHER", so the restore is refused and names `--force`. With
  // `--force` it goes through and records a "sent" revision under the connected module's serial.
  const CommandResult refused = Veltroctl("history restore 2" + db);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_TRUE(Contains(refused.out, "of module 'OTHER'") && Contains(refused.out, "--force")) << refused.out;
  const CommandResult forced = Veltroctl("history restore 2 --force" + db);
  EXPECT_EQ(forced.status, 0) << forced.out;
  EXPECT_TRUE(Contains(History("list --serial LFC000123" + db).out, "sent")) << forced.out;
}

// Two benches (two application folders) on one shared store, one naming it
// by the environment, the other by the option: each sees the other's
// revisions of the module.
TEST_F(HistoryCommands, TwoBenchesShareTheShopsStore) {
  // Both benches use the same Postgres location. Bench A names it with `--history-db` in `home_`;
  // bench B names it with VELTRO_HISTORY_DB in its own folder and confirms the send with `--yes`.
  if (PostgresBaseUrl().isEmpty()) GTEST_SKIP() << kNoPostgres;
  TestStoreLocation location(TestBackend::Postgres, "benches");
  const std::string url = location.Location().toStdString();
  const fs::path other = home_ / "bench-b";
  const CommandResult get = Veltroctl("device get '" + Path("one.lvm") + "' --position 1 --history-db '" + url + "'");
  ASSERT_EQ(get.status, 0) << get.out;
  EXPECT_TRUE(Contains(get.out, "kept as history revision 1")) << get.out;
  const CommandResult send = RunCommand("VELTRO_HISTORY_DB='" + url + "' VELTRO_HOME='" + other.string() + "' " +
                                        VELTROCTL_PATH + " device send '" + Path("one.lvm") +
                                        "' --position 2 --yes --bus '" + bus_->Folder() + "' </dev/null 2>&1");
  ASSERT_EQ(send.status, 0) << send.out;
  EXPECT_TRUE(Contains(send.out, "kept as history revision 2")) << send.out;

  // Bench B's list must show bench A's "received" revision beside its own "sent" one.
  const CommandResult list = History("list --serial LFC000123 --json --history-db '" + url + "'", other);
  EXPECT_TRUE(Contains(list.out, "\"event\": \"received\"") && Contains(list.out, "\"event\": \"sent\""))
      << list.out;
  // Both writes reached the server, so no local store was ever created to hold a waiting revision.
  EXPECT_FALSE(fs::exists(Store())) << "nothing waited";
}

// While the shop's server is away a get goes on and its revision waits in
// the bench's store; the next send, the server back, hands it over first.
TEST_F(HistoryCommands, ATransferWhileTheShopsServerIsAwayWaitsAndIsHandedOver) {
  if (PostgresBaseUrl().isEmpty()) GTEST_SKIP() << kNoPostgres;
  // A server of the test's own, which it can pause and resume without touching the shared one.
  OwnCluster cluster;
  ASSERT_FALSE(cluster.Url().isEmpty());
  const std::string db = " --history-db '" + cluster.Url().toStdString() + "'";
  ASSERT_TRUE(cluster.Pause());
  const CommandResult get = Veltroctl("device get '" + Path("one.lvm") + "' --position 1" + db);
  EXPECT_EQ(get.status, 0) << get.out;
  // The paused server makes the get keep its revision in the bench's local store as revision 1,
  // while the map file is still written.
  EXPECT_TRUE(Contains(get.out, "waits in " + Store().string() + " as revision 1")) << get.out;
  EXPECT_TRUE(fs::exists(Path("one.lvm")));

  ASSERT_TRUE(cluster.Resume());
  const CommandResult send = Veltroctl("device send '" + Path("one.lvm") + "' --position 3" + db);
  EXPECT_EQ(send.status, 0) << send.out;
  // After the resume, the send first hands over the one waiting revision and then records its own
  // as revision 2.
  EXPECT_TRUE(Contains(send.out, "1 revision(s) that waited")) << send.out;
  EXPECT_TRUE(Contains(send.out, "kept as history revision 2")) << send.out;
  const CommandResult list = History("list --json" + db);
  EXPECT_TRUE(Contains(list.out, "\"event\": \"received\"") && Contains(list.out, "\"summary\": \"position 3: added\""))
      << list.out;
}

// Each backend runs as its own case, named by `BackendName`.
INSTANTIATE_TEST_SUITE_P(Backends, HistoryCommandsOn, testing::Values(TestBackend::Sqlite, TestBackend::Postgres),
                         BackendName);

}  // namespace
