/*
 * Drives TZRMapBuilder against small device maps laid out by the testmaps helpers. The tests build
 * fuel, ignition and auto-tune tables in each mode and delete them again, copy, keep and delete
 * positions, resample tables onto changed axes, and average several tables back into fewer through
 * TDemoteTableSelection. Most tests lay out channels with SetLayout, add axes, call BuildTables,
 * then read the result back through Headers, Positions and TableCount. Header checks go through
 * the two local helpers, so expectations are stated in header order.
 */
#include <gtest/gtest.h>

#include <set>

#include "map/build/demoteselection.h"
#include "map/build/zrmapbuilder.h"
#include "transfertestmaps.h"

namespace {

using testmaps::AddAxis;
using testmaps::AddStandardAxes;
using testmaps::Cells;
using testmaps::SetLayout;

// Collects each header's channel code in header order, so comparing against a vector also checks
// the order in which the builder created the headers.
std::vector<int> HeaderCodes(const TZRDeviceMap& deviceMap) {
  std::vector<int> codes;
  for (int i = 0; i < deviceMap.Headers.Count(); ++i)
    codes.push_back(deviceMap.Headers.Items(i)->ChannelCode());
  return codes;
}

// Same walk as HeaderCodes, but for gear masks: one entry per header, in header order.
std::vector<int> GearMasks(const TZRDeviceMap& deviceMap) {
  std::vector<int> masks;
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) masks.push_back(deviceMap.Headers.Items(i)->GearMask());
  return masks;
}

// Two cylinders and four gears; channels 0 and 1 fuel for cylinders 0 and 1,
// channels 2 and 3 ignition for cylinders 0 and 1.
struct TwoCylinderFourGears : ::testing::Test {
  TZRDeviceMap deviceMap;
  TZRMapBuilder builder;
  // Adds the standard axes at position 1, the position every test of this fixture builds on.
  void SetUp() override {
    deviceMap.ModuleId = ZRModuleTuner;
    SetLayout(deviceMap, 2, 4, {0, 1, 0, 1}, {1, 1, 2, 2});
    AddStandardAxes(deviceMap, 1);
  }
};

// Each case rebuilds on the same map, so the loop also relies on a rebuild replacing the previous
// mode's fuel tables. With two cylinders and four gears: mode 1 gives two headers on one table
// covering all gears (mask 0x0F), and mode 2 gives one table per cylinder. Mode 3 gives one table
// per gear shared by both cylinders, with one gear bit per header pair. Mode 4 gives a table per
// gear and cylinder, 4 × 2 = 8.
TEST_F(TwoCylinderFourGears, FuelTablesPerMode) {
  struct Case {
    std::uint8_t mode;
    int headers;
    int tables;
    std::vector<int> gearMasks;
  };
  const std::vector<Case> cases = {
      {1, 2, 1, {0x0F, 0x0F}},
      {2, 2, 2, {0x0F, 0x0F}},
      {3, 8, 4, {1, 1, 2, 2, 4, 4, 8, 8}},
      {4, 8, 8, {1, 1, 2, 2, 4, 4, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, c.mode);
    EXPECT_EQ(deviceMap.Headers.Count(), c.headers);
    EXPECT_EQ(deviceMap.TableCount(), c.tables);
    EXPECT_EQ(GearMasks(deviceMap), c.gearMasks);
    // Only the two codes 208 and 209 appear whatever the mode, so with eight headers each code
    // repeats once per gear.
    for (int code : HeaderCodes(deviceMap)) EXPECT_TRUE(code == 208 || code == 209) << code;
    // The mode is read back from the map itself, so the build must record it alongside the tables.
    EXPECT_EQ(deviceMap.PositionMode(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps), c.mode);
    for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
      const TZRHeader& header = *deviceMap.Headers.Items(i);
      EXPECT_EQ(header.Record[0], 0xC1);
      ASSERT_NE(header.Table, nullptr);
      EXPECT_EQ(header.Table->Data()[0], 100) << "a new fuel table reads 0 %";
    }
  }
  // Mode 1: the one table serves both cylinders.
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1);
  const TZRTableData& shared = *deviceMap.Positions.Find(1)->Tables.Items(0);
  EXPECT_EQ(shared.CylinderFlag(0), 1);
  EXPECT_EQ(shared.CylinderFlag(1), 1);
}

