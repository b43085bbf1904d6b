// The cell trace's breakpoint lookup, cell statistics over a small
// synthetic log, and the suggested fuel corrections with their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "map/build/zrcellcorrections.h"
#include "map/build/zrcellstatistics.h"
#include "map/model/zrcelllookup.h"
#include "transfertestmaps.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CellLookup, NearestBreakpointAsTheTraceMarksIt) {
  struct Case {
    std::vector<double> breakpoints;
    double value;
    int expected;
  };
  const Case cases[] = {
      {{500, 1000, 1500}, 740, 0},  {{500, 1000, 1500}, 750, 0},   // up to the midpoint
      {{500, 1000, 1500}, 760, 1},  {{500, 1000, 1500}, 5000, 2},  // beyond the last midpoint
      {{500, 1000, 1500}, -20, 0},  {{500, 1000, 1500}, 1250, 1},
      {{0, 0, 10}, 3, 1},                                          // equal neighbours: midpoint 0
      {{}, 100, -1},                {{1000}, 1000, -1},            // fewer than two breakpoints
      {{500, kNaN, 1500}, 400, -1},                                // a missing label before any decision
      {{500, 1000, kNaN}, 900, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZRLookupBreakpoint(c.breakpoints, c.value), c.expected)
        << c.breakpoints.size() << " breakpoints, value " << c.value;
  }
}

TEST(CellLookup, TableAxesGiveColumnFromTpsAndRowFromRpm) {
  auto map = testmaps::BasicTunerMap({1}, 4, 3);  // RPM 1000..2500, TPS 0, 50, 100
  const TZRTableData& table = *map->TunerMap()->Positions.Find(1)->Tables.Items(0);
  const TZRCellLookup lookup(table);
  EXPECT_EQ(lookup.Find(60.0, 1740.0), (TZRCell{1, 1}));
  EXPECT_EQ(lookup.Find(80.0, 1760.0), (TZRCell{2, 2}));
  EXPECT_EQ(lookup.RowBreakpoint(3), 2500.0);
  EXPECT_EQ(lookup.ColumnBreakpoint(1), 50.0);
}

// A fuel table of 3 RPM rows (1000, 1500, 2000) and 2 TPS columns (0, 100)
// and a log of rows placed in its cells.
class CellCorrectionsTest : public ::testing::Test {
 protected:
  CellCorrectionsTest() : map_(testmaps::BasicTunerMap({1}, 3, 2)) {
    fuel_ = map_->TunerMap()->Positions.Find(1)->Tables.Items(0);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) fuel_->SetValue(c, r, 0);
  }

  std::unique_ptr<TZRMap> map_;
  TZRTableData* fuel_ = nullptr;
};

