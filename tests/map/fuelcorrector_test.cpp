// The fuel corrector over hand-made logs: what each filter removes, the
// bilinear weights, and the inputs it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "map/build/zrfuelcorrection.h"
#include "transfertestmaps.h"

namespace {

// Columns of a log at 10 rows a second.
struct Log {
  std::vector<double> time, rpm, load, reading, coolant;

  void Add(int rows, double atRpm, double atLoad, double afr, double degrees = 85.0) {
    for (int i = 0; i < rows; ++i) {
      time.push_back(static_cast<double>(time.size()) / 10.0);
      rpm.push_back(atRpm);
      load.push_back(atLoad);
      reading.push_back(afr);
      coolant.push_back(degrees);
    }
  }
  [[nodiscard]] TZRFuelLog View() const { return {time, rpm, load, reading, coolant}; }
};

// A fuel table of RPM rows 1000, 1500, 2000 and TPS columns 0, 50, 100,
// every cell at 0 %.
class FuelCorrectorTest : public ::testing::Test {
 protected:
  FuelCorrectorTest() : map_(testmaps::BasicTunerMap({1}, 3, 3)) {
    fuel_ = map_->TunerMap()->Positions.Find(1)->Tables.Items(0);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) fuel_->SetValue(c, r, 0);
    options_.DelayCorrection = false;
    options_.SteadyWindow = 0.25;  // three rows back, clear of rounding in the row times
    options_.HoldOff = 0.95;       // nine rows after the event
    options_.Cell.MinRows = 20;
    options_.Cell.MaxChange = 15;
  }

  TZRFuelCorrection Suggest(const Log& log, const TZRTableData* target = nullptr) const {
    return TZRFuelCorrector::Suggest(*fuel_, log.View(), target, options_);
  }

  std::unique_ptr<TZRMap> map_;
  TZRTableData* fuel_ = nullptr;
  TZRFuelCorrectionOptions options_;
};

TEST_F(FuelCorrectorTest, EachFilterCountsTheRowsItRemoves) {
  using Counts = std::array<long long, ZRFilterCount>;  // range, warm-up, coasting, throttle, enrichment, steady
  struct Case {
    const char* name;
    std::function<void(Log&)> disturb;  // rows 30 to 39 of 80 steady rows at 1250 RPM, 50 %
    Counts expected;
  };
  const Case cases[] = {
      // The first three rows have no window behind them: never steady.
      {"none", [](Log& log) { log.Add(10, 1250, 50, 13.0); }, {0, 0, 0, 0, 0, 3}},
      {"sensor warming", [](Log& log) { log.Add(5, 1250, 50, 0.0), log.Add(5, 1250, 50, 30.0); }, {10, 0, 0, 0, 0, 3}},
      {"cold engine", [](Log& log) { log.Add(10, 1250, 50, 13.0, 60.0); }, {0, 10, 0, 0, 0, 3}},
      // Events at rows 30 to 32, held off through row 41.
      {"throttle opens", [](Log& log) { log.Add(10, 1250, 80, 13.0); }, {0, 0, 0, 12, 0, 3}},
      // Coasting rows 30 to 39 and held off through 48; the throttle opening
      // at rows 40 to 42 holds off through 51.
      {"coasting", [](Log& log) { log.Add(10, 1800, 0, 20.0); }, {0, 0, 19, 3, 0, 3}},
      // 200 RPM a row: rows 32 to 39 see 2000 RPM/s over their window.
      {"RPM rising fast",
       [](Log& log) {
         for (int i = 1; i <= 10; ++i) log.Add(1, 1250 + 200 * i, 50, 13.0);
       },
       {0, 0, 0, 0, 0, 11}},
  };
  for (const Case& c : cases) {
    Log log;
    log.Add(30, 1250, 50, 13.0);
    c.disturb(log);
    const double rpm = log.rpm.back(), load = log.load.back();
    log.Add(40, rpm == 1800 ? 1250 : rpm, load == 0 ? 50 : load, 13.0);
    const TZRFuelCorrection result = Suggest(log);
    EXPECT_EQ(result.Removed, c.expected) << c.name;
    long long removed = 0;
    for (long long n : c.expected) removed += n;
    EXPECT_EQ(result.Used, 80 - removed) << c.name;
  }
}