// Ignition in mode 2 gives 2 headers and 2 tables, and fuel in mode 4 gives 8. The second fuel
// build must replace its 8 rather than add 8 more, and must leave the 2 ignition ones alone, hence
// 2 + 8.
TEST_F(TwoCylinderFourGears, BuildingTwiceReplacesTheFirstTablesAndLeavesOtherKinds) {
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindIgnition, 2);
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 4);
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 4);
  EXPECT_EQ(deviceMap.Headers.Count(), 2 + 8);
  EXPECT_EQ(deviceMap.TableCount(), 2 + 8);
  EXPECT_TRUE(deviceMap.HasTable(1, ZRKindIgnition, ZRAxisRpm, ZRAxisTps));
  // Every table keeps a distinct key after the rebuild.
  std::set<std::int32_t> keys;
  const TZRPosition& position = *deviceMap.Positions.Find(1);
  // Address serves as the table key here; a set smaller than the table count would mean a rebuilt
  // table took a key that is still held.
  for (int i = 0; i < position.Tables.Count(); ++i) keys.insert(position.Tables.Items(i)->Address);
  EXPECT_EQ(static_cast<int>(keys.size()), position.Tables.Count());
}

// Deletion matches position, row axis, column axis and kind together. A pressure column axis, or
// position 2, matches none of the mode-2 fuel tables built at position 1, so both calls leave them
// all.
TEST_F(TwoCylinderFourGears, DeleteTablesWithoutTheTpsAxisChangesNothing) {
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 2);
  builder.DeleteTables(deviceMap, 1, ZRAxisRpm, ZRAxisPressure, ZRKindFuel);
  builder.DeleteTables(deviceMap, 2, ZRAxisRpm, ZRAxisTps, ZRKindFuel);
  EXPECT_EQ(deviceMap.Headers.Count(), 2);
  EXPECT_EQ(deviceMap.TableCount(), 2);
}

TEST(MapBuilder, TwoFuelChannelsOfOneCylinderShareItsTable) {
  TZRDeviceMap deviceMap;
  // One cylinder and one gear, with both channels on cylinder 0 and kind 1. Per-cylinder mode 2
  // therefore yields one table, and both headers point to that same object.
  SetLayout(deviceMap, 1, 1, {0, 0}, {1, 1});
  AddStandardAxes(deviceMap, 1);
  TZRMapBuilder().BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 2);
  EXPECT_EQ(HeaderCodes(deviceMap), (std::vector<int>{208, 209}));
  EXPECT_EQ(deviceMap.TableCount(), 1);
  EXPECT_EQ(deviceMap.Headers.Items(0)->Table, deviceMap.Headers.Items(1)->Table);
}

TEST(MapBuilder, AutoTuneTablesPerWidebandSensor) {
  TZRDeviceMap deviceMap;
  SetLayout(deviceMap, 2, 1, {0, 1}, {1, 1});
  // Byte 4 of the wideband record holds the sensor count that the auto-tune builds read; 2 here.
  deviceMap.Wideband.Bytes[4] = 2;
  AddStandardAxes(deviceMap, 1);
  TZRMapBuilder builder;
  // Mode 1 puts both sensors' headers, codes 126 and 127, on one table; the mode-2 rebuild below
  // gives one table per sensor.
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindTrim, 1);
  EXPECT_EQ(HeaderCodes(deviceMap), (std::vector<int>{126, 127}));
  EXPECT_EQ(deviceMap.TableCount(), 1);
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindTrim, 2);
  EXPECT_EQ(deviceMap.TableCount(), 2);
  // A sensor count beyond the record's two sensors must not spill into the
  // next kind's channel codes.
  deviceMap.Wideband.Bytes[4] = 5;
  builder.BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindTargetAfr, 1);
  builder.DeleteTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindTrim);
  // Only the target AFR headers remain after the trim ones are deleted, and there are two of them
  // even with the count set to 5.
  EXPECT_EQ(HeaderCodes(deviceMap), (std::vector<int>{124, 125}));
  // Removes the target AFR tables as well, leaving the map with no headers or tables at all.
  builder.DeleteAutoTuneTables(deviceMap, 1);
  EXPECT_EQ(deviceMap.Headers.Count(), 0);
  EXPECT_EQ(deviceMap.TableCount(), 0);
}

// The basic map holds one shared fuel table at position 1, and the copy is rebuilt with a table
// per cylinder. CopyCoveringValues must fill each new table from the old table that covered it, so
// both end up equal to the original cells.
TEST(MapBuilder, AdvancingKeepsTheValuesOfTheSharedTable) {
  auto basic = testmaps::BasicTunerMap({1});
  TZRMap advanced(*basic);
  TZRMapBuilder builder;
  builder.BuildTables(*advanced.TunerMap(), 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 2);
  builder.CopyCoveringValues(advanced, *basic, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1);
  const TZRPosition& position = *advanced.TunerMap()->Positions.Find(1);
  ASSERT_EQ(position.Tables.Count(), 2);
  const auto expected = Cells(*basic->TunerMap()->Positions.Find(1)->Tables.Items(0));
  EXPECT_EQ(Cells(*position.Tables.Items(0)), expected);
  EXPECT_EQ(Cells(*position.Tables.Items(1)), expected);
}

