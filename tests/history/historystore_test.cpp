// The map history on both databases: equal content kept once, maps read
// back equal, summaries and a cell's history against maps built by hand,
// and stores that cannot be used.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <fstream>
#include <memory>

#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "history/historystore.h"
#include "history/revisionimage.h"
#include "historytestdb.h"
#include "map/build/zrmapbuilder.h"
#include "map/edit/zrmapdiff.h"
#include "map/model/zrmap.h"
#include "mapfixtures.h"

namespace {

// Returns the first table of the given position in the tuner map, which these tests treat as the
// fuel table; the position must exist in the map, because the result of Find is dereferenced
// without a check.
TZRTableData& FuelOf(const TZRMap& map, std::int32_t position = 1) {
  return *map.TunerMap()->Positions.Find(position)->Tables.Items(0);
}

// The example map with a second position 3 whose fuel table is 5 richer.
std::unique_ptr<TZRMap> TwoPositionMap() {
  std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  // Copies position 1 onto a new position 3 of the same map, so both positions start with equal
  // tables before position 3 is made richer.
  TZRMapBuilder().CopyPositionBetweenMaps(*map, *map, 1, 3);
  TZRTableData& fuel = FuelOf(*map, 3);
  mapfixtures::Fill(fuel, [&](int c, int r) { return fuel.GetValue(c, r) + 5; });
  map->TunerMap()->Positions.Find(3)->Notes = "race fuel";
  return map;
}

// Encodes the two-position map and decodes it again, then checks that nothing was lost: the maps
// compare equal, and position 3's notes and the version field come back too.
TEST(RevisionImage, KeepsEveryPositionAndReadsBackEqual) {
  const std::unique_ptr<TZRMap> map = TwoPositionMap();
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(TRevisionImage::Encode(*map, image, error)) << error;
  const std::unique_ptr<TZRMap> back = TRevisionImage::Decode(image, error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_TRUE(TZRMapDiff::Compare(*back, *map).Equal());
  EXPECT_EQ(back->TunerMap()->Positions.Find(3)->Notes, "race fuel");
  EXPECT_EQ(back->TunerMap()->MapVersion, 3);

  // The same map encodes to the same bytes; a map read back, too.
  std::vector<std::uint8_t> again;
  // Encoding the decoded map must give the same bytes as the first encoding, so a map's bytes
  // depend only on its content.
  ASSERT_TRUE(TRevisionImage::Encode(*back, again, error));
  EXPECT_EQ(again, image);
}

// Four damaged images: an empty one, one cut short by ten bytes, one with four bytes changed at
// offset 16, and one with a trailing byte added. Decode must return null for each and must also
// fill the error text.
TEST(RevisionImage, DamagedBytesAreRefused) {
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(TRevisionImage::Encode(*mapfixtures::MakeExampleMap(), image, error));
  std::vector<std::uint8_t> shortened(image.begin(), image.end() - 10);
  std::vector<std::uint8_t> hugeLength = image;
  hugeLength[16] = 0xFF, hugeLength[17] = 0xFF, hugeLength[18] = 0xFF, hugeLength[19] = 0x7F;
  std::vector<std::uint8_t> longer = image;
  longer.push_back(0);
  for (const auto& bad : {std::vector<std::uint8_t>{}, shortened, hugeLength, longer}) {
    EXPECT_EQ(TRevisionImage::Decode(bad, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  // A map built with TZRMap's default constructor cannot be encoded, and Encode reports this with
  // false.
  EXPECT_FALSE(TRevisionImage::Encode(TZRMap(), image, error));
}

// Each test opens its own store, named after the test, on the backend it runs with; the Postgres
// runs are skipped when no server URL is configured.
class HistoryStoreTest : public testing::TestWithParam<TestBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == TestBackend::Postgres && PostgresBaseUrl().isEmpty()) GTEST_SKIP() << kNoPostgres;
    location_ = std::make_unique<TestStoreLocation>(GetParam(),
                                                    testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(location_->Location().isEmpty());
    ASSERT_TRUE(store_.Open(location_->Location())) << store_.ErrorText().toStdString();
  }
  void TearDown() override { store_.Close(); }

  // Returns -1 when recording fails, after it has marked the test as failed, so the checks that
  // follow still run and fail on the missing id.
  qint64 Record(const TZRMap& map, const QString& event, std::optional<qint64> parent, QString serial = "LFC1") {
    const std::optional<qint64> id = store_.Record(map, serial, event, parent);
    EXPECT_TRUE(id.has_value()) << store_.ErrorText().toStdString();
    return id.value_or(-1);
  }

  std::unique_ptr<TestStoreLocation> location_;
  THistoryStore store_;
};

// Received and Sent keep the same map, and Opened keeps the example map, which has no position 3;
// this gives three revisions but only two stored contents.
TEST_P(HistoryStoreTest, EqualContentIsKeptOnce) {
  const std::unique_ptr<TZRMap> map = TwoPositionMap();
  const qint64 received = Record(*map, historyevent::Received, std::nullopt);
  const qint64 sent = Record(*map, historyevent::Sent, received);
  const qint64 changed = Record(*mapfixtures::MakeExampleMap(), historyevent::Opened("base.lvm"), sent);

  qint64 revisions = 0, contents = 0;
  ASSERT_TRUE(store_.Counts(revisions, contents));
  EXPECT_EQ(revisions, 3);
  EXPECT_EQ(contents, 2);
  const auto first = store_.Revision(received), second = store_.Revision(sent), third = store_.Revision(changed);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->Hash, second->Hash);
  EXPECT_NE(first->Hash, third->Hash);
  EXPECT_EQ(second->Parent, received);
  EXPECT_EQ(second->Summary, "no change");
  EXPECT_EQ(third->Event, "opened base.lvm");
  // The summary is taken against the parent (sent), and the parent had a position 3 that the
  // example map lacks.
  EXPECT_EQ(third->Summary, "position 3: removed");
  EXPECT_EQ(first->Serial, "LFC1");

  // What the store gives back is the map that was kept.
  const std::unique_ptr<TZRMap> back = store_.LoadMap(received);
  ASSERT_NE(back, nullptr) << store_.ErrorText().toStdString();
  EXPECT_TRUE(TZRMapDiff::Compare(*back, *map).Equal());
}

// Revisions for serial A come newest first: a2, then a. Revisions for serial B are not listed
// under A.
TEST_P(HistoryStoreTest, ListsByModuleNewestFirstAndFindsAMapByItsHash) {
  const std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  const qint64 a = Record(*map, historyevent::Received, std::nullopt, "A");
  const qint64 b = Record(*TwoPositionMap(), historyevent::Received, std::nullopt, "B");
  const qint64 a2 = Record(*TwoPositionMap(), historyevent::Sent, a, "A");

  std::vector<THistoryRevision> revisions;
  ASSERT_TRUE(store_.Revisions(QString("A"), 0, revisions));
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Id, a2);
  EXPECT_EQ(revisions[1].Id, a);
  EXPECT_EQ(store_.Latest("A"), a2);
  EXPECT_EQ(store_.Latest("nobody"), std::nullopt);
  // With no serial and a limit of 2, the three revisions in the store yield two.
  ASSERT_TRUE(store_.Revisions(std::nullopt, 2, revisions));
  EXPECT_EQ(revisions.size(), 2u);

  QString error;
  const QString hash = THistoryStore::MapHash(*TwoPositionMap(), error);
  ASSERT_EQ(hash.size(), 64) << error.toStdString();
  // An upper-case hash still finds the map. Both b and a2 hold the two-position content and come
  // back in the order they were recorded: b first, then a2.
  ASSERT_TRUE(store_.RevisionsWithHash(hash.toUpper(), revisions));
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Id, b);
  EXPECT_EQ(revisions[1].Id, a2);
}

