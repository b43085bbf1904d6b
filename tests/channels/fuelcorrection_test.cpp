// Logging, statistics and suggested corrections brought back to the module:
// a simulated DO5 output module whose engine needs more fuel than its map
// gives, logged at a few operating points through its wide-band channel
// ("AF2 - AFR 0"), corrected and sent back round after round.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "map/build/zrcellcorrections.h"
#include "map/build/zrcellstatistics.h"
#include "map/transfer/zrmapmanager.h"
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

  // Holds the engine at each point until the log has `rows` rows there.
  void RecordPoints(int rows) {
    TDataLogRecorder recorder(*channels_, kDo5, {kRpm, kTps, kAfr, kPosition});
    ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
    for (const OperatingPoint& point : kPoints) {
      do5_->HoldEngine(point.rpm, point.tps);
      ASSERT_TRUE(WaitFor([&] {
        return channels_->IsUpdating(kDo5) && channels_->GetValue(kDo5, kRpm) == point.rpm &&
               channels_->GetValue(kDo5, kTps) == point.tps;
      }));
      const std::int64_t until = recorder.RowCount() + rows;
      ASSERT_TRUE(WaitFor([&] { return recorder.RowCount() >= until; }));
    }
    ASSERT_EQ(recorder.Stop(), DataLogOk) << recorder.Message();
  }

  // The measured air/fuel ratio per cell of `fuel`, from the last log.
  TZRCellStatistics Statistics(const TZRTableData& fuel) {
    TDataLogReader log;
    EXPECT_EQ(log.Read(path_), DataLogOk) << log.Message();
    const int rpm = log.FindColumn(kRpm), tps = log.FindColumn(kTps), afr = log.FindColumn(kAfr);
    TZRCellStatistics statistics(fuel);
    for (int row = 0; row < log.RowCount(); ++row)
      statistics.Add(log.Value(row, rpm), log.Value(row, tps), log.Value(row, afr));
    return statistics;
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

  // The largest deviation from the target, in percent, over the points' cells.
  static double WorstDeviation(const TZRCellStatistics& statistics) {
    double worst = 0.0;
    for (const OperatingPoint& point : kPoints) {
      const TZRCell cell = statistics.Lookup().Find(point.tps, point.rpm);
      EXPECT_GE(statistics.Count(cell.Column, cell.Row), 20) << point.rpm << " RPM";
      worst = std::max(worst, std::abs(statistics.Average(cell.Column, cell.Row) / kTargetAfr - 1.0) * 100.0);
    }
    return worst;
  }

  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule* do5_ = nullptr;
  TCallQueue calls_;
  std::unique_ptr<TDevManager> devices_ = std::make_unique<TDevManager>(calls_);
  std::unique_ptr<TChanManager> channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  const std::string path_ = ::testing::TempDir() + "fuelcorrection.csv";
};

TEST_F(FuelCorrectionTest, ThreeRoundsOfLogCorrectAndSendBringTheVisitedCellsToTheTarget) {
  ASSERT_TRUE(ScanUntilConnected());
  TZRMapManager maps;
  TZRMap map;
  ASSERT_EQ(maps.ReceiveMap(map, *devices_, kDo5), 0);
  channels_->Subscribe(kDo5, kPosition);
  ASSERT_TRUE(WaitFor([&] { return channels_->IsUpdating(kDo5) && channels_->HasValue(kDo5, kPosition); }));
  TZRTableData* fuel = ActiveFuelTable(map);
  ASSERT_NE(fuel, nullptr);
  ASSERT_EQ(TZRCellCorrections::TargetAfrTable(*map.PrimaryMap(), *fuel), nullptr) << "the target is a constant";

  // Each round may move a cell by 10 %; the engine wants up to 20 % more.
  const TZRCorrectionOptions options{.MinRows = 20, .MaxChange = 10, .TargetAfr = kTargetAfr};
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(RecordPoints(22));
    const TZRCellStatistics statistics = Statistics(*fuel);
    const std::vector<TZRCellChange> changes = TZRCellCorrections::Suggest(*fuel, statistics, nullptr, options);
    if (round == 1) {
      EXPECT_GT(WorstDeviation(statistics), 10.0) << "the map starts off the target";
      EXPECT_EQ(changes.size(), std::size(kPoints));
    }
    for (const TZRCellChange& change : changes) EXPECT_LE(std::abs(change.NewValue - change.OldValue), 10.0);
    TZRCellCorrections::Apply(*fuel, changes);
    ASSERT_EQ(maps.SendMap(map, *devices_, kDo5), 0);
  }

  ASSERT_NO_FATAL_FAILURE(RecordPoints(22));
  EXPECT_LT(WorstDeviation(Statistics(*fuel)), 2.0);
  channels_->Unsubscribe(kDo5, kPosition);
}

}  // namespace
