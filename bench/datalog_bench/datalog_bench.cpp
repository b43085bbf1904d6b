// datalog_bench: what recording and log statistics cost.
//
// Recorder: one simulated LFC module, 20 channels polled at 20 polls a
// second and recorded at the same rate into a file; prints the CPU time of
// the recorder's own thread (from the kernel's per-thread scheduler
// statistics) per second of wall time, and the cost of one row.
//
// Statistics: a log of one hour at 20 rows a second (72,000 rows of 20
// channels) written, read back and reduced to cell statistics of a 16 x 10
// fuel table; prints the time of each step.
//
//   datalog_bench [--seconds N]     (default 20, the recording's length)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "channels/logging/datalogwriter.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "map/build/zrcellstatistics.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "simbus.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gauges, the cell trace and the channel watch, and the output channel.
constexpr std::uint32_t kChannels[] = {28,  27,  117, 197, 198, 120, 195, 282, 33,  40,
                                       42,  46,  47,  247, 242, 244, 246, 232, 233, 143};
// One hour at 20 rows a second: 3600 × 20.
constexpr int kHourRows = 72'000;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Names of the process's task entries under /proc/self/task, skipping the dot entries; empty when
// the folder cannot be opened.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    closedir(dir);
  }
  return ids;
}

// Nanoseconds the thread has run on a CPU (first field of its schedstat).
double CpuNanoseconds(const std::string& thread) {
  // An unreadable or missing file leaves ns at 0.
  std::ifstream in("/proc/self/task/" + thread + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns;
}

// Connects to one simulated module through the HID bus folder, records kChannels to a CSV file,
// and samples the recorder thread's CPU time over the given seconds.
int BenchRecorder(int seconds, const std::string& folder) {
  vsim::SimBus bus(folder);
  bus.AddModule({});
  SetHIDBusFolder(folder);
  TCallQueue calls;
  TDevManager devices(calls);
  TChanManager channels(&devices, LookupMatching);
  // Pumps the call queue until the scan ends, so the simulated module is connected before the
  // recorder is made.
  devices.StartScan();
  while (devices.Scanning()) calls.WaitAndRun(10);
  const auto ids = devices.ConnectedIds().Snapshot();
  if (ids.empty() || !channels.DeviceOf(ids.front())) {
    std::fprintf(stderr, "datalog_bench: the simulated module was not found\n");
    return 1;
  }
  const TDeviceID id = ids.front();
  const std::string path = folder + "/recording.csv";
  TDataLogRecorder recorder(channels, id, {std::begin(kChannels), std::end(kChannels)});
  // The recorder's thread is found as the one task that appears between this snapshot and the one
  // taken after Start; any other count means it cannot be told apart, so the run stops.
  const std::set<std::string> before = Threads();
  if (recorder.Start(path) != DataLogOk) {
    std::fprintf(stderr, "datalog_bench: %s\n", recorder.Message().c_str());
    return 1;
  }
  std::vector<std::string> started;
  for (const std::string& thread : Threads())
    if (!before.contains(thread)) started.push_back(thread);
  if (started.size() != 1) {
    std::fprintf(stderr, "datalog_bench: the recorder's thread was not found\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // polling settles

  // The schedstat counter is cumulative, so the CPU time is the difference across the sleep; rows
  // and wall time are taken over the same span, leaving out the first 500 ms.
  const double cpuBefore = CpuNanoseconds(started.front());
  const std::int64_t rowsBefore = recorder.RowCount();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = (CpuNanoseconds(started.front()) - cpuBefore) / 1e9;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const std::int64_t rows = recorder.RowCount() - rowsBefore;
  const std::int64_t skipped = recorder.SkippedPeriods();
  if (recorder.Stop() != DataLogOk) {
    std::fprintf(stderr, "datalog_bench: %s\n", recorder.Message().c_str());
    return 1;
  }
  std::printf("recorder: 1 module, %zu channels, %d s\n", std::size(kChannels), seconds);
  // Rates divide by the measured wall time, not the requested seconds, as the sleep can run long.
  std::printf("  rows per second:              %.2f (target 20, one per poll; %lld polls skipped)\n", double(rows) / wall,
              static_cast<long long>(skipped));
  std::printf("  recorder thread CPU time:     %.4f %% of one core (target below 1 %%)\n", cpu / wall * 100.0);
  // Guarded so a recording with no rows prints 0 instead of dividing by zero.
  std::printf("  per row:                      %.1f us\n", rows > 0 ? cpu / double(rows) * 1e6 : 0.0);
  std::printf("  log size:                     %.1f KiB\n", double(std::filesystem::file_size(path)) / 1024.0);
  // Clears the bus folder setting before main removes the folder.
  SetHIDBusFolder("");
  return 0;
}

// A 16 x 10 fuel table over the module's RPM and TPS breakpoints.
struct FuelTable {
  TZRAxis rpm;
  TZRAxis tps;
  TZRTableData table;

  FuelTable() {
    // Each axis image gets its breakpoint count and kind before the breakpoints are set.
    rpm.Image[0] = 16;
    rpm.Image[1] = ZRAxisRpm;
    tps.Image[0] = 10;
    tps.Image[1] = ZRAxisTps;
    const double tpsBreakpoints[] = {0, 2, 5, 10, 15, 20, 30, 50, 75, 100};
    // RPM breakpoints step by 250 for the first five (500, 750, 1000, 1250, 1500), then by 500: i
    // = 5 gives 2000 and i = 15 gives 7000.
    for (int i = 0; i < 16; ++i) rpm.SetValue(i, i < 5 ? 500 + 250 * i : 1500 + 500 * (i - 4));
    for (int i = 0; i < 10; ++i) tps.SetValue(i, tpsBreakpoints[i]);
    table.SetKind(ZRKindFuel);
    table.SetColumnAxis(&tps);
    table.SetRowAxis(&rpm);
  }
};

int BenchStatistics(const std::string& folder) {
  const std::string path = folder + "/hour.csv";
  std::vector<TDataLogColumn> columns;
  // The first and fourth columns (channels 28 and 197) are renamed; these two and channel 232, at
  // index 17, feed the statistics.
  for (const std::uint32_t id : kChannels) columns.push_back({"Channel " + std::to_string(id), id, 2});
  columns[0].Name = "Engine RPM";
  columns[3].Name = "TPS (%)";

  // The writer lives in this block, so its whole lifetime, destruction included, falls within the
  // write timing.
  auto start = Clock::now();
  {
    TDataLogWriter writer;
    if (writer.Open(path, columns) != DataLogOk) {
      std::fprintf(stderr, "datalog_bench: %s\n", writer.Message().c_str());
      return 1;
    }
    std::vector<double> values(columns.size());
    for (int row = 0; row < kHourRows; ++row) {
      // Rows are 50 ms apart, so row 71,999 is at 3599.95 s.
      const double t = row * 0.05;
      // load swings from 0 to 1 and back every 30 s; at t = 15 it is 1, giving 6500 RPM and 15 on
      // channel 232.
      const double load = (1.0 - std::cos(t / 30.0 * 2.0 * M_PI)) / 2.0;
      // Filler: a sawtooth per column, e.g. column 1 at t = 60 gives 120 mod 100 = 20; columns 0,
      // 3 and 17 are then overwritten.
      for (std::size_t c = 0; c < values.size(); ++c) values[c] = std::fmod(t * (c + 1), 100.0);
      values[0] = 1000.0 + 5500.0 * load;
      values[3] = 5.0 + 90.0 * (1.0 - std::cos(t / 7.0 * 2.0 * M_PI)) / 2.0;  // throttle apart from the RPM
      values[17] = 12.0 + 3.0 * load;
      if (writer.WriteRow(t, values) != DataLogOk) {
        std::fprintf(stderr, "datalog_bench: %s\n", writer.Message().c_str());
        return 1;
      }
    }
  }
  const double writeMs = Milliseconds(Clock::now() - start);

  start = Clock::now();
  TDataLogReader log;
  if (log.Read(path) != DataLogOk) {
    std::fprintf(stderr, "datalog_bench: %s\n", log.Message().c_str());
    return 1;
  }
  const double readMs = Milliseconds(Clock::now() - start);

  FuelTable fuel;
  // Columns are looked up by channel id, not by name.
  const int rpm = log.FindColumn(28), tps = log.FindColumn(197), afr = log.FindColumn(232);
  start = Clock::now();
  TZRCellStatistics statistics(fuel.table);
  for (int row = 0; row < log.RowCount(); ++row) statistics.Add(log.Value(row, rpm), log.Value(row, tps), log.Value(row, afr));
  const double statisticsMs = Milliseconds(Clock::now() - start);

  int visited = 0;
  for (int r = 0; r < statistics.RowCount(); ++r)
    for (int c = 0; c < statistics.ColumnCount(); ++c) visited += statistics.Count(c, r) > 0;
  std::printf("statistics: one hour, %d rows of %zu channels (%.1f MiB), 16 x 10 table\n", log.RowCount(),
              columns.size(), double(std::filesystem::file_size(path)) / (1024.0 * 1024.0));
  std::printf("  write the log:                %.1f ms\n", writeMs);
  std::printf("  read the log:                 %.1f ms\n", readMs);
  std::printf("  cell statistics:              %.1f ms (target below 200 ms; %lld rows in %d cells)\n", statisticsMs,
              statistics.Total(), visited);
  std::printf("  read and statistics:          %.1f ms\n", readMs + statisticsMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  // Only the exact form --seconds N is read; a non-number gives 0 from atoi, which is raised to 1.
  if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[2]));

  // mkdtemp rewrites the XXXXXX in place, hence a writable array.
  char folderTemplate[] = "/tmp/veltro-datalog-bench-XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    std::perror("datalog_bench: mkdtemp");
    return 1;
  }
  const std::string folder = folderTemplate;
  // The recorder runs only after the statistics succeed; both write into the one temporary folder,
  // which is removed whatever the outcome.
  int status = BenchStatistics(folder);
  if (status == 0) status = BenchRecorder(seconds, folder);
  // The error_code overload keeps a failed removal from throwing; the status is returned
  // regardless.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