TEST_P(HistoryStoreTest, SummaryAndCellHistoryFollowTheChanges) {
  const std::unique_ptr<TZRMap> base = mapfixtures::MakeExampleMap();
  const qint64 first = Record(*base, historyevent::Received, std::nullopt);

  // Three cells richer by 2, 2 and 5: 3 cells, +3.0 % on average.
  TZRMap richer(*base);
  TZRTableData& fuel = FuelOf(richer);
  const double start = fuel.GetValue(2, 4);
  fuel.SetValue(2, 4, start + 2);
  fuel.SetValue(3, 4, fuel.GetValue(3, 4) + 2);
  fuel.SetValue(0, 0, fuel.GetValue(0, 0) + 5);
  // A cell changed from start to start+2, a second by 2 and a third by 5 gives (2+2+5)/3 = +3.0 on
  // average.
  const qint64 second = Record(richer, historyevent::SuggestionsApplied("run1.csv"), first);

  TZRMap leaner(richer);
  FuelOf(leaner).SetValue(2, 4, start - 4);
  leaner.TunerMap()->Positions.Find(1)->Notes = "leaner at 4500";
  const qint64 third = Record(leaner, historyevent::Sent, second);
  // A revision without a parent changes nothing, even when its map does.
  Record(*base, historyevent::Opened("old.lvm"), std::nullopt);

  const auto revision = store_.Revision(second);
  ASSERT_TRUE(revision);
  EXPECT_EQ(revision->Summary, "Fuel, position 1: 3 cells, +3.0 % on average");
  // Only cell (2,4) differs from the parent: start+2 becomes start-4, a change of -6, which gives
  // -6.0 % over the one changed cell, with the notes change listed before it.
  EXPECT_EQ(store_.Revision(third)->Summary, "position 1: notes changed; Fuel, position 1: 1 cell, -6.0 % on average");

  const std::string table = TZRMapDiff::TableName(FuelOf(*base));
  std::vector<THistoryCellEvent> events;
  // Cell (2,4) of LFC1 changed in the second and the third revision, oldest first. The later
  // revision with no parent adds no event, although its map differs.
  ASSERT_TRUE(store_.CellHistory({ZRModuleTuner, 1, table, 2, 4}, QString("LFC1"), events));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Revision.Id, second);
  EXPECT_EQ(events[0].Revision.Event, "suggestions from run1.csv applied");
  EXPECT_DOUBLE_EQ(events[0].Before, start);
  EXPECT_DOUBLE_EQ(events[0].After, start + 2);
  EXPECT_EQ(events[1].Revision.Id, third);
  EXPECT_DOUBLE_EQ(events[1].After, start - 4);

  // Cell (5,5) was never changed, and no revision was recorded for serial "other", so both lookups
  // succeed and give no events.
  ASSERT_TRUE(store_.CellHistory({ZRModuleTuner, 1, table, 5, 5}, std::nullopt, events));
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(store_.CellHistory({ZRModuleTuner, 1, table, 0, 0}, QString("other"), events));
  EXPECT_TRUE(events.empty());
}

