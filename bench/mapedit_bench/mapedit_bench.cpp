// The cost of editing a full table: a 96 x 48 fuel table (96 throttle
// breakpoints over 48 RPM rows), the largest the axes hold, in a map with
// the example's other tables. Time per iteration = one step.
//
//   Record   open a step, scale the table 105 %, close the step
//   Undo     undo and redo of a recorded table step (two restores)
//   MapStep  a whole-map step, as a map tool records it
//   Bulk/*   plan and apply one bulk edit over every cell
//
//   mapedit_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include "map/edit/zrbulkedit.h"
#include "map/edit/zrundohistory.h"
#include "map/model/zraxis.h"
#include "mapfixtures.h"

namespace {

constexpr TZRCellRect kAll{0, 0, 95, 47};

struct FullTable {
  std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  TZRTableData* table = nullptr;

  FullTable() {
    TZRDeviceMap& tuner = *map->TunerMap();
    TZRAxis* tps = mapfixtures::AddAxis(tuner, 2, ZRAxisTps, {});
    tps->Image[0] = 96;
    for (int i = 0; i < 96; ++i) tps->SetValue(i, std::round(i * 100.0 / 95.0 * 10.0) / 10.0);
    TZRAxis* rpm = mapfixtures::AddRpmAxis(tuner, 2, 500, 24000, 500);
    table = mapfixtures::AddTable(tuner, 2, ZRKindFuel, tps, rpm);
    mapfixtures::AddHeader(tuner, *table, 208, 0x3F);
    mapfixtures::Fill(*table, [](int c, int r) { return std::round(-20.0 + c * 0.6 + r * 0.8); });
  }
};

void Record(benchmark::State& state) {
  FullTable full;
  TZRUndoHistory history;
  double percent = 105;
  for (auto _ : state) {
    history.BeginTable("Scale", *full.map, *full.table);
    TZRBulkEdit::Apply(*full.table, TZRBulkEdit::Plan(*full.table, kAll, TZRBulkOperation::Scale, percent));
    history.End(*full.map);
    percent = 200 - percent;  // 105 %, then 95 %: every step changes the table
  }
}

void Undo(benchmark::State& state) {
  FullTable full;
  TZRUndoHistory history;
  history.BeginTable("Scale", *full.map, *full.table);
  TZRBulkEdit::Apply(*full.table, TZRBulkEdit::Plan(*full.table, kAll, TZRBulkOperation::Scale, 105));
  history.End(*full.map);
  for (auto _ : state) {
    benchmark::DoNotOptimize(history.Undo(*full.map));
    benchmark::DoNotOptimize(history.Redo(*full.map));
  }
}

void MapStep(benchmark::State& state) {
  FullTable full;
  TZRUndoHistory history;
  for (auto _ : state) history.PushMap("Tool", *full.map, *full.map);
}

void Bulk(benchmark::State& state, TZRBulkOperation operation, double operand) {
  FullTable full;
  for (auto _ : state) {
    const auto changes = TZRBulkEdit::Plan(*full.table, kAll, operation, operand);
    benchmark::DoNotOptimize(TZRBulkEdit::Apply(*full.table, changes));
  }
}

}  // namespace

BENCHMARK(Record)->Unit(benchmark::kMillisecond);
BENCHMARK(Undo)->Unit(benchmark::kMicrosecond);
BENCHMARK(MapStep)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bulk, Set, TZRBulkOperation::Set, 5.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bulk, Scale, TZRBulkOperation::Scale, 100.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bulk, InterpolateBoth, TZRBulkOperation::InterpolateBoth, 0.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bulk, Smooth, TZRBulkOperation::Smooth, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