TEST_F(CellCorrectionsTest, StatisticsCountAndAverageTheRowsOfEachCell) {
  TZRCellStatistics statistics(*fuel_);
  statistics.Add(1240, 40, 14.0);  // row 0, column 0
  statistics.Add(1000, 0, 13.0);
  statistics.Add(1260, 60, 12.0);  // row 1, column 1
  statistics.Add(kNaN, 60, 12.0);  // rows with a missing field do not count
  statistics.Add(1260, kNaN, 12.0);
  statistics.Add(1260, 60, kNaN);
  EXPECT_EQ(statistics.Count(0, 0), 2);
  EXPECT_DOUBLE_EQ(statistics.Average(0, 0), 13.5);
  EXPECT_EQ(statistics.Count(1, 1), 1);
  EXPECT_DOUBLE_EQ(statistics.Average(1, 1), 12.0);
  // 14 and 13: spread is the standard deviation around 13.5.
  EXPECT_DOUBLE_EQ(statistics.Minimum(0, 0), 13.0);
  EXPECT_DOUBLE_EQ(statistics.Maximum(0, 0), 14.0);
  EXPECT_DOUBLE_EQ(statistics.Spread(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(statistics.Spread(1, 1), 0.0);
  EXPECT_EQ(statistics.Count(1, 2), 0);
  EXPECT_TRUE(std::isnan(statistics.Average(1, 2)));
  EXPECT_TRUE(std::isnan(statistics.Minimum(1, 2)));
  EXPECT_TRUE(std::isnan(statistics.Spread(1, 2)));
  EXPECT_EQ(statistics.Count(5, 0), 0) << "outside the grid";
  EXPECT_EQ(statistics.Total(), 3);
}

TEST_F(CellCorrectionsTest, LimitedValueAimsAtTheIdealWithinTheLimits) {
  struct Case {
    const char* name;
    double trim, measured, aim, maxChange, expected;
  };
  const Case cases[] = {
      {"lean cell", 0, 14.3, 13.0, 15, 10},        // 100 × 14.3 / 13 − 100
      {"rich cell", 10, 11.7, 13.0, 15, -1},       // 110 × 0.9 − 100
      {"limited", 5, 16.9, 13.0, 15, 20},          // 36.5 wanted, 5 + 15 allowed
      {"limited rich", 20, 9.1, 13.0, 15, 5},      // −16 wanted
      {"on target", 3, 13.0, 13.0, 15, 3},
      {"rounded", 0, 13.7, 13.0, 15, 5},           // 5.38
      {"kept in the fuel range", 246, 14.0, 13.0, 15, 250},
  };
  for (const Case& c : cases) {
    const double ideal = TZRCellCorrections::IdealValue(c.trim, c.measured, c.aim);
    EXPECT_EQ(TZRCellCorrections::LimitedValue(*fuel_, c.trim, ideal, c.maxChange), c.expected) << c.name;
  }
}

TEST_F(CellCorrectionsTest, TargetTableOfThePositionGivesEachCellItsTarget) {
  TZRDeviceMap& tuner = *map_->TunerMap();
  EXPECT_EQ(TZRCellCorrections::TargetAfrTable(tuner, *fuel_), nullptr);
  // A Target AFR table over its own, coarser axes: 12.0 up to 1250 RPM, 14.0 above.
  TZRAxis* rpm = testmaps::AddAxis(tuner, 1, ZRAxisRpm, {1000, 2000});
  TZRAxis* tps = testmaps::AddAxis(tuner, 1, ZRAxisTps, {0, 100});
  auto owned = std::make_unique<TZRTableData>();
  owned->SetKind(ZRKindTargetAfr);
  owned->SetColumnAxis(tps);
  owned->SetRowAxis(rpm);
  owned->Position = 1;
  TZRTableData& target = *owned;
  tuner.Positions.Find(1)->Tables.Add(std::move(owned));
  for (int c = 0; c < 2; ++c) {
    target.SetValue(c, 0, 12.0);
    target.SetValue(c, 1, 14.0);
  }
  ASSERT_EQ(TZRCellCorrections::TargetAfrTable(tuner, *fuel_), &target);

  // Each fuel cell aims at the target table's cell nearest its breakpoints
  // (rows 0 and 1 of the fuel table at the target's 1000 RPM, row 2 at its
  // 2000); the constant only without a table.
  const double rich = target.GetValue(0, 0), lean = target.GetValue(0, 1);
  EXPECT_NEAR(rich, 12.0, 0.01);
  EXPECT_NEAR(lean, 14.0, 0.01);
  EXPECT_EQ(TZRCellCorrections::CellTargets(*fuel_, &target, 99.0),
            (std::vector<double>{rich, rich, rich, rich, lean, lean}));
  EXPECT_EQ(TZRCellCorrections::CellTargets(*fuel_, nullptr, 13.0), std::vector<double>(6, 13.0));
}

TEST_F(CellCorrectionsTest, ApplyWritesThroughTheTablesQuantisationAndRange) {
  const std::vector<TZRCellChange> changes = {
      {0, 0, 0, 7},    {1, 0, 0, 63},   // above the fuel knee cells step by 2: 63 reads 62
      {0, 1, 0, 300},  {1, 1, 0, -120},  // beyond the fuel range: kept at its ends
      {2, 0, 0, 5},    {0, 3, 0, 5},     // outside the table: skipped
  };
  EXPECT_EQ(TZRCellCorrections::Apply(*fuel_, changes), 4);
  EXPECT_EQ(testmaps::Cells(*fuel_), (std::vector<double>{7, 62, 250, -100, 0, 0}));
}

}  // namespace
