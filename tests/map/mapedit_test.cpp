// Bulk edits over a cell rectangle, the undo history and map differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "map/edit/zrbulkedit.h"
#include "map/edit/zrmapdiff.h"
#include "map/edit/zrundohistory.h"
#include "map/model/zraxis.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "mapfixtures.h"

namespace fs = std::filesystem;

namespace {

using Grid = std::vector<std::vector<double>>;

// Four throttle columns at unevenly spaced breakpoints over three RPM rows
// (also uneven), one position of a tuner map.
struct SmallMap {
  // Owns the map; table points into it and stays valid for as long as the map lives.
  std::unique_ptr<TZRMap> map = std::make_unique<TZRMap>();
  TZRTableData* table = nullptr;

  // values is row-major, values[r][c], and is fed through Fill's (column, row) callback. Ignition
  // tables get header code 212 and every other kind gets 208.
  explicit SmallMap(std::uint8_t kind, const Grid& values) {
    TZRDeviceMap& tuner = *map->TunerMap();
    mapfixtures::SetLayout(tuner, 4, 4, 6, {0, 1, 2, 3}, {1, 1, 1, 1});
    TZRAxis* tps = mapfixtures::AddAxis(tuner, 1, ZRAxisTps, {0, 10, 40, 100});
    TZRAxis* rpm = mapfixtures::AddAxis(tuner, 1, ZRAxisRpm, {1000, 2000, 4000});
    table = mapfixtures::AddTable(tuner, 1, kind, tps, rpm);
    mapfixtures::AddHeader(tuner, *table, kind == ZRKindIgnition ? 212 : 208, 0x3F);
    mapfixtures::Fill(*table, [&](int c, int r) { return values[r][c]; });
  }
};

// Reads the table back in the same row-major layout, so grids compare directly with kStart and the
// expected values.
Grid Values(const TZRTableData& table) {
  Grid grid(static_cast<std::size_t>(table.RowCount()),
            std::vector<double>(static_cast<std::size_t>(table.ColumnCount())));
  for (int r = 0; r < table.RowCount(); ++r)
    for (int c = 0; c < table.ColumnCount(); ++c) grid[r][c] = table.GetValue(c, r);
  return grid;
}

const Grid kStart{{0, 20, 30, 100}, {10, 20, 30, 40}, {30, 50, 60, 70}};

// rect is {left column, top row, right column, bottom row}, inclusive. result is the number of
// cells changed and how many of those were limited; a cell that keeps its value counts in neither.
struct BulkCase {
  const char* name;
  std::uint8_t kind;
  TZRBulkOperation operation;
  double operand;
  TZRCellRect rect;
  Grid expected;
  TZRBulkResult result;
};

// One case a row.
// clang-format off
const BulkCase kBulkCases[] = {
    {"set a block", ZRKindFuel, TZRBulkOperation::Set, 5, {1, 0, 2, 1},
     {{0, 5, 5, 100}, {10, 5, 5, 40}, {30, 50, 60, 70}}, {4, 0}},
    {"set to the value held changes nothing", ZRKindFuel, TZRBulkOperation::Set, 0, {0, 0, 0, 0}, kStart, {0, 0}},
    {"subtract everywhere", ZRKindFuel, TZRBulkOperation::Add, -3, {0, 0, 3, 2},
     {{-3, 17, 27, 96}, {7, 17, 27, 37}, {27, 47, 57, 66}}, {12, 0}},  // above 60 in steps of 2
    {"scale one row", ZRKindFuel, TZRBulkOperation::Scale, 150, {0, 1, 3, 1},
     {{0, 20, 30, 100}, {15, 30, 45, 60}, {30, 50, 60, 70}}, {4, 0}},
    {"a percent step moves a small value one step", ZRKindFuel, TZRBulkOperation::StepPercent, 1, {0, 1, 3, 1},
     {{0, 20, 30, 100}, {11, 21, 31, 41}, {30, 50, 60, 70}}, {4, 0}},
    {"a percent step down likewise", ZRKindFuel, TZRBulkOperation::StepPercent, -1, {0, 2, 2, 2},
     {{0, 20, 30, 100}, {10, 20, 30, 40}, {29, 49, 59, 70}}, {3, 0}},
    {"above the knee the fuel step is 2", ZRKindFuel, TZRBulkOperation::Set, 73, {0, 0, 0, 0},
     {{72, 20, 30, 100}, {10, 20, 30, 40}, {30, 50, 60, 70}}, {1, 0}},
    {"fuel limited at 250", ZRKindFuel, TZRBulkOperation::Set, 300, {3, 2, 3, 2},
     {{0, 20, 30, 100}, {10, 20, 30, 40}, {30, 50, 60, 250}}, {1, 1}},
    {"fuel limited at -100", ZRKindFuel, TZRBulkOperation::Add, -200, {0, 0, 3, 0},
     {{-100, -100, -100, -100}, {10, 20, 30, 40}, {30, 50, 60, 70}}, {4, 3}},
    {"ignition limited at -128", ZRKindIgnition, TZRBulkOperation::Add, -150, {0, 0, 1, 0},
     {{-128, -128, 30, 100}, {10, 20, 30, 40}, {30, 50, 60, 70}}, {2, 2}},
    {"horizontal by uneven breakpoints", ZRKindFuel, TZRBulkOperation::InterpolateHorizontal, 0, {0, 0, 3, 2},
     {{0, 10, 40, 100}, {10, 13, 22, 40}, {30, 34, 46, 70}}, {6, 0}},
    {"horizontal over one column keeps it", ZRKindFuel, TZRBulkOperation::InterpolateHorizontal, 0, {2, 0, 2, 2},
     kStart, {0, 0}},
    {"vertical by uneven breakpoints", ZRKindFuel, TZRBulkOperation::InterpolateVertical, 0, {1, 0, 1, 2},
     {{0, 20, 30, 100}, {10, 30, 30, 40}, {30, 50, 60, 70}}, {1, 0}},
    {"vertical over one row keeps it", ZRKindFuel, TZRBulkOperation::InterpolateVertical, 0, {0, 0, 3, 0}, kStart,
     {0, 0}},
    {"both axes from the corners", ZRKindFuel, TZRBulkOperation::InterpolateBoth, 0, {0, 0, 3, 2},
     {{0, 10, 40, 100}, {10, 18, 42, 90}, {30, 34, 46, 70}}, {7, 0}},
    {"both axes over one row is horizontal", ZRKindFuel, TZRBulkOperation::InterpolateBoth, 0, {0, 2, 3, 2},
     {{0, 20, 30, 100}, {10, 20, 30, 40}, {30, 34, 46, 70}}, {2, 0}},
    {"smooth inside the selection", ZRKindFuel, TZRBulkOperation::Smooth, 0, {0, 1, 2, 2},
     {{0, 20, 30, 100}, {28, 33, 40, 40}, {28, 33, 40, 70}}, {6, 0}},
    {"smooth over one row", ZRKindFuel, TZRBulkOperation::Smooth, 0, {0, 0, 3, 0},
     {{10, 17, 50, 64}, {10, 20, 30, 40}, {30, 50, 60, 70}}, {4, 0}},
    {"a selection beyond the table is cut", ZRKindFuel, TZRBulkOperation::Set, 1, {3, 2, 9, 9},
     {{0, 20, 30, 100}, {10, 20, 30, 40}, {30, 50, 60, 1}}, {1, 0}},
};
// clang-format on

TEST(BulkEdit, Cases) {
  // Each case starts from a fresh table filled with kStart, so no case sees another's edits.
  // Traced for smoothing row 0 alone: each cell averages with its neighbours inside the selection.
  // 0 and 20 give 10, 20, 30 and 100 give 50, and 30 and 100 give 65, stored as 64 on the steps of
  // 2 above 60.
  for (const BulkCase& c : kBulkCases) {
    SCOPED_TRACE(c.name);
    SmallMap small(c.kind, kStart);
    // Interpolating both axes fills the inside from the corners. At throttle 10 the top edge reads
    // 10 and the bottom edge 34, and 2000 RPM lies a third of the way from 1000 to 4000, so the
    // cell becomes 10 + 24 / 3 = 18.
    const std::vector<TZRCellChange> plan = TZRBulkEdit::Plan(*small.table, c.rect, c.operation, c.operand);
    // In the -200 case, 0, 20 and 30 would fall below -100 and are limited, while 100 reaches -100
    // exactly. So 4 cells change and 3 are limited.
    EXPECT_EQ(TZRBulkEdit::Apply(*small.table, plan), c.result);
    EXPECT_EQ(Values(*small.table), c.expected);
  }
}

// Target AFR is refused although its table is built the same way, so editability follows the
// table's kind.
TEST(BulkEdit, OnlyFuelAndIgnitionAreEditable) {
  SmallMap fuel(ZRKindFuel, kStart), ignition(ZRKindIgnition, kStart), afr(ZRKindTargetAfr, kStart);
  EXPECT_TRUE(TZRBulkEdit::Editable(*fuel.table));
  EXPECT_TRUE(TZRBulkEdit::Editable(*ignition.table));
  EXPECT_FALSE(TZRBulkEdit::Editable(*afr.table));
}

TEST(BulkEdit, ATableWithDecimalsIsLimitedByWhatItHolds) {
  SmallMap afr(ZRKindTargetAfr, Grid(3, std::vector<double>(4, 14.7)));
  // Each change lists column, row, held value and new value. 25.5 fits, but 30 is limited to the
  // same stored value, so one of the three is limited; setting 0 stores a value below 0.1.
  const std::vector<TZRCellChange> changes{{0, 0, 14.7, 0}, {1, 0, 14.7, 25.5}, {2, 0, 14.7, 30}};
  EXPECT_EQ(TZRBulkEdit::Apply(*afr.table, changes), (TZRBulkResult{3, 1}));
  EXPECT_EQ(afr.table->GetValue(2, 0), afr.table->GetValue(1, 0));
  EXPECT_LT(afr.table->GetValue(0, 0), 0.1);
}

TEST(BulkEdit, PlanningChangesNothingAndApplyingKeepsOtherCellsBytes) {
  SmallMap small(ZRKindFuel, kStart);
  // Compares raw bytes, so even a change that rounds back to the same value would show.
  const std::vector<std::uint8_t> before(small.table->Data().begin(), small.table->Data().end());
  const auto plan = TZRBulkEdit::Plan(*small.table, {0, 0, 0, 0}, TZRBulkOperation::Set, 200);
  EXPECT_EQ(std::vector<std::uint8_t>(small.table->Data().begin(), small.table->Data().end()), before);
  TZRBulkEdit::Apply(*small.table, plan);
  // The limits are probed in the first cell: every other byte stays.
  const auto after = small.table->Data();
  EXPECT_NE(after[0], before[0]);
  EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin() + 1));
}

