/*
 * Exercises the static rules of TMapEditorRules on small maps built with the testmaps helpers and
 * TZRMapBuilder. It covers file kinds by extension, what an import keeps, demotion of gear-split
 * fuel tables through a chooser callback, merging and copying single positions, the device memory
 * limit and transfer progress. Each test builds a map, calls one or two rules, then checks the
 * positions, tables, headers and axes that result.
 */
#include "map/build/mapeditorrules.h"

#include <gtest/gtest.h>

#include "map/build/demoteselection.h"
#include "transfertestmaps.h"

namespace {

using testmaps::AddAxis;
using testmaps::BasicTunerMap;
using testmaps::Cells;

TEST(MapEditorRules, FileKindByExtension) {
  // The cases expect extension matching to ignore case (B.QVM, d.Lvm) and to look only at the last
  // dot. A dot in a directory name therefore does not count, while a name with no dot or a
  // trailing .bak gives MapFileNone.
  const std::vector<std::pair<std::string, TMapFileKind>> cases = {
      {"a.qvm", MapFileOlder}, {"dir.x/B.QVM", MapFileOlder}, {"c.lvm", MapFileOwn},
      {"d.Lvm", MapFileOwn},   {"e.vqm", MapFileForeign},     {"f.txt", MapFileNone},
      {"lvm", MapFileNone},    {"g.lvm.bak", MapFileNone},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(TMapEditorRules::FileKind(path), kind) << path;
}

TEST(MapEditorRules, PostProcessingDropsEveryTableButFuelOverRpmAndTps) {
  auto map = BasicTunerMap({1});
  TZRDeviceMap& tuner = *map->TunerMap();
  TZRMapBuilder builder;
  // Sets the wideband sensor count (byte 4, as SetWideband writes it) to one before the trim table
  // is built.
  tuner.Wideband.Bytes[4] = 1;
  // The last argument is the split mode: 1 here and 3 in GearSplitMap. This adds a trim table over
  // RPM and TPS, which the import must drop because it is not a fuel table.
  builder.BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindTrim, 1);
  // Adds a Pressure axis, then a fuel table over RPM and Pressure. That table is fuel but not over
  // TPS, so it must go too.
  AddAxis(tuner, 1, ZRAxisPressure, {50, 100});
  builder.BuildTables(tuner, 1, ZRAxisRpm, ZRAxisPressure, ZRKindFuel, 1);
  // An ignition table over a second RPM axis, which DeleteTables cannot
  // find by axis id.
  TZRAxis* secondRpm = AddAxis(tuner, 1, ZRAxisRpm, {500, 900});
  TZRTableData* stray = tuner.Positions.Find(1)->Tables.Items(0);
  // Copies the first table but gives it the second RPM axis as row axis and a distinct address,
  // then makes it ignition.
  auto odd = std::make_unique<TZRTableData>(*stray, &tuner.Layout, stray->ColumnAxis(), secondRpm);
  odd->SetKind(ZRKindIgnition);
  odd->Address = 999;
  tuner.Positions.Find(1)->Tables.Add(std::move(odd));
  auto orphan = std::make_unique<TZRTableData>();  // no axes at all
  orphan->SetKind(ZRKindIgnition);
  orphan->Address = 998;
  // The position is set by hand because the orphan is built empty rather than copied from another
  // table.
  orphan->Position = 1;
  tuner.Positions.Find(1)->Tables.Add(std::move(orphan));
  // Adds an empty position 4 to the primary map; the primary map is expected to be empty after the
  // import.
  map->PrimaryMap()->Positions.FindOrAdd(4);

  TMapEditorRules::ImportPostProcess(*map, MapFileOwn, builder);
  EXPECT_TRUE(map->PrimaryMap()->IsEmpty());
  const TZRPosition& position = *tuner.Positions.Find(1);
  // Exactly one table survives, with a TPS column axis. Both headers left must point at it, so no
  // header may point at a dropped table.
  ASSERT_EQ(position.Tables.Count(), 1);
  EXPECT_EQ(position.Tables.Items(0)->ColumnAxis()->AxisId(), ZRAxisTps);
  EXPECT_EQ(tuner.Headers.Count(), 2);
  for (int i = 0; i < tuner.Headers.Count(); ++i)
    EXPECT_EQ(tuner.Headers.Items(i)->Table, position.Tables.Items(0));
}

// A tuner map whose position 1 has fuel tables split by gear (mode 3) with
// the gear tables holding 10, 20, 30.
std::unique_ptr<TZRMap> GearSplitMap() {
  auto map = BasicTunerMap({1, 2});
  TZRDeviceMap& tuner = *map->TunerMap();
  // Layout byte 2 is the gear count (see SetLayout); three gears go with the three tables of mode
  // 3.
  tuner.Layout.Bytes[2] = 3;
  TZRMapBuilder().BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 3);
  const TZRPosition& position = *tuner.Positions.Find(1);
  for (int t = 0; t < position.Tables.Count(); ++t) {
    // The loops assume each table is three rows by two columns. Table t gets 10 × (t + 1) in every
    // cell, giving 10, 20 and 30.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 2; ++c) position.Tables.Items(t)->SetValue(c, r, 10.0 * (t + 1));
    }
  }
  return map;
}