// The engine rich for a while after the throttle rolls on from 50 to 100 %
// at 10 %/s, too slowly for the throttle-change hold-off: 40 rows at
// 1500 RPM / 50 %, 50 rows of the roll-on, then 80 rows at 1500 RPM /
// 100 %, the first `richAfter` of them rich as well. Readings on target
// wobble by ±0.2 (about 1.5 %), rich ones are 10 % rich.
Log RollOn(int richAfter, double rich = 11.7) {
  Log log;
  const auto wobble = [](int i) { return i % 2 == 0 ? 0.2 : -0.2; };
  for (int i = 0; i < 40; ++i) log.Add(1, 1500, 50, 13.0 + wobble(i));
  for (int i = 1; i <= 50; ++i) log.Add(1, 1500, 50 + i, rich);
  for (int i = 0; i < 80; ++i) log.Add(1, 1500, 100, i < richAfter ? rich : 13.0 + wobble(i));
  return log;
}

double CellError(const TZRFuelCorrection& result, int column, int row) {
  for (const TZRFuelCell& cell : result.Cells)
    if (cell.Column == column && cell.Row == row) return cell.Error;
  return std::nan("");
}

TEST_F(FuelCorrectorTest, EnrichmentAfterASlowRollOnIsHeldOffForAsLongAsItLasts) {
  struct Case {
    int richAfter;   // rows of the dwell still rich
    long long held;  // the roll-on's 50, those, and the next row, whose
                     // neighbour in the compared mean still reads rich
  };
  for (const Case c : {Case{0, 51}, Case{10, 61}, Case{25, 76}}) {
    const TZRFuelCorrection result = Suggest(RollOn(c.richAfter));
    ASSERT_FALSE(result.Refused()) << result.Refusal;
    EXPECT_EQ(result.Removed[ZRFilterEnrichment], c.held) << c.richAfter;
    EXPECT_EQ(result.Removed[ZRFilterThrottle], 0) << "too slow for the throttle-change hold-off";
    EXPECT_NEAR(CellError(result, 2, 1), 0.0, 0.5) << c.richAfter << " rows rich after the roll-on";
  }
  options_.Filters[ZRFilterEnrichment] = false;
  const TZRFuelCorrection unfiltered = Suggest(RollOn(25));
  EXPECT_EQ(unfiltered.Removed[ZRFilterEnrichment], 0);
  EXPECT_LT(CellError(unfiltered, 2, 1), -3.0) << "the tail counted as steady leans the cell out";
}

// An enrichment that reaches the sensor only as the roll-on ends (the pump
// fired when the rise quickened) is found as well: the readings of the
// roll-on on target count, the rich tail of the dwell does not.
TEST_F(FuelCorrectorTest, EnrichmentThatArrivesLateInTheOpeningIsHeldOff) {
  Log log = RollOn(0, 13.0);
  for (std::size_t row = 90; row < 105; ++row) log.reading[row] = 11.7;  // the dwell's first 15 rows
  const TZRFuelCorrection result = Suggest(log);
  ASSERT_FALSE(result.Refused()) << result.Refusal;
  EXPECT_EQ(result.Removed[ZRFilterEnrichment], 17) << "the 15 rich rows and one either side, whose mean reads rich";
  EXPECT_NEAR(CellError(result, 2, 1), 0.0, 0.5);
}

// A sweep that never dwells has nothing settled to compare with: only its
// first window (0.95 s: rows 31 to 40) is held off, and the rest counts.
TEST_F(FuelCorrectorTest, ASweepWithoutADwellLosesOnlyItsFirstWindow) {
  options_.EnrichmentWindow = 0.95;
  Log log;
  log.Add(31, 1500, 0, 13.0);
  for (int i = 1; i <= 100; ++i) log.Add(1, 1500, i, 13.0);
  for (int i = 99; i >= 0; --i) log.Add(1, 1500, i, 13.0);
  EXPECT_EQ(Suggest(log).Removed[ZRFilterEnrichment], 10);
}

TEST_F(FuelCorrectorTest, ReadingsOfAnOpeningWithoutEnrichmentCount) {
  const TZRFuelCorrection result = Suggest(RollOn(0, 13.0));
  EXPECT_EQ(result.Removed[ZRFilterEnrichment], 0);
  EXPECT_NEAR(CellError(result, 2, 1), 0.0, 0.5);
}