TEST(MapBuilder, CopyPositionWithinOneMap) {
  auto map = testmaps::BasicTunerMap({3, 4});
  TZRMapBuilder builder;
  const auto original = Cells(*map->TunerMap()->Positions.Find(3)->Tables.Items(0));
  // Copies position 3 to a new position 5 in the same map. The copy needs its own headers, axes
  // and table, so the header and axis counts grow from 4 to 6, two of each per position.
  builder.CopyPositionBetweenMaps(*map, *map, 3, 5);
  builder.CopyPositionBetweenMaps(*map, *map, 4, 4);  // onto itself: nothing may be lost
  const TZRDeviceMap& tuner = *map->TunerMap();
  ASSERT_NE(tuner.Positions.Find(5), nullptr);
  ASSERT_NE(tuner.Positions.Find(4), nullptr);
  EXPECT_EQ(tuner.Positions.Find(4)->Tables.Count(), 1);
  EXPECT_EQ(tuner.Positions.Find(5)->Notes, "notes of 3");
  EXPECT_EQ(Cells(*tuner.Positions.Find(5)->Tables.Items(0)), original);
  EXPECT_EQ(Cells(*tuner.Positions.Find(3)->Tables.Items(0)), original);
  EXPECT_EQ(tuner.Headers.Count(), 6);
  EXPECT_EQ(tuner.Axes.Count(), 6);
  // Every header must point at an axis and a table of its own position, and its position bits must
  // agree, so no copied header still refers to position 3's objects.
  for (int i = 0; i < tuner.Headers.Count(); ++i) {
    const TZRHeader& header = *tuner.Headers.Items(i);
    EXPECT_EQ(header.PositionBits(), header.Position);
    EXPECT_EQ(header.ColumnAxis->Position, header.Position);
    EXPECT_EQ(header.Table->Position, header.Position);
  }
}

TEST(MapBuilder, KeepOnlyPositionAndDeletePosition) {
  auto map = testmaps::BasicTunerMap({1, 2, 3});
  TZRMapBuilder builder;
  // Three positions with two headers and two axes each shrink to position 2's two of each.
  builder.KeepOnlyPosition(*map, 2);
  const TZRDeviceMap& tuner = *map->TunerMap();
  ASSERT_EQ(tuner.Positions.Count(), 1);
  EXPECT_EQ(tuner.Positions.Items(0)->Number, 2);
  EXPECT_EQ(tuner.Headers.Count(), 2);
  EXPECT_EQ(tuner.Axes.Count(), 2);
  // Deleting the last position must also drop its headers and axes, leaving an empty map.
  builder.DeletePositionEverywhere(*map, 2);
  EXPECT_TRUE(map->IsEmpty());
  EXPECT_EQ(tuner.Headers.Count(), 0);
  EXPECT_EQ(tuner.Axes.Count(), 0);
}

// Interpolate(vU, vL, xU, xL, x) draws a line through (xL, vL) and (xU, vU) and holds the nearer
// end outside it, whichever way the breakpoints run. Traced: 1500, halfway between 1000 and 2000,
// gives 5, while 900 and 2100 hold 0 and 10. With xU 0 and xL 3000, 3500 holds 20 and -1 holds 0.
// Equal breakpoints give vL.
TEST(MapBuilder, InterpolationHoldsTheEnds) {
  struct Case {
    double vU, vL, xU, xL, x, expected;
  };
  const std::vector<Case> cases = {
      {10, 0, 2000, 1000, 1500, 5}, {10, 0, 2000, 1000, 900, 0}, {10, 0, 2000, 1000, 2100, 10},
      {0, 20, 0, 3000, 3500, 20},   {0, 20, 0, 3000, -1, 0},     {0, 20, 0, 3000, 1500, 10},
      {10, 0, 1000, 1000, 1000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TZRMapBuilder::Interpolate(c.vU, c.vL, c.xU, c.xL, c.x), c.expected) << c.x;
  }
}

