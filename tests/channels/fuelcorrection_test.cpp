// Logging and fuel corrections brought back to the module: a simulated DO5
// output module whose fuel table is off by up to 15 % from what its engine
// needs, driven through a few operating points with throttle snaps and
// coasting between them, or rolling the throttle on slowly from one to the
// next while the module's accelerator pump adds fuel, logged through its
// wide-band channel ("AF2 - AFR 0"), corrected and sent back round after
// round.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/drivers/records.h"
#include "device/link/hidbackend.h"
#include "logmaps/logfuelsuggestion.h"
#include "map/build/zrcellcorrections.h"
#include "map/build/zrfuelcorrection.h"
#include "map/transfer/zrmapmanager.h"
#include "processtemp.h"
#include "engine.h"
#include "simbus.h"

namespace {

using namespace std::chrono_literals;

const TDeviceID kDo5(KindDO5, TransportUSB, 0x0502);
constexpr std::uint32_t kRpm = 28;
constexpr std::uint32_t kTps = 197;
constexpr std::uint32_t kPosition = 27;
constexpr std::uint32_t kAfr = 224;  // "AF2 - AFR 0"
constexpr double kTargetAfr = 13.0;

struct OperatingPoint {
  double rpm;
  double tps;
};
// Breakpoints of the module's built-in fuel table, so the module's own
// lookup and the trace's pick the same cell.
constexpr OperatingPoint kPoints[] = {{2000, 20}, {3500, 50}, {5000, 75}};
// The roll-on drive's dwells, each reached from the one before by rolling
// the throttle on at 10 % a second.
constexpr OperatingPoint kRollOnPoints[] = {{2000, 20}, {2500, 30}, {3000, 50}, {3500, 75}};

// How a round's drive goes.
enum class Drive { Snaps, RollOns };

class FuelCorrectionTest : public ::testing::Test {
 protected:
  FuelCorrectionTest() : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    vsim::ModuleConfig config;
    config.name = "do5";
    config.kind = vsim::kKindDo5;
    do5_ = &bus_->AddModule(config);
  }
  ~FuelCorrectionTest() override {
    channels_.reset();
    devices_.reset();
    SetHIDBusFolder("");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  bool ScanUntilConnected() {
    for (int i = 0; i < 10 && !devices_->IsConnected(kDo5); ++i) {
      devices_->StartScan();
      while (devices_->Scanning()) calls_.WaitAndRun(10);
    }
    return devices_->IsConnected(kDo5);
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Holds the engine until the log has `rows` more rows, counted from when
  // the live values show the new operating point: on a loaded machine the
  // polls lag, and rows of the point not yet seen would be filtered out.
  void HoldFor(TDataLogRecorder& recorder, vsim::SimModule& module, double rpm, double tps, int rows) {
    module.HoldEngine(rpm, tps);
    ASSERT_TRUE(WaitFor([&] {
      return std::abs(channels_->GetValue(kDo5, kRpm) - rpm) < 0.01 * rpm &&
             std::abs(channels_->GetValue(kDo5, kTps) - tps) < 1.0;
    }));
    const std::int64_t until = recorder.RowCount() + rows;
    ASSERT_TRUE(WaitFor([&] { return recorder.RowCount() >= until; }));
  }

  // Coasts from 3000 RPM with the throttle closed, then snaps the throttle
  // open to each point and holds it there.
  void RecordDrive() {
    TDataLogRecorder recorder(*channels_, kDo5, {kRpm, kTps, kAfr, kPosition});
    ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
    for (const OperatingPoint& point : kPoints) {
      ASSERT_NO_FATAL_FAILURE(HoldFor(recorder, *do5_, 3000, 0, 15));
      ASSERT_NO_FATAL_FAILURE(HoldFor(recorder, *do5_, point.rpm, point.tps, 90));
    }
    ASSERT_EQ(recorder.Stop(), DataLogOk) << recorder.Message();
  }

  // Rolls the throttle on from `from` to `to` in steps of 1 %, each held
  // for two rows (10 % a second), the RPM following.
  void RollOn(TDataLogRecorder& recorder, OperatingPoint from, OperatingPoint to) {
    const int steps = static_cast<int>(to.tps - from.tps);
    for (int step = 1; step <= steps; ++step) {
      const double share = static_cast<double>(step) / steps;
      do5_->HoldEngine(from.rpm + (to.rpm - from.rpm) * share, from.tps + step);
      const std::int64_t until = recorder.RowCount() + 2;
      ASSERT_TRUE(WaitFor([&] { return recorder.RowCount() >= until; }));
    }
  }

  // From the first dwell, rolls on to each next one and dwells there; the
  // log carries the module's Accel Pump settings, as the window's do.
  void RecordRollOns() {
    TDataLogRecorder recorder(*channels_, kDo5, {kRpm, kTps, kAfr, kPosition});
    recorder.AccelPump = TDataLogAccelPump{pump_.Trigger, pump_.Revs, pump_.Adjustment};
    ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
    ASSERT_NO_FATAL_FAILURE(HoldFor(recorder, *do5_, kRollOnPoints[0].rpm, kRollOnPoints[0].tps, 90));
    for (std::size_t i = 1; i < std::size(kRollOnPoints); ++i) {
      ASSERT_NO_FATAL_FAILURE(RollOn(recorder, kRollOnPoints[i - 1], kRollOnPoints[i]));
      ASSERT_NO_FATAL_FAILURE(HoldFor(recorder, *do5_, kRollOnPoints[i].rpm, kRollOnPoints[i].tps, 90));
    }
    ASSERT_EQ(recorder.Stop(), DataLogOk) << recorder.Message();
  }

  // The module's pump fires on a rise of `trigger` tenths of a percent in
  // 100 ms and adds `adjustment` percent of fuel for `revolutions`.
  void SetPump(std::int16_t trigger, std::uint16_t revolutions, std::int8_t adjustment) {
    TZR5* driver = devices_->DriverFor(kDo5);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(blocks::ReadRecord(*driver, pump_), 0);
    pump_.Trigger = trigger;
    pump_.Revs = revolutions;
    pump_.Adjustment = adjustment;
    ASSERT_EQ(blocks::WriteRecord(*driver, pump_), 0);
  }

  // The corrections from the last log, as the window and veltroctl make them.
  TZRFuelCorrection Suggest(const TZRTableData& fuel, const TZRFuelCorrectionOptions& options) {
    TDataLogReader log;
    EXPECT_EQ(log.Read(path_), DataLogOk) << log.Message();
    logmaps::TLogFuelRequest request;
    request.Options = options;
    const logmaps::TLogFuelSuggestion suggestion = logmaps::SuggestFromLog(log, fuel, nullptr, request);
    EXPECT_TRUE(suggestion.Ran()) << suggestion.Problem.English();
    return suggestion.Correction;
  }

  // The fuel table of the position the module runs on.
  TZRTableData* ActiveFuelTable(TZRMap& map) {
    const auto position = static_cast<std::int32_t>(channels_->GetValue(kDo5, kPosition));
    TZRPosition* found = map.PrimaryMap()->Positions.Find(position);
    if (found == nullptr) return nullptr;
    for (TZRTableData* table : found->Tables.Hold())
      if (table->Kind() == ZRKindFuel) return table;
    return nullptr;
  }

  // The trim at which the engine burns at the target at the cell's breakpoints.
  static double NeededTrim(const TZRTableData& fuel, int column, int row) {
    vsim::EngineState state;
    state.rpm = fuel.RowAxis()->GetValue(row);
    state.throttle = fuel.ColumnAxis()->GetValue(column);
    return 100.0 * vsim::WidebandAfr(state, 0.0) / kTargetAfr - 100.0;
  }

  // The fuel the cell gives against what it needs, in percent.
  static double Deviation(const TZRTableData& fuel, int column, int row) {
    return ((100.0 + fuel.GetValue(column, row)) / (100.0 + NeededTrim(fuel, column, row)) - 1.0) * 100.0;
  }

  // Three rounds of record, suggest, apply and send from a fuel table off
  // by up to 15 %; returns the largest deviation over the cells that had
  // at least 50 weighted hits in the last round. `deviations` gets, per
  // round, each such cell's deviation after the round.
  double ThreeRounds(const std::array<bool, ZRFilterCount>& filters, Drive drive = Drive::Snaps,
                     std::vector<std::map<std::pair<int, int>, double>>* deviations = nullptr) {
    TZRMapManager maps;
    TZRMap map;
    EXPECT_EQ(maps.ReceiveMap(map, *devices_, kDo5), 0);
    TZRTableData* fuel = ActiveFuelTable(map);
    if (fuel == nullptr) {
      ADD_FAILURE() << "no fuel table";
      return 100.0;
    }
    constexpr double kOff[] = {15.0, -12.0, 9.0, -15.0, 6.0, -3.0, 13.0};
    for (int row = 0, n = 0; row < fuel->RowCount(); ++row)
      for (int column = 0; column < fuel->ColumnCount(); ++column, ++n) {
        const double off = kOff[static_cast<std::size_t>(n) % std::size(kOff)];
        fuel->SetValue(column, row, (100.0 + NeededTrim(*fuel, column, row)) * (1.0 + off / 100.0) - 100.0);
      }
    EXPECT_EQ(maps.SendMap(map, *devices_, kDo5), 0);

    TZRFuelCorrectionOptions options;
    options.Cell = {.MinRows = 50, .MaxChange = 20, .TargetAfr = kTargetAfr};
    options.Filters = filters;
    const std::size_t points = drive == Drive::Snaps ? std::size(kPoints) : std::size(kRollOnPoints);
    TZRFuelCorrection result;
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (drive == Drive::Snaps) {
        RecordDrive();
      } else {
        RecordRollOns();
      }
      result = Suggest(*fuel, options);
      EXPECT_FALSE(result.Refused()) << result.Refusal;
      TZRCellCorrections::Apply(*fuel, result.Changes());
      EXPECT_EQ(maps.SendMap(map, *devices_, kDo5), 0);
      if (deviations == nullptr) continue;
      deviations->emplace_back();
      for (const TZRFuelCell& cell : result.Cells)
        if (cell.Hits >= 50.0) deviations->back()[{cell.Column, cell.Row}] = Deviation(*fuel, cell.Column, cell.Row);
    }
    double worst = 0.0;
    int cells = 0;
    for (const TZRFuelCell& cell : result.Cells) {
      if (cell.Hits < 50.0) continue;
      ++cells;
      worst = std::max(worst, std::abs(Deviation(*fuel, cell.Column, cell.Row)));
    }
    EXPECT_EQ(cells, static_cast<int>(points));
    return worst;
  }

  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule* do5_ = nullptr;
  TCallQueue calls_;
  std::unique_ptr<TDevManager> devices_ = std::make_unique<TDevManager>(calls_);
  std::unique_ptr<TChanManager> channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  blocks::AccelPumpBlock pump_;
  const std::string path_ = ProcessTempPath("fuelcorrection.csv");
};

TEST_F(FuelCorrectionTest, ThreeRoundsOfLogCorrectAndSendBringTheVisitedCellsToWhatTheEngineNeeds) {
  ASSERT_TRUE(ScanUntilConnected());
  // A strong pump on every snap: 20 % more fuel for 30 revolutions.
  ASSERT_NO_FATAL_FAILURE(SetPump(100, 30, 20));
  channels_->Subscribe(kDo5, kPosition);
  ASSERT_TRUE(WaitFor([&] { return channels_->IsUpdating(kDo5) && channels_->HasValue(kDo5, kPosition); }));

  std::array<bool, ZRFilterCount> all, none;
  all.fill(true);
  none.fill(false);
  const double filtered = ThreeRounds(all);
  const double unfiltered = ThreeRounds(none);
  std::printf("worst cell after three rounds: %.2f %% with the filters, %.2f %% without\n", filtered, unfiltered);
  EXPECT_LT(filtered, 2.0);
  EXPECT_GT(unfiltered, filtered);
  channels_->Unsubscribe(kDo5, kPosition);
}

// Roll-ons slow enough for the throttle-change hold-off but not for the
// module's pump: the rich tail after each roll-on is held off (from the
// log's Accel Pump settings and from the readings), so each dwell's cell
// comes to what the engine needs round after round without going past it.
// Without the enrichment filter the tail leans the cells out.
TEST_F(FuelCorrectionTest, RollOnsWithTheAccelPumpComeToTargetWithoutOvershoot) {
  ASSERT_TRUE(ScanUntilConnected());
  // Fires on a rise of 0.5 % in 100 ms (5 % a second), so on every roll-on
  // step, and adds 10 % of fuel for 40 revolutions.
  ASSERT_NO_FATAL_FAILURE(SetPump(5, 40, 10));
  channels_->Subscribe(kDo5, kPosition);
  ASSERT_TRUE(WaitFor([&] { return channels_->IsUpdating(kDo5) && channels_->HasValue(kDo5, kPosition); }));

  std::array<bool, ZRFilterCount> all, noEnrichment;
  all.fill(true);
  noEnrichment.fill(true);
  noEnrichment[ZRFilterEnrichment] = false;
  std::vector<std::map<std::pair<int, int>, double>> rounds;
  const double filtered = ThreeRounds(all, Drive::RollOns, &rounds);
  const double unfiltered = ThreeRounds(noEnrichment, Drive::RollOns);
  std::printf("roll-on cells after three rounds: worst %.2f %% with the enrichment filter, %.2f %% without\n",
              filtered, unfiltered);
  EXPECT_LT(filtered, 2.0);
  EXPECT_GT(unfiltered, filtered);
  // No overshoot: a cell rich of what it needs stays so (or within noise)
  // and the other way round, round after round.
  ASSERT_EQ(rounds.size(), 3u);
  for (std::size_t round = 1; round < rounds.size(); ++round) {
    for (const auto& [cell, after] : rounds[round]) {
      const auto before = rounds[round - 1].find(cell);
      if (before == rounds[round - 1].end()) continue;
      EXPECT_TRUE(after * before->second >= 0.0 || std::abs(after) < 1.0)
          << "cell " << cell.first << "," << cell.second << " went from " << before->second << " % to " << after
          << " % in round " << round + 1;
    }
  }
  channels_->Unsubscribe(kDo5, kPosition);
}

}  // namespace