// With the module's Accel Pump settings the pump's revolutions are held off
// after it last fired whatever the readings show: 26.25 revolutions at
// 1500 RPM take 1.05 s.
TEST_F(FuelCorrectorTest, TheModulesAccelPumpHoldsOffItsRevolutionsAfterTheTrigger) {
  Log log;
  log.Add(40, 1500, 50, 13.0);
  for (int i = 1; i <= 5; ++i) log.Add(1, 1500, 50 + 10 * i, 13.0);  // 100 %/s: the pump fires
  log.Add(60, 1500, 100, 13.0);
  options_.Filters[ZRFilterThrottle] = false;
  EXPECT_EQ(Suggest(log).Removed[ZRFilterEnrichment], 0) << "readings on target, no settings";
  options_.AccelPump = TZRFuelCorrectionOptions::TAccelPump{.TriggerRate = 50.0, .Revolutions = 26.25};
  // From the first row that rose faster than 50 %/s over 100 ms (row 40,
  // at 60 %) through 1.05 s after the last (row 44, at 4.4 s): rows 40 to 54.
  EXPECT_EQ(Suggest(log).Removed[ZRFilterEnrichment], 15);
}

TEST(FuelCorrectorWeights, BilinearWeightsOfTheFourCellsAround) {
  const std::vector<double> columns = {0, 50, 100}, rows = {1000, 1500, 2000};
  struct Case {
    double load, rpm;
    std::vector<TZRCellWeight> expected;
  };
  const Case cases[] = {
      {25, 1250, {{0, 0, 0.25}, {1, 0, 0.25}, {0, 1, 0.25}, {1, 1, 0.25}}},
      {80, 1900, {{1, 1, 0.4 * 0.2}, {2, 1, 0.6 * 0.2}, {1, 2, 0.4 * 0.8}, {2, 2, 0.6 * 0.8}}},
      {50, 1500, {{1, 1, 1.0}}},                 // on the breakpoints
      {120, 900, {{2, 0, 1.0}}},                 // beyond the ends: the edge cell
      {10, 2600, {{0, 2, 0.8}, {1, 2, 0.2}}},    // beyond the last row
  };
  for (const Case& c : cases) {
    const std::vector<TZRCellWeight> weights = ZRBilinearWeights(columns, rows, c.load, c.rpm);
    ASSERT_EQ(weights.size(), c.expected.size()) << c.load << ", " << c.rpm;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      EXPECT_EQ(weights[i].Column, c.expected[i].Column);
      EXPECT_EQ(weights[i].Row, c.expected[i].Row);
      EXPECT_NEAR(weights[i].Weight, c.expected[i].Weight, 1e-12) << c.load << ", " << c.rpm;
    }
  }
  EXPECT_TRUE(ZRBilinearWeights(columns, rows, std::nan(""), 1000).empty());
}

TEST_F(FuelCorrectorTest, ReadingsBetweenBreakpointsCountForTheCellsAroundByDistance) {
  Log log;
  log.Add(103, 1250, 75, 14.3);  // a quarter of each reading to four cells
  const TZRFuelCorrection result = Suggest(log);
  ASSERT_FALSE(result.Refused()) << result.Refusal;
  ASSERT_EQ(result.Cells.size(), 4u);
  for (const TZRFuelCell& cell : result.Cells) {
    EXPECT_NEAR(cell.Hits, 25.0, 1e-9);
    EXPECT_NEAR(cell.Error, 10.0, 1e-9);  // 14.3 / 13 − 1
    EXPECT_NEAR(cell.Spread, 0.0, 1e-6);
    EXPECT_EQ(cell.NewValue, 10.0);
  }
  EXPECT_EQ(result.Changes().size(), 4u);
}

TEST_F(FuelCorrectorTest, CellsBelowTheMinimumHitsStayAndSpreadShowsNoisyCells) {
  options_.Filters.fill(false);
  Log log;
  log.Add(40, 1500, 50, 12.0);
  log.Add(40, 1500, 50, 14.0);  // cell (1, 1): half 12, half 14 against 13
  log.Add(15, 2000, 100, 14.3);  // cell (2, 2): 15 hits
  const TZRFuelCorrection result = Suggest(log);
  ASSERT_FALSE(result.Refused()) << result.Refusal;
  ASSERT_EQ(result.Cells.size(), 2u);
  const TZRFuelCell& noisy = result.Cells[0];
  EXPECT_NEAR(noisy.Error, 0.0, 0.1);
  EXPECT_NEAR(noisy.Spread, 100.0 / 13.0, 0.1);
  const TZRFuelCell& few = result.Cells[1];
  EXPECT_LT(few.Hits, 20.0);
  EXPECT_FALSE(few.Suggested);
  EXPECT_EQ(few.NewValue, few.OldValue);
}