TEST(MapEditorRules, DemotionAveragesWhatTheChooserSelects) {
  auto map = GearSplitMap();
  // NeedsDemotion is true for the gear split and false for a plain map, and the target for
  // position 1 is mode 1.
  EXPECT_TRUE(TMapEditorRules::NeedsDemotion(*map));
  EXPECT_FALSE(TMapEditorRules::NeedsDemotion(*BasicTunerMap({1})));
  EXPECT_EQ(TMapEditorRules::DemotionTargetMode(*map, 1), 1);

  std::vector<std::int32_t> asked;
  // The chooser is called once per position, here for both 1 and 2 even though only position 1 is
  // split. It selects every old table of the position it is asked about.
  auto selectAll = [&](std::int32_t position, std::uint8_t targetMode, const TZRMap& current) {
    asked.push_back(position);
    EXPECT_EQ(targetMode, 1);
    auto selections = std::make_unique<TDemoteTableSelectionList>();
    auto section = std::make_unique<TDemoteTableSelection>();
    section->Id = std::make_unique<TZRTableID>();
    *section->Id = {ZRKindFuel, {}, {}, ZRAxisTps, ZRAxisRpm, position, ZRModuleTuner};
    const TZRPosition& old = *current.TunerMap()->Positions.Find(position);
    for (int t = 0; t < old.Tables.Count(); ++t) {
      section->AddTable(*old.Tables.Items(t));
      section->Tables.Get(t)->Selected = true;
    }
    selections->Add(std::move(section));
    return selections;
  };
  TZRMapBuilder builder;
  // Averaging all three gear tables gives (10 + 20 + 30) / 3 = 20 in each of the six cells, while
  // position 2 keeps its cells unchanged.
  auto demoted = TMapEditorRules::DemoteMap(*map, builder, selectAll);
  ASSERT_NE(demoted, nullptr);
  EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 2}));
  EXPECT_FALSE(TMapEditorRules::NeedsDemotion(*demoted));
  const TZRPosition& first = *demoted->TunerMap()->Positions.Find(1);
  ASSERT_EQ(first.Tables.Count(), 1);
  EXPECT_EQ(Cells(*first.Tables.Items(0)), std::vector<double>(6, 20));
  EXPECT_EQ(Cells(*demoted->TunerMap()->Positions.Find(2)->Tables.Items(0)),
            Cells(*map->TunerMap()->Positions.Find(2)->Tables.Items(0)));

  // A chooser that returns null cancels the demotion: DemoteMap returns null and the source map
  // still needs demotion, so it is left as it was.
  auto cancel = [](std::int32_t, std::uint8_t, const TZRMap&) {
    return std::unique_ptr<TDemoteTableSelectionList>();
  };
  EXPECT_EQ(TMapEditorRules::DemoteMap(*map, builder, cancel), nullptr);
  EXPECT_TRUE(TMapEditorRules::NeedsDemotion(*map)) << "the original stays as it was";
}

TEST(MapEditorRules, MergingASinglePositionFileIntoTheModuleMap) {
  auto module = BasicTunerMap({1, 2});
  auto file = BasicTunerMap({1});
  // SinglePositionOfFileMap gives -1 unless the map's Source is ZRSourceFile, and then gives the
  // number of its one position.
  EXPECT_EQ(TMapEditorRules::SinglePositionOfFileMap(*file), -1) << "not read from a file";
  file->Source = ZRSourceFile;
  ASSERT_EQ(TMapEditorRules::SinglePositionOfFileMap(*file), 1);
  file->TunerMap()->Positions.Find(1)->Tables.Items(0)->SetValue(0, 0, 42);
  file->TunerMap()->Positions.Find(1)->Notes = "from file";

  TZRMapBuilder builder;
  EXPECT_TRUE(TMapEditorRules::PositionOccupied(*module, 2));
  EXPECT_FALSE(TMapEditorRules::PositionOccupied(*module, 3));
  const auto untouched = Cells(*module->TunerMap()->Positions.Find(1)->Tables.Items(0));
  // Copies position 1 of the file into position 2 of the module; position 1 must stay cell for
  // cell as it was.
  TMapEditorRules::MergeSinglePosition(*module, *file, 1, 2, builder);

  const TZRDeviceMap& tuner = *module->TunerMap();
  ASSERT_EQ(tuner.Positions.Count(), 2);
  EXPECT_EQ(tuner.Positions.Find(2)->Tables.Items(0)->GetValue(0, 0), 42);
  EXPECT_EQ(tuner.Positions.Find(2)->Notes, "from file");
  EXPECT_EQ(Cells(*tuner.Positions.Find(1)->Tables.Items(0)), untouched);
  // The totals stay those of a two-position BasicTunerMap, so position 2's old headers and axes
  // are replaced rather than added to.
  EXPECT_EQ(tuner.Headers.Count(), 4);
  EXPECT_EQ(tuner.Axes.Count(), 4);

  // Target positions run from 0 to 63, so -1 and 64 fall outside the range.
  for (std::int32_t p : {-1, 64}) EXPECT_FALSE(TMapEditorRules::IsValidTargetPosition(p));
  for (std::int32_t p : {0, 63}) EXPECT_TRUE(TMapEditorRules::IsValidTargetPosition(p));
}