// A data log written with a map's hash in its header can be traced back through that hash to the
// one revision that kept the map.
TEST_P(HistoryStoreTest, ADataLogLeadsBackToTheMapItWasRecordedWith) {
  const std::unique_ptr<TZRMap> map = TwoPositionMap();
  // The first revision holds the example map, a different content, so only the Sent revision
  // matches the logged hash.
  Record(*mapfixtures::MakeExampleMap(), historyevent::Received, std::nullopt);
  const qint64 sent = Record(*map, historyevent::Sent, std::nullopt);
  QString error;
  const std::string hash = THistoryStore::MapHash(*map, error).toStdString();

  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("history_log_" + std::to_string(getpid()) + ".csv");
  TDataLogWriter writer;
  ASSERT_EQ(writer.Open(log.string(), {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}}, hash), DataLogOk);
  const double row[] = {2500, 45.5};
  ASSERT_EQ(writer.WriteRow(0.05, row), DataLogOk);
  ASSERT_EQ(writer.Close(), DataLogOk);
  std::ifstream in(log);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // Other programs read a last column that stays empty.
  EXPECT_EQ(text, "Time (s),Engine RPM [28],TPS (%) [197],Map [sha256:" + hash + "]\n0.050,2500,45.5,\n");

  TDataLogReader reader;
  ASSERT_EQ(reader.Read(log.string()), DataLogOk) << reader.Message();
  std::filesystem::remove(log);
  // The file has four columns, but the reader reports two, the same number of channels given to
  // the writer.
  EXPECT_EQ(reader.ColumnCount(), 2);
  EXPECT_DOUBLE_EQ(reader.Value(0, 1), 45.5);
  ASSERT_EQ(reader.MapHash(), hash);
  std::vector<THistoryRevision> revisions;
  // The hash read back from the log file is the key used to find the revision.
  ASSERT_TRUE(store_.RevisionsWithHash(QString::fromStdString(reader.MapHash()), revisions));
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].Id, sent);
}

