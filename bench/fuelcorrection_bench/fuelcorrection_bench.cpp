// The suggestion step of the fuel corrector over a generated 10-hour log at
// 20 rows a second (720 000 rows): a slow sweep through the example map's
// fuel table with a throttle snap and a stretch of coasting every minute, and
// a noisy reading. Time per iteration = the whole step, all filters on.
//
// LiveUpdateOneHour: one refresh of the live corrections dock at the end of
// a one-hour recording (72 000 rows of 8 channels, as the recorder hands
// them over): the copy of the rows so far and the corrections from them.
// Goal: under 100 ms.
//
//   fuelcorrection_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "channels/logging/datalogformat.h"
#include "logmaps/livelogrows.h"
#include "logmaps/logfuelsuggestion.h"
#include "map/build/zrfuelcorrection.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "map/model/zrtabledata.h"

namespace {

struct Log {
  std::vector<double> time, rpm, load, reading, coolant;
};

Log Drive(int hours) {
  const int kRows = hours * 3600 * 20;
  Log log;
  for (auto* column : {&log.time, &log.rpm, &log.load, &log.reading, &log.coolant}) column->reserve(kRows);
  std::mt19937 random(27);
  std::normal_distribution<double> noise(1.0, 0.02);
  for (int i = 0; i < kRows; ++i) {
    const double t = i / 20.0, minute = std::fmod(t, 60.0);
    const double sweep = (1.0 - std::cos(2.0 * std::numbers::pi * t / 45.0)) / 2.0;
    double rpm = 1000.0 + 11000.0 * sweep, load = 5.0 + 90.0 * sweep, afr = 13.0;
    if (minute > 50.0 && minute < 52.0) load = 100.0, afr = 11.0;  // throttle snap
    if (minute > 55.0) load = 0.0, afr = 21.0;                      // coasting
    log.time.push_back(t);
    log.rpm.push_back(rpm);
    log.load.push_back(load);
    log.reading.push_back(t < 20.0 ? 0.0 : afr * noise(random));
    log.coolant.push_back(std::min(90.0, 20.0 + t));
  }
  return log;
}

// The example map's fuel table of position 1; null (the benchmark skipped)
// when the map cannot be read.
const TZRTableData* ExampleFuelTable(TZRMap& map, benchmark::State& state) {
  TZRMapTransferFile file(map);
  if (file.LoadFromFile(VELTRO_EXAMPLE_MAP) == 0) return map.TunerMap()->Positions.Find(1)->Tables.Items(0);
  state.SkipWithError("cannot read the example map");
  return nullptr;
}

void SuggestTenHours(benchmark::State& state) {
  TZRMap map;
  const TZRTableData* fuel = ExampleFuelTable(map, state);
  if (fuel == nullptr) return;
  const Log log = Drive(10);
  const TZRFuelLog view{log.time, log.rpm, log.load, log.reading, log.coolant};
  const TZRFuelCorrectionOptions options;
  TZRFuelCorrection result;
  for (auto _ : state) {
    result = TZRFuelCorrector::Suggest(*fuel, view, nullptr, options);
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(result.Rows);
  state.counters["used"] = static_cast<double>(result.Used);
  state.counters["cells"] = static_cast<double>(result.Cells.size());
}
BENCHMARK(SuggestTenHours)->Unit(benchmark::kMillisecond)->Iterations(3);

void LiveUpdateOneHour(benchmark::State& state) {
  TZRMap map;
  const TZRTableData* fuel = ExampleFuelTable(map, state);
  if (fuel == nullptr) return;
  // The recorder's columns: the three the corrections read, coolant and
  // four others a recording holds.
  const std::vector<TDataLogColumn> columns{{"Engine RPM", 28, 0},     {"TPS (%)", 197, 1},
                                            {"AF2 - AFR 0", 224, 2},   {"Engine Temp", 113, 1},
                                            {"Map Position", 27, 0},   {"Pulse Width", 277, 3},
                                            {"Battery", 195, 2},       {"TPS Rate Of Change (%)", 198, 1}};
  TLiveLogRows rows(columns, TDataLogAccelPump{125, 8, 10}, std::string(64, 'a'));
  const Log log = Drive(1);
  for (std::size_t i = 0; i < log.time.size(); ++i) {
    const double values[] = {log.rpm[i], log.load[i], log.reading[i], log.coolant[i], 1, 4.5, 13.8, 0};
    rows.Add(log.time[i], values);
  }
  logmaps::TLogFuelSuggestion result;
  for (auto _ : state) {
    const TLogRowsInMemory copy = rows.Copy();
    result = logmaps::SuggestFromLog(copy, *fuel, nullptr, {});
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(result.Correction.Rows);
  state.counters["used"] = static_cast<double>(result.Correction.Used);
}
BENCHMARK(LiveUpdateOneHour)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
