/*
 * Tests the VQM importer end to end: VqmFile assembles a file image in memory, the fixture writes
 * it into a private temporary folder, and TZRMapImport turns it into a TZRMap or returns null. The
 * tests check that damaged or out-of-range files are refused, and how fuel and ignition tables are
 * spread over the primary and ignition device maps. They also check that cells are resampled onto
 * the standard TPS axis and that import post-processing leaves only the fuel tables in the tuner
 * map.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/bytes.h"
#include "map/build/mapeditorrules.h"
#include "map/build/vqmmap.h"
#include "map/build/zrmapimport.h"

namespace {

// One table of the file. The tests use kind key 1 for fuel and 2 for ignition. Because no value
// count is written, values must hold rpm.size() entries for every TPS breakpoint of the file.
struct VqmTable {
  std::uint8_t kindKey = 1;
  std::vector<std::int32_t> rpm;
  std::vector<std::int32_t> values;  // column after column
};

// The defaults form a file the importer accepts: marker 202 (201 is refused), a version that
// becomes MapVersion, and notes that become position 1's notes. Table mode 1 gives each header its
// own table, while mode 0 makes each kind share one.
struct VqmFile {
  std::int32_t marker = 202;
  std::uint32_t version = 7;
  std::string notes = "old engine";
  std::uint8_t tableMode = 1;
  std::uint8_t fuel = 0;
  std::uint8_t ignition = 0;
  std::vector<std::int32_t> tps = {0, 10, 25, 50, 75, 100};
  std::vector<VqmTable> tables;

  // Fields go out in file order: the 4-byte marker and version, three 16-bit counts at bytes 8 to
  // 13, the mode at 14 and the eight count bytes at 16, so the notes start at byte 28. Then come 4
  // bytes per TPS breakpoint and, for each table, a 20-byte table header ahead of its RPM
  // breakpoints and values. RejectsBadFiles patches offsets derived from this layout.
  [[nodiscard]] std::vector<std::uint8_t> Bytes() const {
    bytes::Writer w;
    w.Write(marker);
    w.Write(version);
    w.Write(static_cast<std::uint16_t>(tables.size()));
    w.Write(static_cast<std::uint16_t>(tps.size()));
    w.Write(static_cast<std::uint16_t>(notes.size()));
    w.Write(tableMode);
    w.WriteZeros(1);
    const std::uint8_t counts[8] = {0, fuel, ignition, 0, 0, 0, 0, 0};
    w.WriteBytes(counts);
    w.WriteZeros(4);
    w.WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(notes.data()), notes.size()));
    for (auto v : tps) w.Write(v);
    for (const VqmTable& t : tables) {
      w.Write(t.kindKey);
      w.WriteZeros(1);
      w.Write(static_cast<std::uint16_t>(t.rpm.size()));
      w.WriteZeros(16);
      for (auto v : t.rpm) w.Write(v);
      for (auto v : t.values) w.Write(v);
    }
    return w.Take();
  }
};

// A table whose value at TPS column j and RPM row k is base + 10 * j + k.
VqmTable Table(std::uint8_t kindKey, int base, int columns = 6) {
  VqmTable t;
  t.kindKey = kindKey;
  t.rpm = {1000, 2000, 3000};
  // Columns form the outer loop so the values come out column after column. For Table(2, 1),
  // column 1 and row 2 sit at index 1 * 3 + 2 = 5 and hold 1 + 10 + 2 = 13.
  for (int j = 0; j < columns; ++j) {
    for (int k = 0; k < 3; ++k) t.values.push_back(base + 10 * j + k);
  }
  return t;
}

class VqmImport : public ::testing::Test {
 protected:
  std::string Write(const std::vector<std::uint8_t>& data, const std::string& name = "engine.vqm") {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
  }
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("vqm_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

// Lists the headers' channel codes in list order, so a comparison checks the order as well.
std::vector<int> Codes(const TZRDeviceMap& deviceMap) {
  std::vector<int> codes;
  for (int i = 0; i < deviceMap.Headers.Count(); ++i)
    codes.push_back(deviceMap.Headers.Items(i)->ChannelCode());
  return codes;
}

TEST_F(VqmImport, RejectsBadFiles) {
  VqmFile good;
  good.fuel = 1;
  good.tables = {Table(1, 0)};
  VqmFile wrongMarker = good;
  wrongMarker.marker = 201;
  // Dropping two bytes cuts the last 32-bit value in half.
  auto truncated = good.Bytes();
  truncated.resize(truncated.size() - 2);
  // Counts that promise far more than the file holds are refused without
  // allocating for them.
  auto hugeCounts = good.Bytes();
  // Bytes 8 and 9 are the 16-bit table count, set here to 65535.
  hugeCounts[8] = hugeCounts[9] = 0xFF;
  auto hugeTable = good.Bytes();
  // With the ten-character default notes and six TPS breakpoints this is 28 + 10 + 24 + 2 = 64,
  // since the first table's kind key and padding byte come before its RPM count.
  const std::size_t rpmCountAt = 28 + good.notes.size() + 4 * good.tps.size() + 2;
  hugeTable[rpmCountAt] = hugeTable[rpmCountAt + 1] = 0xFF;
  auto headerOnly = good.Bytes();
  // Twenty bytes end inside the count bytes.
  headerOnly.resize(20);
  VqmFile noTables = good;
  noTables.tables.clear();
  VqmFile tooManyBreakpoints = good;
  // The table also gets 97 columns, so the TPS count is the only thing wrong with the file.
  tooManyBreakpoints.tps.assign(97, 1);
  tooManyBreakpoints.tables = {Table(1, 0, 97)};
  // Values and breakpoints that the module's cells and axes cannot hold
  // would wrap (a fuel 300 % into -76 %) instead of failing.
  VqmFile fuelTooRich = good;
  // Index 4 is column 1, row 1.
  fuelTooRich.tables[0].values[4] = 300;
  VqmFile fuelBelowCutOff = good;
  fuelBelowCutOff.tables[0].values[4] = -101;
  VqmFile ignitionTooFar = good;
  ignitionTooFar.ignition = 1;
  ignitionTooFar.tables.push_back(Table(2, 0));
  ignitionTooFar.tables[1].values[2] = 128;
  VqmFile tpsTooLarge = good;
  tpsTooLarge.tps.back() = 7000;
  VqmFile rpmNegative = good;
  rpmNegative.tables[0].rpm[0] = -1000;

  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"marker 201", wrongMarker.Bytes()},
      {"truncated in the values", truncated},
      {"header only", headerOnly},
      {"huge table count", hugeCounts},
      {"huge RPM count", hugeTable},
      {"no tables", noTables.Bytes()},
      {"97 TPS breakpoints", tooManyBreakpoints.Bytes()},
      {"fuel 300 %", fuelTooRich.Bytes()},
      {"fuel -101 %", fuelBelowCutOff.Bytes()},
      {"ignition 128", ignitionTooFar.Bytes()},
      {"TPS breakpoint 7000 %", tpsTooLarge.Bytes()},
      {"RPM breakpoint -1000", rpmNegative.Bytes()},
  };
  TZRMapImport import;
  // The untouched file must import, so each refusal below comes from its own change alone.
  ASSERT_NE(import.Import(Write(good.Bytes())), nullptr);
  for (const auto& [name, data] : cases) {
    EXPECT_EQ(import.Import(Write(data)), nullptr) << name;
  }
  EXPECT_EQ(import.Import((dir_ / "missing.vqm").string()), nullptr);
  TVQMMap file;
  EXPECT_EQ(file.Load(Write(truncated)), -1);
  // A pipe is refused, not waited on for a writer that never comes.
  const std::string pipe = (dir_ / "pipe.vqm").string();
  // The FIFO never gets a writer, so a reader that blocked while opening it would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(file.Load(pipe), -1);
}

TEST_F(VqmImport, FourCylindersPutIgnitionIntoTheIgnitionModule) {
  VqmFile vqm;
  vqm.fuel = 4;
  vqm.ignition = 4;
  for (int i = 0; i < 4; ++i) vqm.tables.push_back(Table(1, 50 * i));
  for (int i = 0; i < 4; ++i) vqm.tables.push_back(Table(2, i));
  auto map = TZRMapImport().Import(Write(vqm.Bytes(), "four.vqm"));
  ASSERT_NE(map, nullptr);

  EXPECT_EQ(map->Source, ZRSourceFile);
  EXPECT_EQ(map->FileName, "four.vqm");
  const TZRDeviceMap& primary = *map->PrimaryMap();
  const TZRDeviceMap& ignition = *map->IgnitionMap();
  EXPECT_EQ(primary.MapVersion, 7);
  EXPECT_EQ(primary.Positions.Find(1)->Notes, "old engine");
  // The four fuel headers stay in the primary map, and each has its own table in table mode 1.
  EXPECT_EQ(Codes(primary), (std::vector<int>{208, 209, 210, 211}));
  EXPECT_EQ(primary.TableCount(), 4);
  EXPECT_EQ(Codes(ignition), (std::vector<int>{212, 213, 214, 215}));
  EXPECT_EQ(ignition.TableCount(), 4);
  ASSERT_EQ(ignition.Axes.Count(), 2);
  // The ignition map gets axes of its own.
  EXPECT_NE(ignition.Headers.Items(0)->ColumnAxis, primary.Headers.Items(0)->ColumnAxis);
  for (const TZRDeviceMap* deviceMap : {&primary, &ignition}) {
    const TZRAxis& tps = *deviceMap->Headers.Items(0)->ColumnAxis;
    ASSERT_EQ(tps.Count(), 10);
    EXPECT_EQ(tps.GetValue(4), 15);
    EXPECT_EQ(deviceMap->Headers.Items(0)->RowAxis->GetValue(2), 3000);
  }
  // The third ignition header holds Table(2, 2), so its cell at file column j and row k is 2 + 10
  // * j + k.
  const TZRTableData& spark = *ignition.Headers.Items(2)->Table;
  EXPECT_EQ(spark.GetValue(0, 1), 2 + 1);
  EXPECT_EQ(spark.GetValue(9, 0), 2 + 50);  // 100 % is the file's last column
  EXPECT_EQ(spark.CylinderFlag(2), 1);
}

TEST_F(VqmImport, TwoCylindersKeepBothKindsInThePrimaryModule) {
  VqmFile vqm;
  vqm.fuel = 2;
  vqm.ignition = 2;
  vqm.tableMode = 0;
  vqm.tables = {Table(1, 0), Table(2, 0)};
  auto map = TZRMapImport().Import(Write(vqm.Bytes()));
  ASSERT_NE(map, nullptr);
  const TZRDeviceMap& primary = *map->PrimaryMap();
  EXPECT_EQ(primary.Layout.Channels(), 4);
  EXPECT_EQ(primary.Layout.Cylinders(), 2);
  EXPECT_EQ(Codes(primary), (std::vector<int>{208, 209, 212, 213}));
  // Table mode 0: one table per kind, shared by its headers.
  EXPECT_EQ(primary.TableCount(), 2);
  EXPECT_EQ(primary.Headers.Items(0)->Table, primary.Headers.Items(1)->Table);
  EXPECT_TRUE(map->IgnitionMap()->IsEmpty());
}

TEST_F(VqmImport, ValuesAreResampledOntoTheStandardTpsAxis) {
  VqmFile vqm;
  vqm.fuel = 1;
  VqmTable table;
  table.rpm = {1000};
  table.values = {0, 10, 20, 40, 60, 80};
  vqm.tables = {table};
  auto map = TZRMapImport().Import(Write(vqm.Bytes()));
  ASSERT_NE(map, nullptr);
  const TZRTableData& fuel = *map->PrimaryMap()->Positions.Find(1)->Tables.Items(0);
  std::vector<double> row;
  for (int c = 0; c < fuel.ColumnCount(); ++c) row.push_back(fuel.GetValue(c, 0));
  // The fifth column, at 15 %, lies between 10 % (value 10) and 25 % (value 20): 10 + 5 * 10 / 15
  // is about 13.3 and comes out as 13.
  EXPECT_EQ(row, (std::vector<double>{0, 2, 5, 10, 13, 16, 32, 48, 64, 80}));
}

TEST_F(VqmImport, PostProcessingKeepsOnlyTheFuelTablesInTheTuner) {
  VqmFile vqm;
  vqm.fuel = 2;
  vqm.ignition = 2;
  vqm.tables = {Table(1, 0), Table(1, 5), Table(2, 0), Table(2, 1)};
  auto map = TZRMapImport().Import(Write(vqm.Bytes()));
  ASSERT_NE(map, nullptr);
  TZRMapBuilder builder;
  // Post-processing a foreign file moves the fuel tables into the tuner map and drops the ignition
  // tables.
  TMapEditorRules::ImportPostProcess(*map, MapFileForeign, builder);
  const TZRDeviceMap& tuner = *map->TunerMap();
  EXPECT_TRUE(map->PrimaryMap()->IsEmpty());
  EXPECT_EQ(map->NonEmptyCount(), 1);
  EXPECT_EQ(Codes(tuner), (std::vector<int>{208, 209}));
  ASSERT_EQ(tuner.TableCount(), 2);
  const TZRPosition& position = *tuner.Positions.Find(1);
  EXPECT_EQ(position.Notes, "old engine");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(position.Tables.Items(i)->ModuleId, ZRModuleTuner);
    EXPECT_EQ(position.Tables.Items(i)->Kind(), ZRKindFuel);
  }
  // The second fuel table came from Table(1, 5).
  EXPECT_EQ(position.Tables.Items(1)->GetValue(0, 0), 5);
}

}  // namespace