TEST(MapEditorRules, SinglePositionCopyRenumbersToOne) {
  auto map = BasicTunerMap({1, 3});
  TZRMapBuilder builder;
  // Copies position 3 alone and renumbers it to 1, keeping its notes and cells. Its header's
  // position bits follow the new number.
  auto single = TMapEditorRules::SinglePositionCopy(*map, 3, builder);
  const TZRDeviceMap& tuner = *single->TunerMap();
  ASSERT_EQ(tuner.Positions.Count(), 1);
  EXPECT_EQ(tuner.Positions.Items(0)->Number, 1);
  EXPECT_EQ(tuner.Positions.Items(0)->Notes, "notes of 3");
  EXPECT_EQ(Cells(*tuner.Positions.Items(0)->Tables.Items(0)),
            Cells(*map->TunerMap()->Positions.Find(3)->Tables.Items(0)));
  EXPECT_EQ(tuner.Headers.Count(), 2);
  EXPECT_EQ(tuner.Headers.Items(0)->PositionBits(), 1);
}

// Adds to position p a fuel table of rows x columns on axes of its own.
void AddTable(TZRDeviceMap& tuner, std::int32_t p, int rows, int columns) {
  // The axes start with no values, and their count byte Image[0] is then set directly to rows and
  // columns. The table size therefore comes from these counts alone.
  TZRAxis* rpm = AddAxis(tuner, p, ZRAxisRpm, {});
  TZRAxis* tps = AddAxis(tuner, p, ZRAxisTps, {});
  rpm->Image[0] = static_cast<std::uint8_t>(rows);
  tps->Image[0] = static_cast<std::uint8_t>(columns);
  auto table = std::make_unique<TZRTableData>();
  table->SetKind(ZRKindFuel);
  table->SetColumnAxis(tps);
  table->SetRowAxis(rpm);
  // The axis count grows by two per call, so each table's address differs from the one before.
  table->Address = tuner.Axes.Count();
  table->Position = p;
  tuner.Positions.FindOrAdd(p)->Tables.Add(std::move(table));
}

TEST(MapEditorRules, MemoryLimitIsOneHundredPercent) {
  TZRMap map;
  TZRDeviceMap& tuner = *map.TunerMap();
  AddTable(tuner, 1, 96, 96);
  AddTable(tuner, 1, 96, 96);
  AddTable(tuner, 2, 74, 83);
  // 24574 is the cell total 2 × 96 × 96 + 74 × 83 = 18432 + 6142. At this size the map still fits,
  // and one more 1 × 1 table makes it too big.
  ASSERT_EQ(tuner.TableBytes(), 24574);
  EXPECT_TRUE(TMapEditorRules::FitsDeviceMemory(map));
  AddTable(tuner, 2, 1, 1);
  EXPECT_FALSE(TMapEditorRules::FitsDeviceMemory(map));
}

TEST(MapEditorRules, TransferProgressInPercent) {
  // The expected values match (first + fourth / third) / second × 100; for example, (1 + 50 / 200)
  // / 4 × 100 = 31.25. A zero second or third argument gives 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(TMapEditorRules::TransferProgress(1, 4, 200, 50), 31.25);
  EXPECT_DOUBLE_EQ(TMapEditorRules::TransferProgress(1, 0, 200, 50), 0);
  EXPECT_DOUBLE_EQ(TMapEditorRules::TransferProgress(0, 1, 0, 0), 0);
  EXPECT_DOUBLE_EQ(TMapEditorRules::TransferProgress(0, 1, 3, 3), 100);
}

}  // namespace