// A NaN field in a pasted block stands for an empty field and leaves its cell as it was.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// block is {left column, top row, rows of values}, placed onto the table. Only cells inside area
// take part. Values outside area or beyond the table are skipped without counting as refused;
// refused counts results a cell cannot hold.
struct PasteCase {
  const char* name;
  TZRPasteOperation operation;
  TZRCellBlock block;
  TZRCellRect area;
  Grid expected;
  int refused;
};

// clang-format off
const PasteCase kPasteCases[] = {
    {"add; an empty field keeps its cell", TZRPasteOperation::Add, {1, 0, {{5, kNone}, {-5, 1}}}, {0, 0, 3, 2},
     {{0, 25, 30, 100}, {10, 15, 31, 40}, {30, 50, 60, 70}}, 0},
    {"factor inside the area only", TZRPasteOperation::MultiplyFactor, {0, 1, {{1.5, 1.5, 1.5, 1.5, 1.5}, {2}}},
     {0, 1, 3, 1}, {{0, 20, 30, 100}, {15, 30, 45, 60}, {30, 50, 60, 70}}, 0},
    {"percent beyond the cell's range is refused", TZRPasteOperation::MultiplyPercent, {3, 1, {{200}, {400}}},
     {0, 0, 3, 2}, {{0, 20, 30, 100}, {10, 20, 30, 80}, {30, 50, 60, 70}}, 1},
    {"rounded to the table's step", TZRPasteOperation::Add, {0, 0, {{2.4, 2.6}}}, {0, 0, 3, 2},
     {{2, 23, 30, 100}, {10, 20, 30, 40}, {30, 50, 60, 70}}, 0},
};
// clang-format on

