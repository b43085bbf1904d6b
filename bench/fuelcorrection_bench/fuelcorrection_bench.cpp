// The suggestion step of the fuel corrector over a generated 10-hour log at
// 20 rows a second (720 000 rows): a slow sweep through the example map's
// fuel table with a throttle snap and a stretch of coasting every minute, and
// a noisy reading. Time per iteration = the whole step, all filters on.
//
//   fuelcorrection_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "map/build/zrfuelcorrection.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "map/model/zrtabledata.h"

namespace {

struct Log {
  std::vector<double> time, rpm, load, reading, coolant;
};

Log TenHours() {
  constexpr int kRows = 10 * 3600 * 20;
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

void SuggestTenHours(benchmark::State& state) {
  TZRMap map;
  TZRMapTransferFile file(map);
  if (file.LoadFromFile(VELTRO_EXAMPLE_MAP) != 0) {
    state.SkipWithError("cannot read the example map");
    return;
  }
  const TZRTableData* fuel = map.TunerMap()->Positions.Find(1)->Tables.Items(0);
  const Log log = TenHours();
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

}  // namespace

BENCHMARK_MAIN();