// store_ is closed first, and bump lives in an inner scope, so no store holds the database while
// ExecOnStore changes the version number.
TEST_P(HistoryStoreTest, ANewerSchemaIsRefused) {
  store_.Close();
  {
    THistoryStore bump;
    ASSERT_TRUE(bump.Open(location_->Location()));
  }
  // Written by a later program: the store is left alone.
  ASSERT_TRUE(ExecOnStore(GetParam(), location_->Location(), QStringLiteral("UPDATE schema_version SET version = 99")));
  // The open must fail and must name a newer version. A Record after that failed open must also
  // fail.
  EXPECT_FALSE(store_.Open(location_->Location()));
  EXPECT_NE(store_.ErrorText().indexOf(QStringLiteral("newer version")), -1) << store_.ErrorText().toStdString();
  EXPECT_FALSE(store_.Record(*mapfixtures::MakeExampleMap(), "x", historyevent::Received, std::nullopt));
}

// A store written by the first version of the program is brought up to
// date when it is opened, its revisions kept and readable.
TEST_P(HistoryStoreTest, AStoreOfTheFirstSchemaIsMigrated) {
  const std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  const qint64 old = Record(*map, historyevent::Received, std::nullopt);
  store_.Close();
  // Undoes, step by step, what the later schema adds (the waiting table, the origin index and
  // column), then sets the version back to 1, so the next Open must migrate the store.
  for (const char* step : {"DROP TABLE waiting", "DROP INDEX revision_origin", "ALTER TABLE revision DROP COLUMN origin",
                           "UPDATE schema_version SET version = 1"})
    ASSERT_TRUE(ExecOnStore(GetParam(), location_->Location(), QString::fromLatin1(step)));
  ASSERT_TRUE(store_.Open(location_->Location())) << store_.ErrorText().toStdString();
  // The summary "no change" shows that the old revision's map is still read after the migration,
  // because the new revision is compared against it.
  const qint64 next = Record(*map, historyevent::Sent, old);
  EXPECT_EQ(store_.Revision(next)->Summary, "no change");
  ASSERT_NE(store_.LoadMap(old), nullptr) << store_.ErrorText().toStdString();
}