TEST(PasteSpecial, Cases) {
  // Traced for the percent case: 40 at 200 % gives 80, which fits, but 70 at 400 % gives 280,
  // above fuel's limit of 250, so that cell is refused and keeps 70. In the rounding case 0 + 2.4
  // gives 2 and 20 + 2.6 gives 23.
  for (const PasteCase& c : kPasteCases) {
    SCOPED_TRACE(c.name);
    SmallMap small(ZRKindFuel, kStart);
    const TZRPastePlan plan = TZRBulkEdit::PlanPaste(*small.table, c.block, c.area, c.operation);
    EXPECT_EQ(plan.Refused, c.refused);
    TZRBulkEdit::Apply(*small.table, plan.Changes);
    EXPECT_EQ(Values(*small.table), c.expected);
  }
}

TEST(PasteByBreakpoints, CellsGoWhereTheirBreakpointsAreAndTheRestIsRefused) {
  SmallMap small(ZRKindFuel, kStart);
  // Throttle 10.04 is the breakpoint 10 at the axis's one decimal; 55 % and
  // 3000 RPM are not in the table.
  const TZRAxisBlock block{{10.04, 100, 55}, {4000, 1000, 3000}, {{1, 2, 3}, {4, 5, kNone}, {7, 8, 9}}};
  // Columns land by throttle (10.04 on 10, 100 on 100) and rows by RPM (4000 on row 2, 1000 on row
  // 0). The three values of the 3000 row plus the 3 at 55 % make 4 refused, while the empty field
  // at 55 % is not counted.
  const TZRPastePlan plan = TZRBulkEdit::PlaceByBreakpoints(*small.table, block);
  EXPECT_EQ(plan.Refused, 4);
  TZRBulkEdit::Apply(*small.table, plan.Changes);
  EXPECT_EQ(Values(*small.table), (Grid{{0, 4, 30, 5}, {10, 20, 30, 40}, {30, 1, 60, 2}}));
}

