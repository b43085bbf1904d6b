// The data log recorder against a simulated LFC module on the virtual HID
// bus, through the real channel manager, polling thread, driver and link.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "processtemp.h"
#include "simbus.h"

namespace {

using namespace std::chrono_literals;

const TDeviceID kLfc(KindLFC, TransportUSB, 0x0506);

class DataLogRecorderTest : public ::testing::Test {
 protected:
  DataLogRecorderTest() : bus_(vsim::SimBus::CreateTemporary()), lfc_(bus_->AddModule({})) {
    SetHIDBusFolder(bus_->Folder());
    lfc_.HoldEngine(2500, 40);
    EXPECT_TRUE(ScanUntil([&] { return devices_->IsConnected(kLfc); }));
  }
  ~DataLogRecorderTest() override {
    channels_.reset();
    devices_.reset();
    SetHIDBusFolder("");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  void Scan() {
    devices_->StartScan();
    while (devices_->Scanning()) calls_.WaitAndRun(10);
  }

  // A loaded machine may keep a module from saying hello within a scan;
  // the next scan finds it.
  bool ScanUntil(const std::function<bool()>& found) {
    for (int i = 0; i < 10; ++i) {
      Scan();
      if (found()) return true;
    }
    return false;
  }

  // Polls `condition` every millisecond for up to `limit`.
  static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Waits until the recorder has written `rows` more rows.
  static bool WaitForRows(const TDataLogRecorder& recorder, std::int64_t rows) {
    const std::int64_t until = recorder.RowCount() + rows;
    return WaitFor([&] { return recorder.RowCount() >= until; });
  }

  bool Delivering() { return channels_->IsUpdating(kLfc) && channels_->HasValue(kLfc, 28); }

  static bool RowEmpty(const TDataLogReader& log, int row) {
    for (int c = 0; c < log.ColumnCount(); ++c)
      if (!std::isnan(log.Value(row, c))) return false;
    return true;
  }

  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule& lfc_;
  TCallQueue calls_;
  std::unique_ptr<TDevManager> devices_ = std::make_unique<TDevManager>(calls_);
  std::unique_ptr<TChanManager> channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  const std::string path_ = ProcessTempPath(std::string("recorder-") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv");
};

TEST_F(DataLogRecorderTest, RowsOfTheChannelsOfTheHeader) {
  TDataLogRecorder recorder(*channels_, kLfc, {28, 197, 27});
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  EXPECT_TRUE(recorder.Recording());
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  ASSERT_TRUE(WaitForRows(recorder, 40));
  EXPECT_EQ(recorder.Stop(), DataLogOk);
  EXPECT_FALSE(recorder.Recording());
  EXPECT_EQ(channels_->DeviceOf(kLfc)->Channels.FindById(28)->SubscriberCount, 0) << "unsubscribed";

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  ASSERT_EQ(log.ColumnCount(), 3);
  EXPECT_EQ(log.Columns()[0].Name, "Engine RPM");
  EXPECT_EQ(log.Columns()[1].Name, "TPS (%)");
  EXPECT_EQ(log.Columns()[2].ChannelId, 27);
  ASSERT_EQ(log.RowCount(), recorder.RowCount());
  EXPECT_EQ(recorder.SkippedPeriods(), 0);
  const int last = log.RowCount() - 1;
  EXPECT_EQ(log.Value(last, 0), 2500.0);
  EXPECT_EQ(log.Value(last, 1), 40.0);
  EXPECT_EQ(log.Value(last, 2), 1.0);
}

// The module answers channel 28 with the number of its reads, so that each
// poll has a value of its own: consecutive rows hold consecutive polls, none
// twice and none left out, at the times the polls came, about a period
// apart.
TEST_F(DataLogRecorderTest, EachPollOfTheModuleIsOneRow) {
  lfc_.CountLive(28);
  TDataLogRecorder recorder(*channels_, kLfc, {28, 197});
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  ASSERT_TRUE(WaitForRows(recorder, 60));
  EXPECT_EQ(recorder.Stop(), DataLogOk);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  int polled = 0;
  double previous = 0.0;
  for (int row = 0; row < log.RowCount(); ++row) {
    if (row > 0) {
      EXPECT_GT(log.Time(row), log.Time(row - 1)) << "row " << row;
    }
    const double poll = log.Value(row, 0);
    if (std::isnan(poll)) continue;
    if (polled++ > 0) {
      EXPECT_EQ(poll, previous + 1.0) << "row " << row;
    }
    previous = poll;
  }
  // A poll held back past the margin on a loaded machine gets an empty row
  // before it; the polls are still each there once.
  EXPECT_GE(polled, 45);
  const double span = log.Time(log.RowCount() - 1) - log.Time(0);
  EXPECT_GT(span, 0.05 * (log.RowCount() - 1) * 0.5) << "rows follow the polls, not faster";
}

// A log slower than the polls takes the poll nearest to each period after
// the row before, each at most once (a loaded machine may poll slower than
// every 50 ms, so the polls between two rows are not counted).
TEST_F(DataLogRecorderTest, ALongerPeriodTakesEveryFewPolls) {
  lfc_.CountLive(28);
  TDataLogRecorder recorder(*channels_, kLfc, {28});
  recorder.Period = 200ms;
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  ASSERT_TRUE(WaitForRows(recorder, 8));
  EXPECT_EQ(recorder.Stop(), DataLogOk);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  for (int row = 1; row < log.RowCount(); ++row) {
    EXPECT_GE(log.Time(row) - log.Time(row - 1), 0.174) << "row " << row;
    if (!std::isnan(log.Value(row, 0)) && !std::isnan(log.Value(row - 1, 0))) {
      EXPECT_GE(log.Value(row, 0) - log.Value(row - 1, 0), 1.0) << "row " << row;
    }
  }
}

// A module that takes the requests and answers none sends no polls: rows
// with empty fields follow a period apart, and its last poll is not
// written again.
TEST_F(DataLogRecorderTest, ASilentModuleGetsEmptyRowsAPeriodApart) {
  lfc_.CountLive(28);
  TDataLogRecorder recorder(*channels_, kLfc, {28, 197});
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  ASSERT_TRUE(WaitForRows(recorder, 5));
  lfc_.SetFaults({.silent = true});
  ASSERT_TRUE(WaitFor([&] { return !channels_->IsUpdating(kLfc); }));
  ASSERT_TRUE(WaitForRows(recorder, 10));
  EXPECT_EQ(recorder.Stop(), DataLogOk);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  int row = 0;
  while (row < log.RowCount() && RowEmpty(log, row)) ++row;  // before the first poll
  for (++row; row < log.RowCount() && !RowEmpty(log, row); ++row)
    EXPECT_EQ(log.Value(row, 0), log.Value(row - 1, 0) + 1.0) << "row " << row;
  // The module's poll that finds it failing (an empty row of its own) may
  // come between them; no gap is longer than a period and its margin, give
  // or take how late a loaded machine wakes the recorder's thread.
  const int firstEmpty = row;
  int periodApart = 0;
  for (; row < log.RowCount(); ++row) {
    const double gap = log.Time(row) - log.Time(row - 1);
    EXPECT_TRUE(RowEmpty(log, row)) << "row " << row;
    EXPECT_GT(gap, 0.0) << "row " << row;
    EXPECT_LE(gap, 0.2) << "row " << row;
    if (std::abs(gap - 0.05) <= 0.0015) ++periodApart;
  }
  EXPECT_GE(log.RowCount() - firstEmpty, 10);
  EXPECT_GE(periodApart, 8);
}

// A wide-band module behind a DO5 gateway, in the LFC's vehicle, recorded
// beside the LFC: one row holds both modules' values, the AF2's columns
// named after its module and without an id, so that they are never played
// back as LFC channels. The AF2 sees the LFC's engine, held at 2500 RPM.
TEST_F(DataLogRecorderTest, ChannelsOfAnotherModuleSideBySide) {
  bus_->AddModule(vsim::WidebandGatewayConfig("lfc"));
  const auto af2 = [&]() -> TChannelDevice* {
    for (TChannelDevice* device : channels_->Devices.Hold())
      if (device->DeviceID.Kind == KindAF2) return device;
    return nullptr;
  };
  ASSERT_TRUE(ScanUntil([&] { return af2() != nullptr; }));
  const TDeviceID af2Id = af2()->DeviceID;
  TDataLogRecorder recorder(*channels_, {{kLfc, 28}, {af2Id, 8}, {kLfc, 197}, {af2Id, 5}});
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  // The sensor reads 0 while it warms up.
  ASSERT_TRUE(WaitFor([&] { return Delivering() && channels_->GetValue(af2Id, 8) > 0.0; }));
  ASSERT_TRUE(WaitForRows(recorder, 10));
  EXPECT_EQ(recorder.Stop(), DataLogOk);
  EXPECT_EQ(af2()->Channels.FindById(8)->SubscriberCount, 0) << "unsubscribed";

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  ASSERT_EQ(log.ColumnCount(), 4);
  EXPECT_EQ(log.Columns()[0].ChannelId, 28);
  EXPECT_EQ(log.Columns()[1].Name, "AF2 0 - AFR");
  EXPECT_EQ(log.Columns()[1].ChannelId, -1);
  EXPECT_EQ(log.FindColumn(std::int64_t{8}), -1);
  EXPECT_EQ(log.Columns()[2].ChannelId, 197);
  const int last = log.RowCount() - 1;
  EXPECT_EQ(log.Value(last, 0), 2500.0);
  EXPECT_EQ(log.Value(last, 2), 40.0);
  EXPECT_EQ(log.Columns()[3].Name, "AF2 0 - RPM");
  EXPECT_NEAR(log.Value(last, 3), 2500.0, 25.0);
  // A sensor past its warm-up in the exhaust of a running engine.
  EXPECT_GT(log.Value(last, 1), 9.0);
  EXPECT_LT(log.Value(last, 1), 20.0);
}

// What the module did in the last seconds before Start is in the log: the
// rows polled while watching come first, on one time axis with the rest,
// and markers set before and during the recording stand in their rows.
TEST_F(DataLogRecorderTest, ValuesPolledBeforeStartAndMarkersAreInTheLog) {
  TDataLogRecorder recorder(*channels_, kLfc, {28, 197});
  EXPECT_FALSE(recorder.AddMarker("nothing runs"));
  recorder.MarkerColumn = true;
  ASSERT_EQ(recorder.Watch(), DataLogOk) << recorder.Message();
  EXPECT_FALSE(recorder.Recording());
  lfc_.HoldEngine(1800, 20);
  ASSERT_TRUE(WaitFor([&] { return Delivering() && channels_->GetValue(kLfc, 28) == 1800.0; }));
  std::this_thread::sleep_for(300ms);  // rows of the event to keep, not a wait for a result
  ASSERT_TRUE(recorder.AddMarker("before"));
  std::this_thread::sleep_for(200ms);
  lfc_.HoldEngine(3200, 70);
  ASSERT_TRUE(WaitFor([&] { return channels_->GetValue(kLfc, 28) == 3200.0; }));
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  EXPECT_TRUE(recorder.Recording());
  ASSERT_TRUE(recorder.AddMarker("during, \"quoted\""));
  ASSERT_TRUE(WaitForRows(recorder, 10));
  EXPECT_EQ(recorder.Stop(), DataLogOk);
  EXPECT_TRUE(recorder.Watching()) << "watching goes on after the recording";
  EXPECT_EQ(channels_->DeviceOf(kLfc)->Channels.FindById(28)->SubscriberCount, 1);
  recorder.StopWatching();
  EXPECT_FALSE(recorder.Watching());
  EXPECT_EQ(channels_->DeviceOf(kLfc)->Channels.FindById(28)->SubscriberCount, 0) << "unsubscribed";

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  ASSERT_EQ(log.RowCount(), recorder.RowCount());
  EXPECT_EQ(log.Time(0), 0.0);
  int firstEvent = -1, firstAfter = -1;
  for (int row = 0; row < log.RowCount(); ++row) {
    if (firstEvent < 0 && log.Value(row, 0) == 1800.0) firstEvent = row;
    if (firstAfter < 0 && log.Value(row, 0) == 3200.0) firstAfter = row;
  }
  ASSERT_GE(firstEvent, 0) << "the rows polled before Start are in the log";
  ASSERT_GT(firstAfter, firstEvent);
  EXPECT_GE(log.Time(firstAfter) - log.Time(firstEvent), 0.45);
  ASSERT_EQ(log.Markers().size(), 2u);
  EXPECT_EQ(log.Markers()[0].Word, "before");
  EXPECT_EQ(log.Value(log.MarkerRows()[0], 0), 1800.0);
  EXPECT_NEAR(log.Markers()[0].Time, log.Time(log.MarkerRows()[0]), 0.06);
  EXPECT_EQ(log.Markers()[1].Word, "during, \"quoted\"");
  EXPECT_GE(log.MarkerRows()[1], firstAfter);
}

// Markers set just before Stop, after the last row was taken, get rows of
// their own rather than going with the stop (a silent module and a long
// period keep the thread from taking rows in between).
TEST_F(DataLogRecorderTest, AMarkerSetJustBeforeStopIsInTheLog) {
  TDataLogRecorder recorder(*channels_, kLfc, {28});
  recorder.MarkerColumn = true;
  recorder.Period = 10s;
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return recorder.RowCount() >= 1; }));
  lfc_.SetFaults({.silent = true});
  ASSERT_TRUE(recorder.AddMarker("last"));
  ASSERT_TRUE(recorder.AddMarker("and one more"));
  EXPECT_EQ(recorder.Stop(), DataLogOk) << recorder.Message();

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  ASSERT_EQ(log.Markers().size(), 2u);
  EXPECT_EQ(log.Markers()[0].Word, "last");
  EXPECT_EQ(log.Markers()[1].Word, "and one more");
  EXPECT_GT(log.MarkerRows()[0], 0);
  EXPECT_GT(log.MarkerRows()[1], log.MarkerRows()[0]);
  EXPECT_GT(log.Time(log.MarkerRows()[1]), log.Time(log.MarkerRows()[0]));
}