// A map changed behind the program's back, its hash left as it was, is
// refused with its revision's id wherever it is read; the others are read
// as before.
TEST_P(HistoryStoreTest, AMapThatDoesNotMatchItsHashIsRefused) {
  const std::unique_ptr<TZRMap> base = mapfixtures::MakeExampleMap();
  const qint64 first = Record(*base, historyevent::Received, std::nullopt);
  TZRMap richer(*base);
  FuelOf(richer).SetValue(2, 4, FuelOf(richer).GetValue(2, 4) + 2);
  const qint64 second = Record(richer, historyevent::Sent, first);

  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(TRevisionImage::Encode(richer, image, error));
  // Flips one bit in the middle of the encoded richer map and writes it over the content stored
  // under revision second's hash. The stored bytes then no longer match that hash.
  image[image.size() / 2] ^= 0x01;
  const QByteArray altered(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
  ASSERT_TRUE(ExecOnStore(GetParam(), location_->Location(),
                          QStringLiteral("UPDATE map_content SET image = ? WHERE hash = ?"),
                          {altered, store_.Revision(second)->Hash}));

  EXPECT_EQ(store_.LoadMap(second), nullptr);
  const std::string refusal = store_.ErrorText().toStdString();
  EXPECT_NE(refusal.find("revision " + std::to_string(second) + " does not match its hash"), std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("damaged"), std::string::npos) << refusal;
  std::vector<THistoryCellEvent> events;
  // The cell history needs revision second's map. It fails as a whole, leaves events empty and
  // names that revision's id in the error.
  EXPECT_FALSE(store_.CellHistory({ZRModuleTuner, 1, TZRMapDiff::TableName(FuelOf(*base)), 2, 4}, std::nullopt, events));
  EXPECT_TRUE(events.empty());
  EXPECT_NE(store_.ErrorText().indexOf(QString::number(second)), -1);

  // Revision first has its own content, untouched, and still loads equal to base.
  const std::unique_ptr<TZRMap> sound = store_.LoadMap(first);
  ASSERT_NE(sound, nullptr) << store_.ErrorText().toStdString();
  EXPECT_TRUE(TZRMapDiff::Compare(*sound, *base).Equal());
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryStoreTest, testing::Values(TestBackend::Sqlite, TestBackend::Postgres),
                         BackendName);

// A store with one page overwritten mid-file is never read silently: the
// open says it is damaged, nothing is written into it, and every map read
// from it is the one kept or is refused.
TEST(HistoryStoreDamage, AnOverwrittenPageIsFoundWhenTheStoreIsOpened) {
  TestStoreLocation location(TestBackend::Sqlite, "damage");
  std::vector<std::pair<qint64, std::unique_ptr<TZRMap>>> kept;
  {
    THistoryStore store;
    ASSERT_TRUE(store.Open(location.Location())) << store.ErrorText().toStdString();
    // Sixteen revisions, each with a different fuel table (10 + i + c + r), give the file enough
    // pages for its middle page to hold data.
    for (int i = 0; i < 16; ++i) {
      auto map = TwoPositionMap();
      mapfixtures::Fill(FuelOf(*map), [&](int c, int r) { return 10 + i + c + r; });
      const std::optional<qint64> id = store.Record(*map, "LFC1", historyevent::Received, std::nullopt);
      ASSERT_TRUE(id) << store.ErrorText().toStdString();
      kept.emplace_back(*id, std::move(map));
    }
  }
  constexpr std::uintmax_t kPage = 4096;
  // Half the file size, rounded down to a whole page. For example, a file of 90000 bytes gives
  // 45000, then 45000 / 4096 = 10 whole pages, so 10 * 4096 = 40960.
  const std::uintmax_t middle = std::filesystem::file_size(location.File()) / 2 / kPage * kPage;
  {
    std::fstream file(location.File(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(middle));
    file << std::string(kPage, '\xA5');
  }

  THistoryStore store;
  // The damage may stop the open or may only be reported. Both paths must say "damaged", and only
  // a store that did open is checked further.
  const bool opened = store.Open(location.Location());
  const std::string said = (opened ? store.Findings() : store.ErrorText()).toStdString();
  EXPECT_NE(said.find("damaged"), std::string::npos) << said;
  if (!opened) return;
  // An opened damaged store takes no writes: Record fails and says "reading only". Each kept map
  // then either reads back equal or is refused with an error text.
  EXPECT_TRUE(store.IsReadOnly());
  EXPECT_FALSE(store.Record(*mapfixtures::MakeExampleMap(), "LFC1", historyevent::Received, std::nullopt));
  EXPECT_NE(store.ErrorText().indexOf(QStringLiteral("reading only")), -1) << store.ErrorText().toStdString();
  for (const auto& [id, map] : kept) {
    if (const std::unique_ptr<TZRMap> back = store.LoadMap(id))
      EXPECT_TRUE(TZRMapDiff::Compare(*back, *map).Equal()) << "revision " << id;
    else
      EXPECT_FALSE(store.ErrorText().isEmpty());
  }
}

// Each location must fail to open, with its own reason, and leave the store closed. A Record after
// that must also fail and set an error.
TEST(HistoryStoreFailures, DamagedOrUnreachableStoresSayWhy) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("history_bad_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    std::ofstream(folder / "damaged.sqlite") << std::string(8192, 'x');
  }
  struct Case {
    QString location;
    QString says;
  };
  // A file of 8192 'x' bytes is not an SQLite database. A host= naming a directory points the
  // Postgres client at a socket directory that has no server. A URL with no path names no
  // database.
  const Case cases[] = {
      {QString::fromStdString((folder / "damaged.sqlite").string()), "not a database"},
      {QStringLiteral("postgresql://veltro@localhost/nothing?host=") + QString::fromStdString(folder.string()),
       "cannot be opened"},
      {QStringLiteral("postgresql://localhost"), "names no database"},
  };
  for (const Case& c : cases) {
    THistoryStore store;
    EXPECT_FALSE(store.Open(c.location)) << c.location.toStdString();
    EXPECT_NE(store.ErrorText().indexOf(c.says), -1) << store.ErrorText().toStdString();
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.Record(*mapfixtures::MakeExampleMap(), "x", historyevent::Received, std::nullopt));
    EXPECT_FALSE(store.ErrorText().isEmpty());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