TEST_F(FuelCorrectorTest, ALogOfTransientsAndCoastingGivesNoSuggestion) {
  Log log;
  for (int second = 0; second < 120; ++second) {
    log.Add(5, 1800, 0, 21.0);   // coasting, fuel cut
    log.Add(5, 1500, 70, 11.0);  // throttle snapped open, enrichment
  }
  const TZRFuelCorrection result = Suggest(log);
  EXPECT_TRUE(result.Refused());
  EXPECT_NE(result.Refusal.find("no cell has 20 weighted hits"), std::string::npos) << result.Refusal;
  EXPECT_TRUE(result.Changes().empty());
  EXPECT_EQ(result.Used, 0);
}

TEST_F(FuelCorrectorTest, InputsThatLookWrongAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    double readings;
    double target;
    const char* reason;
  };
  const Case cases[] = {
      {"lambda target on AFR readings", 13.5, 0.85, "the readings look like an air/fuel ratio (median 13.50) but the target is lambda (0.85)"},
      {"AFR target on lambda readings", 0.92, 13.0, "the readings look like lambda (median 0.92) but the target is an air/fuel ratio (13.00)"},
      {"target no engine runs at", 13.5, 25.0, "the target holds 25.00 at 1000 RPM, 0.0: no engine runs at it"},
      {"most cells far off", 17.0, 13.0, "1 of 1 cells with enough hits would move by more than 15.0 %"},
  };
  for (const Case& c : cases) {
    Log log;
    log.Add(60, 1500, 50, c.readings);
    options_.Cell.TargetAfr = c.target;
    const TZRFuelCorrection result = Suggest(log);
    EXPECT_NE(result.Refusal.find(c.reason), std::string::npos) << c.name << ": " << result.Refusal;
    EXPECT_TRUE(result.Changes().empty()) << c.name;
  }
  options_.Cell.TargetAfr = 0.9;
  Log lambda;
  lambda.Add(60, 1500, 50, 0.99);
  EXPECT_EQ(Suggest(lambda).Changes(), (std::vector<TZRCellChange>{{1, 1, 0, 10}})) << "lambda against lambda";
}

// The delay falls in a straight line from 0.25 s at 1000 RPM to 0.06 s at
// 6500 RPM and stays at the ends beyond them.
TEST(SensorDelay, FallsInAStraightLineFromIdleToRedline) {
  TZRFuelCorrectionOptions options;
  options.DelayAtIdle = 0.25;
  options.DelayAtRedline = 0.06;
  options.IdleRpm = 1000;
  options.RedlineRpm = 6500;
  const struct {
    double rpm;
    double delay;
  } cases[] = {
      {1000, 0.25},
      {2100, 0.212},  // a fifth of the way: 0.25 - 0.19 / 5
      {3750, 0.155},  // half way
      {6500, 0.06},
      {500, 0.25},
      {9000, 0.06},
  };
  for (const auto& c : cases) EXPECT_NEAR(ZRSensorDelay(options, c.rpm), c.delay, 1e-9) << c.rpm;

  options.DelayCorrection = false;
  EXPECT_EQ(ZRSensorDelay(options, 3750), 0.0);
  options.DelayCorrection = true;
  options.RedlineRpm = options.IdleRpm;  // no range to spread the delay over
  EXPECT_EQ(ZRSensorDelay(options, 3750), 0.0);
}

TEST_F(FuelCorrectorTest, DelayCorrectionPlacesEachReadingAtTheRowItsExhaustCameFrom) {
  // 2 s at 2000 RPM / 100 % reading lean, then the engine sits at 1000 RPM /
  // 0 % reading rich; the sensor shows each reading 250 ms late.
  options_.DelayAtIdle = options_.DelayAtRedline = 0.25;
  options_.Filters.fill(false);
  options_.Cell.MinRows = 1;
  Log log;
  log.Add(20, 2000, 100, 15.6);
  log.Add(2, 1000, 0, 15.6);  // the lean exhaust still on its way
  log.Add(20, 1000, 0, 11.7);
  const auto error = [&](int column, int row) {
    const TZRFuelCorrection result = Suggest(log);
    for (const TZRFuelCell& cell : result.Cells)
      if (cell.Column == column && cell.Row == row) return cell.Error;
    return std::nan("");
  };
  options_.DelayCorrection = true;
  EXPECT_NEAR(error(0, 0), -10.0, 1e-6) << "the idle cell sees only its own exhaust";
  EXPECT_NEAR(error(2, 2), 20.0, 1e-6);
  options_.DelayCorrection = false;
  EXPECT_GT(error(0, 0), -8.0) << "late lean readings land in the idle cell";
}

}  // namespace