// One column of values 0, 10, 20 over RPM 1000, 2000, 3000, resampled onto a
// new RPM axis.
std::vector<double> ResampledRpm(std::initializer_list<double> newBreakpoints) {
  // Builds a one-column source of three rows, copies it, then rewrites the copy's RPM axis:
  // Image[0] is set to the new breakpoint count before the new values are written.
  TZRDeviceMap source;
  SetLayout(source, 1, 1, {0}, {1});
  AddAxis(source, 1, ZRAxisRpm, {1000, 2000, 3000}, 1);
  AddAxis(source, 1, ZRAxisTps, {0}, 2);
  TZRMapBuilder builder;
  builder.BuildTables(source, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1);
  TZRTableData& table = *source.Positions.Find(1)->Tables.Items(0);
  for (int r = 0; r < 3; ++r) table.SetValue(0, r, 10 * r);

  TZRDeviceMap target(source);
  TZRAxis& rpm = *target.Axes.Find(TZRAxisList::MatchAxisId, 0, ZRAxisRpm, 0);
  rpm.Image[0] = static_cast<std::uint8_t>(newBreakpoints.size());
  int i = 0;
  for (double x : newBreakpoints) rpm.SetValue(i++, x);
  // The copy's table is pointed at the rewritten axis, and ResampleRows then fills its rows from
  // the source table by RPM.
  target.Positions.Find(1)->Tables.Items(0)->SetRowAxis(&rpm);
  builder.ResampleRows(target, source, ZRAxisRpm, 1);
  return Cells(*target.Positions.Find(1)->Tables.Items(0));
}

TEST(MapBuilder, ResampleRowsInterpolatesAndHoldsTheEnds) {
  // New breakpoints between old ones interpolate: 1500 gives 5 and 2500 gives 15. In the second
  // case 500 and 3500 lie outside 1000 to 3000 and hold 0 and 20.
  EXPECT_EQ(ResampledRpm({1000, 1500, 2000, 2500, 3000}), (std::vector<double>{0, 5, 10, 15, 20}));
  EXPECT_EQ(ResampledRpm({500, 1500, 2500, 3500}), (std::vector<double>{0, 5, 15, 20}));
}

TEST(MapBuilder, ResampleHoldsTheLastValueOfANegativePressureAxis) {
  // Past the last breakpoint the axis reads 0, which lies above a negative
  // last breakpoint: the end must still be held, not drawn towards 0.
  TZRDeviceMap source;
  SetLayout(source, 1, 1, {0}, {1});
  AddAxis(source, 1, ZRAxisRpm, {1000}, 1);
  AddAxis(source, 1, ZRAxisPressure, {-60, -40, -20}, 2);
  TZRMapBuilder builder;
  builder.BuildTables(source, 1, ZRAxisRpm, ZRAxisPressure, ZRKindFuel, 1);
  TZRTableData& table = *source.Positions.Find(1)->Tables.Items(0);
  for (int c = 0; c < 3; ++c) table.SetValue(c, 0, 10 * (c + 1));

  TZRDeviceMap target(source);
  TZRAxis& pressure = *target.Axes.Find(TZRAxisList::MatchAxisId, 0, ZRAxisPressure, 0);
  // Five new breakpoints: -70 lies below -60 and holds 10, and -50 lies halfway between -60 and
  // -40 and gives 15. -40 and -20 hit old breakpoints exactly, and -10 lies beyond -20 and holds
  // 30.
  pressure.Image[0] = 5;
  int i = 0;
  for (double x : {-70, -50, -40, -20, -10}) pressure.SetValue(i++, x);
  target.Positions.Find(1)->Tables.Items(0)->SetColumnAxis(&pressure);
  builder.ResampleColumns(target, source, ZRAxisPressure, 1);
  EXPECT_EQ(Cells(*target.Positions.Find(1)->Tables.Items(0)), (std::vector<double>{10, 15, 20, 30, 30}));
}

TEST(MapBuilder, ResampleAfterRpmStepRestoresTheShape) {
  auto map = testmaps::BasicTunerMap({1}, 5, 2);  // RPM 1000 ... 3000 in steps of 500
  TZRMap copy(*map);
  // Halving the RPM step turns the 5 rows over 1000 to 3000 into 9.
  copy.TunerMap()->SetRpmStep(1, 250);
  TZRMapBuilder().ResampleRows(*copy.TunerMap(), *map->TunerMap(), ZRAxisRpm, 1);
  const TZRTableData& table = *copy.TunerMap()->Positions.Find(1)->Tables.Items(0);
  ASSERT_EQ(table.RowCount(), 9);
  // Cells of position 1 are 10 + column + row over rows of 500 RPM: half a
  // step per new row, stored truncated.
  EXPECT_EQ(table.GetValue(0, 0), 10);
  // Row 2, at 1500 RPM, is old row 1, so column 1 reads 10 + 1 + 1 = 12. Row 8, at 3000 RPM, is
  // old row 4, giving 10 + 0 + 4 = 14.
  EXPECT_EQ(table.GetValue(1, 2), 12);
  EXPECT_EQ(table.GetValue(0, 8), 14);
}