// A map sent while watching: the rows kept before it ran on the old map
// and are dropped, and the log's header names the new map. Another map
// sent while recording starts a new section at the next row; the same
// map again does not. The Accel Pump settings are in the header.
TEST_F(DataLogRecorderTest, AChangeOfTheModulesMapStartsASectionAndCutsTheBacklog) {
  const std::string oldMap(64, 'a'), sent(64, 'b'), again(64, 'c');
  TDataLogRecorder recorder(*channels_, kLfc, {28});
  recorder.MapHash = oldMap;
  recorder.MapSections = true;
  recorder.AccelPump = TDataLogAccelPump{125, 8, -5};
  ASSERT_EQ(recorder.Watch(), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering() && recorder.KeptRows() >= 10; }));
  recorder.MapChanged(sent);
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  EXPECT_LE(recorder.RowCount(), 2) << "no row of the old map before Start";
  ASSERT_TRUE(WaitForRows(recorder, 4));
  recorder.MapChanged(sent);
  ASSERT_TRUE(WaitForRows(recorder, 2));
  const std::int64_t before = recorder.RowCount();
  recorder.MapChanged(again);
  ASSERT_TRUE(WaitForRows(recorder, 4));
  EXPECT_EQ(recorder.Stop(), DataLogOk);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  EXPECT_EQ(log.MapHash(), sent);
  EXPECT_EQ(log.AccelPump(), (TDataLogAccelPump{125, 8, -5}));
  ASSERT_EQ(log.MapSections().size(), 2u);
  EXPECT_EQ(log.MapSections()[0].FirstRow, 0);
  EXPECT_EQ(log.MapSections()[0].Hash, sent);
  EXPECT_EQ(log.MapSections()[1].Hash, again);
  EXPECT_GE(log.MapSections()[1].FirstRow, before);
  EXPECT_LE(log.MapSections()[1].FirstRow, before + 2);
  EXPECT_EQ(log.Value(log.RowCount() - 1, 0), 2500.0) << "the channel's values are untouched by the map field";
}