// Undo history ----------------------------------------------------------------------

class UndoHistory : public ::testing::Test {
 protected:
  // One folder per case: ctest runs the cases side by side.
  fs::path dir_ = fs::path(::testing::TempDir()) /
                  (std::string("mapedit_undo_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The folder is created before each case and removed after it, so no case's files outlast it.
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  // Saves through the map file writer and returns the file's bytes, so map states are compared as
  // whole files.
  std::string SavedBytes(TZRMap& map, const std::string& name) {
    const fs::path path = dir_ / name;
    EXPECT_EQ(TZRMapTransferFile(map).SaveToFile(path.string()), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(UndoHistory, EachKindOfStepUndoesToTheSavedFileAndRedoes) {
  const auto map = mapfixtures::MakeExampleMap();
  TZRTableData* fuel = map->TunerMap()->Positions.Find(1)->Tables.Items(0);
  const std::string original = SavedBytes(*map, "original.lvm");
  TZRUndoHistory history;

  // Each edit runs between a Begin call and End, and End closes the step that is undone below.
  ASSERT_TRUE(history.BeginTable("Scale 105 %", *map, *fuel));
  TZRBulkEdit::Apply(*fuel, TZRBulkEdit::Plan(*fuel, {0, 0, 9, 22}, TZRBulkOperation::Scale, 105));
  history.End(*map);
  ASSERT_TRUE(history.BeginNotes("Notes", *map, ZRModuleTuner, 1));
  map->TunerMap()->Positions.Find(1)->Notes = "richer";
  history.End(*map);
  const std::string edited = SavedBytes(*map, "edited.lvm");
  ASSERT_NE(edited, original);

  // Undo runs newest first, and each call returns the scope it restored: first the notes step,
  // then the table step, whose Place finds the same fuel table in the map.
  EXPECT_EQ(history.UndoCaption(), "Notes");
  auto restored = history.Undo(*map);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->Kind, TZRUndoHistory::Scope::Notes);
  EXPECT_EQ(history.UndoCaption(), "Scale 105 %");
  restored = history.Undo(*map);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->Place.Find(*map), fuel);
  // After both undos the saved file matches the original byte for byte.
  EXPECT_EQ(SavedBytes(*map, "undone.lvm"), original);
  EXPECT_FALSE(history.CanUndo());

  EXPECT_EQ(history.RedoCaption(), "Scale 105 %");
  ASSERT_TRUE(history.Redo(*map));
  ASSERT_TRUE(history.Redo(*map));
  EXPECT_EQ(SavedBytes(*map, "redone.lvm"), edited);
}

TEST_F(UndoHistory, MapStepHandsBackTheMapAsItWas) {
  const auto map = mapfixtures::MakeExampleMap();
  const std::string original = SavedBytes(*map, "original.lvm");
  TZRMap reshaped(*map);
  reshaped.TunerMap()->SetRpmStep(1, 250);
  TZRUndoHistory history;
  // A map-wide change is recorded whole, as the map before it and the map after it.
  history.PushMap("Resolution", *map, reshaped);

  // Undo is handed the current map and returns the earlier one in restored->Map; the test copies
  // it before saving.
  const auto restored = history.Undo(reshaped);
  ASSERT_TRUE(restored && restored->Map);
  TZRMap shown(*restored->Map);
  EXPECT_EQ(SavedBytes(shown, "undone.lvm"), original);
  const auto redone = history.Redo(shown);
  ASSERT_TRUE(redone && redone->Map);
  EXPECT_EQ(redone->Map->TunerMap()->RpmStep(1), 250);
}

TEST_F(UndoHistory, StepsThatChangeNothingAreDroppedAndANewStepEndsRedo) {
  SmallMap small(ZRKindFuel, kStart);
  TZRUndoHistory history;
  history.BeginTable("Set", *small.map, *small.table);
  EXPECT_TRUE(history.CanUndo());  // open: the keystrokes of an edit join it
  EXPECT_TRUE(history.IsOpenFor(*small.map, *small.table));
  // Ending a step in which nothing changed drops the step, so nothing is left to undo.
  history.End(*small.map);
  EXPECT_FALSE(history.CanUndo());

  history.BeginTable("Set", *small.map, *small.table);
  small.table->SetValue(0, 0, 1);
  history.End(*small.map);
  ASSERT_TRUE(history.Undo(*small.map));
  EXPECT_TRUE(history.CanRedo());
  // A new step after an undo discards the redo list, which is why only this step remains to undo.
  history.BeginTable("Add", *small.map, *small.table);
  small.table->SetValue(1, 0, 1);
  history.End(*small.map);
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.UndoCount(), 1u);
}

TEST_F(UndoHistory, KeepsAtMostMaxSteps) {
  SmallMap small(ZRKindFuel, kStart);
  TZRUndoHistory history;
  // Runs MaxSteps + 1 times, alternating 1 and 2 so each step changes the cell and none is dropped
  // as empty. The oldest step is then discarded to hold the count at MaxSteps.
  for (std::size_t i = 0; i <= TZRUndoHistory::MaxSteps; ++i) {
    history.BeginTable("Set", *small.map, *small.table);
    small.table->SetValue(0, 0, static_cast<double>(i % 2 == 0 ? 1 : 2));
    history.End(*small.map);
  }
  EXPECT_EQ(history.UndoCount(), TZRUndoHistory::MaxSteps);
}

TEST(UndoHistoryPlaces, ATableNotInTheMapOpensNoStep) {
  SmallMap small(ZRKindFuel, kStart), other(ZRKindFuel, kStart);
  TZRUndoHistory history;
  // A table from another map, and a position the map lacks, both refuse to open a step.
  EXPECT_FALSE(history.BeginTable("Set", *small.map, *other.table));
  EXPECT_FALSE(history.BeginNotes("Notes", *small.map, ZRModuleTuner, 7));
  EXPECT_FALSE(history.CanUndo());
}

// Map differences -------------------------------------------------------------------

TEST(MapDiff, EqualMapsAndOneChangedCell) {
  const auto map = mapfixtures::MakeExampleMap();
  TZRMap other(*map);
  // A copy of a map compares equal to it.
  EXPECT_TRUE(TZRMapDiff::Compare(*map, other).Equal());

  TZRTableData* fuel = other.TunerMap()->Positions.Find(1)->Tables.Items(0);
  fuel->SetValue(3, 5, fuel->GetValue(3, 5) + 4);
  const TZRMapDiff diff = TZRMapDiff::Compare(*map, other);
  ASSERT_EQ(diff.Tables.size(), 1u);
  EXPECT_TRUE(diff.Positions.empty());
  EXPECT_EQ(diff.Tables[0].Name, "Fuel (Cylinder 1,2,3,4)");
  EXPECT_EQ(diff.Tables[0].Presence, TZRPresence::Both);
  ASSERT_EQ(diff.Tables[0].Cells.size(), 1u);
  const TZRCellDifference& cell = diff.Tables[0].Cells[0];
  EXPECT_EQ(cell.Column, 3);
  EXPECT_EQ(cell.Row, 5);
  EXPECT_EQ(cell.OtherValue - cell.Value, 4);
  // Counterpart finds the table in the other map that matches a table of the first, here the
  // edited fuel table.
  EXPECT_EQ(TZRMapDiff::Counterpart(*map, *map->TunerMap()->Positions.Find(1)->Tables.Items(0), other), fuel);
}

TEST(MapDiff, MissingPositionsTablesAndNotes) {
  const auto map = mapfixtures::MakeExampleMap();
  TZRMap other(*map);
  other.TunerMap()->Positions.Find(1)->Notes = "changed";
  TZRDeviceMap& tuner = *map->TunerMap();
  TZRAxis* tps = mapfixtures::AddAxis(tuner, 2, ZRAxisTps, {0, 100});
  TZRAxis* rpm = mapfixtures::AddRpmAxis(tuner, 2, 1000, 2000, 500);
  mapfixtures::AddTable(tuner, 2, ZRKindFuel, tps, rpm);
  // map gains a position 2 holding a fuel table, plus an ignition table at position 1; other
  // differs from the original only in its notes.
  mapfixtures::AddTable(tuner, 1, ZRKindIgnition, tuner.Axes.Items(0), tuner.Axes.Items(1));

  const TZRMapDiff diff = TZRMapDiff::Compare(*map, other);
  ASSERT_EQ(diff.Positions.size(), 2u);
  EXPECT_EQ(diff.Positions[0].Presence, TZRPresence::Both);  // the notes
  EXPECT_EQ(diff.Positions[1].Position, 2);
  EXPECT_EQ(diff.Positions[1].Presence, TZRPresence::OnlyThis);
  // Only the ignition table is listed: position 2's fuel table does not appear under Tables, since
  // its whole position is already listed under Positions.
  ASSERT_EQ(diff.Tables.size(), 1u);
  EXPECT_EQ(diff.Tables[0].Presence, TZRPresence::OnlyThis);
  EXPECT_EQ(diff.Tables[0].Name.rfind("Ignition", 0), 0u);

  // Swapping the arguments turns OnlyThis into OnlyOther.
  const TZRMapDiff reverse = TZRMapDiff::Compare(other, *map);
  ASSERT_EQ(reverse.Positions.size(), 2u);
  EXPECT_EQ(reverse.Positions[1].Presence, TZRPresence::OnlyOther);
  ASSERT_EQ(reverse.Tables.size(), 1u);
  EXPECT_EQ(reverse.Tables[0].Presence, TZRPresence::OnlyOther);
}

TEST(MapDiff, TablesCorrespondByIdentityNotOrderAndShapeIsCompared) {
  SmallMap a(ZRKindFuel, kStart), b(ZRKindFuel, kStart);
  // b gets an ignition table first, then its fuel table moves behind it.
  TZRDeviceMap& tuner = *b.map->TunerMap();
  TZRTableData* ignition =
      mapfixtures::AddTable(tuner, 1, ZRKindIgnition, tuner.Axes.Items(0), tuner.Axes.Items(1));
  TZRTableDataList& tables = tuner.Positions.Find(1)->Tables;
  // Delete hands back the removed fuel table and Add appends it, so b's order becomes ignition,
  // fuel while a's stays fuel, ignition.
  tables.Add(tables.Delete(0));
  ASSERT_EQ(tables.Items(0), ignition);
  mapfixtures::AddTable(*a.map->TunerMap(), 1, ZRKindIgnition, a.map->TunerMap()->Axes.Items(0),
                        a.map->TunerMap()->Axes.Items(1));
  EXPECT_TRUE(TZRMapDiff::Compare(*a.map, *b.map).Equal());

  // Both tables use axis 0, so changing one of its breakpoints makes both differ by axes while
  // every cell value still matches.
  tuner.Axes.Items(0)->SetValue(1, 20);
  const TZRMapDiff diff = TZRMapDiff::Compare(*a.map, *b.map);
  ASSERT_EQ(diff.Tables.size(), 2u);
  EXPECT_TRUE(diff.Tables[0].AxesDiffer);
  EXPECT_TRUE(diff.Tables[0].Cells.empty());
}

}  // namespace