TEST(DemoteSelection, AveragesTheSelectedTables) {
  TZRDeviceMap deviceMap;
  deviceMap.ModuleId = ZRModuleTuner;
  SetLayout(deviceMap, 2, 1, {0, 1}, {1, 1});
  AddStandardAxes(deviceMap, 1, 1, 3);
  TZRMapBuilder().BuildTables(deviceMap, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 2);
  TZRPosition& position = *deviceMap.Positions.Find(1);
  // The 61 is stored as 60 on the fuel code's 2 % steps, and the averages checked below start from
  // that 60.
  const double first[] = {10, -20, 61};
  const double second[] = {13, -25, 70};
  for (int c = 0; c < 3; ++c) {
    position.Tables.Items(0)->SetValue(c, 0, first[c]);
    position.Tables.Items(1)->SetValue(c, 0, second[c]);
  }

  // Each table added is a copy and starts unselected, which SelectedCount confirms below.
  TDemoteTableSelection section;
  section.AddTable(*position.Tables.Items(0));
  section.AddTable(*position.Tables.Items(1));
  EXPECT_EQ(section.Tables.Get(1)->Table->CylinderFlag(1), 1) << "the copy keeps its marks";
  EXPECT_EQ(section.SelectedCount(), 0);
  EXPECT_EQ(Cells(section.Average()), (std::vector<double>{0, 0, 0})) << "nothing selected: zeros";

  section.Tables.Get(0)->Selected = true;
  section.Tables.Get(1)->Selected = true;
  EXPECT_EQ(section.SelectedCount(), 2);
  // (10+13)/2+0.5 = 12 stored as 12; (-20-25)/2+0.5 = -22 stored as -22;
  // (60+70)/2+0.5 = 65.5 stored on the fuel code's 2 % steps as 64.
  EXPECT_EQ(Cells(section.Average()), (std::vector<double>{12, -22, 64}));

  section.Tables.Get(1)->Selected = false;
  // -20 + 0.5 is stored truncated toward zero on the fuel code: -20 again.
  EXPECT_EQ(Cells(section.Average()), (std::vector<double>{10, -20, 60}));
}

// Two per-cylinder tables are filled with 10 and 20 in all six cells, and the demoted copy is
// rebuilt as one shared table. ApplyDemoteSelections writes the average of the section's selected
// tables into it, 15, and the position stays in mode 1.
TEST(DemoteSelection, TheBuilderFillsEachSectionsTables) {
  auto map = testmaps::BasicTunerMap({1});
  TZRDeviceMap& tuner = *map->TunerMap();
  TZRMapBuilder builder;
  builder.BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 2);
  TZRPosition& position = *tuner.Positions.Find(1);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) {
      position.Tables.Items(0)->SetValue(c, r, 10);
      position.Tables.Items(1)->SetValue(c, r, 20);
    }
  }
  TZRMap demoted(*map);
  builder.BuildTables(*demoted.TunerMap(), 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1);

  TDemoteTableSelectionList selections;
  auto section = std::make_unique<TDemoteTableSelection>();
  // The section's Id names the kind, axes, position and module of the table that receives the
  // average.
  section->Id = std::make_unique<TZRTableID>();
  section->Id->Kind = ZRKindFuel;
  section->Id->ColumnAxisId = ZRAxisTps;
  section->Id->RowAxisId = ZRAxisRpm;
  section->Id->Position = 1;
  section->Id->ModuleId = ZRModuleTuner;
  section->AddTable(*position.Tables.Items(0));
  section->AddTable(*position.Tables.Items(1));
  section->Tables.Get(0)->Selected = true;
  section->Tables.Get(1)->Selected = true;
  selections.Add(std::move(section));
  builder.ApplyDemoteSelections(demoted, ZRAxisRpm, ZRAxisTps, ZRKindFuel, selections, 1);

  const TZRPosition& result = *demoted.TunerMap()->Positions.Find(1);
  ASSERT_EQ(result.Tables.Count(), 1);
  EXPECT_EQ(Cells(*result.Tables.Items(0)), std::vector<double>(6, 15));
  EXPECT_EQ(demoted.TunerMap()->PositionMode(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps), 1);
}

}  // namespace