// Only the last Backlog of polled rows is kept.
TEST_F(DataLogRecorderTest, TheBacklogKeepsItsSpanOnly) {
  TDataLogRecorder recorder(*channels_, kLfc, {28});
  recorder.Backlog = 250ms;
  ASSERT_EQ(recorder.Watch(), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  std::this_thread::sleep_for(1s);  // longer than the backlog, not a wait for a result
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  EXPECT_GE(recorder.RowCount(), 1);
  EXPECT_LE(recorder.RowCount(), 6) << "rows of at most 250 ms before Start";
  recorder.StopWatching();
  EXPECT_TRUE(recorder.Recording()) << "the recording outlasts the watching";
  EXPECT_EQ(recorder.Stop(), DataLogOk);
  EXPECT_EQ(channels_->DeviceOf(kLfc)->Channels.FindById(28)->SubscriberCount, 0);
}

// Channel 276 sums an output kind the default layout lacks: it has no source
// and reads 0.0 while the module answers, as the gauges show it.
TEST_F(DataLogRecorderTest, ASummaryWithoutSourceIsRecordedAsZero) {
  TDataLogRecorder recorder(*channels_, kLfc, {28, 276});
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  ASSERT_TRUE(WaitForRows(recorder, 5));
  EXPECT_EQ(recorder.Stop(), DataLogOk);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  const int last = log.RowCount() - 1;
  ASSERT_GE(last, 0);
  EXPECT_EQ(log.Value(last, 0), 2500.0);
  EXPECT_EQ(log.Value(last, 1), 0.0);
}

TEST_F(DataLogRecorderTest, UnpluggedModuleLeavesEmptyRowsAndTheRecordingGoesOn) {
  TDataLogRecorder recorder(*channels_, kLfc, {28, 197});
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  ASSERT_TRUE(WaitFor([&] { return Delivering(); }));
  ASSERT_TRUE(WaitForRows(recorder, 5));

  lfc_.Unplug();
  Scan();
  ASSERT_TRUE(WaitFor([&] { return !channels_->IsUpdating(kLfc); }));
  ASSERT_TRUE(WaitForRows(recorder, 10));

  lfc_.HoldEngine(3000, 60);
  ASSERT_TRUE(lfc_.Plug());
  ASSERT_TRUE(ScanUntil([&] { return devices_->IsConnected(kLfc); }));
  ASSERT_TRUE(WaitFor([&] { return Delivering() && channels_->GetValue(kLfc, 28) == 3000.0; }));
  ASSERT_TRUE(WaitForRows(recorder, 5));
  ASSERT_EQ(recorder.Stop(), DataLogOk);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  // Values at 2500 RPM, then at least ten empty rows, then values at 3000.
  int row = 0;
  while (row < log.RowCount() && RowEmpty(log, row)) ++row;  // before the first poll
  ASSERT_LT(row, log.RowCount());
  EXPECT_EQ(log.Value(row, 0), 2500.0);
  while (row < log.RowCount() && !RowEmpty(log, row)) ++row;
  const int firstEmpty = row;
  while (row < log.RowCount() && RowEmpty(log, row)) ++row;
  EXPECT_GE(row - firstEmpty, 10);
  ASSERT_LT(row, log.RowCount());
  for (; row < log.RowCount(); ++row) {
    EXPECT_FALSE(RowEmpty(log, row)) << "row " << row;
    EXPECT_EQ(log.Value(row, 0), 3000.0) << "row " << row;
  }
}

TEST_F(DataLogRecorderTest, WriteErrorStopsTheRecordingAndReportsIt) {
  // The file may grow to 1,000 bytes: about 60 rows of one channel.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  std::atomic<int> stopped{0};
  std::atomic<TDataLogStatus> reported{DataLogOk};
  TDataLogRecorder recorder(*channels_, kLfc, {28});
  recorder.OnStopped = [&](TDataLogStatus status, const std::string&) {
    reported = status;
    ++stopped;
  };
  ASSERT_EQ(recorder.Start(path_), DataLogOk) << recorder.Message();
  const bool ended = WaitFor([&] { return !recorder.Recording(); }, 30s);
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(ended);

  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(reported, DataLogWriteFailed);
  EXPECT_EQ(recorder.Status(), DataLogWriteFailed);
  EXPECT_EQ(recorder.Message(), "the log file cannot be written (is the disk full?): " + path_ + " (File too large)");
  EXPECT_EQ(recorder.Stop(), DataLogWriteFailed);
  EXPECT_EQ(channels_->DeviceOf(kLfc)->Channels.FindById(28)->SubscriberCount, 0);

  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << "the rows before the failure stay readable: " << log.Message();
  EXPECT_EQ(log.RowCount(), recorder.RowCount());
  EXPECT_GT(log.RowCount(), 40);
  EXPECT_LE(std::filesystem::file_size(path_), 1000u);
}

TEST_F(DataLogRecorderTest, StartFailuresLeaveNothingSubscribedOrRunning) {
  auto subscribers = [&] { return channels_->DeviceOf(kLfc)->Channels.FindById(28)->SubscriberCount; };
  struct Case {
    TDeviceID module;
    std::vector<std::uint32_t> channels;
    std::string path;
    TDataLogStatus status;
    std::string message;
  };
  const Case cases[] = {
      {TDeviceID(KindDO5, TransportUSB, 0x0502), {28}, path_, DataLogNoModule,
       "the module delivers no live values (DO5)"},
      {kLfc, {28, 224}, path_, DataLogUnknownChannel, "the module has no channel 224"},
      {kLfc, {28}, "/nonexistent-folder/log.csv", DataLogCreateFailed,
       "the log file cannot be created: /nonexistent-folder/log.csv (No such file or directory)"},
      {kLfc, {28}, "/dev/full", DataLogWriteFailed,
       "the log file cannot be written (is the disk full?): /dev/full (No space left on device)"},
  };
  for (const Case& c : cases) {
    TDataLogRecorder recorder(*channels_, c.module, c.channels);
    EXPECT_EQ(recorder.Start(c.path), c.status) << c.message;
    EXPECT_EQ(recorder.Message(), c.message);
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(subscribers(), 0) << c.message;
  }
}

}  // namespace
