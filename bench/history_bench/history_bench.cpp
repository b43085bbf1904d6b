// The map history at 10,000 revisions of one module, in SQLite with every
// commit on the disk (the default store). Each revision changes one cell
// of the example map's fuel table against the one before, as a tuner's
// day of edits, gets and sends does. Time per iteration:
//
//   ListModule      every revision of the module, newest first
//   ListNewest/100  the newest 100, as the history window shows them
//   CellHistory     the revisions in which one fuel cell changed
//   Record          one more revision (encode, read its parent, diff, commit)
//
//   history_bench [--benchmark_...]   the store is made once in the temporary
//                                     folder (HISTORY_BENCH_STORE to choose)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "history/historystore.h"
#include "map/edit/zrmapdiff.h"
#include "mapfixtures.h"

namespace {

constexpr int kRevisions = 10'000;
const QString kSerial = QStringLiteral("BENCH0001");

TZRTableData& Fuel(const TZRMap& map) { return *map.TunerMap()->Positions.Find(1)->Tables.Items(0); }

// The i-th edit: one cell of the fuel table, walking the table.
void Edit(TZRMap& map, int i) {
  TZRTableData& fuel = Fuel(map);
  fuel.SetValue(i % fuel.ColumnCount(), (i / fuel.ColumnCount()) % fuel.RowCount(), (i % 40) - 15);
}

struct BenchStore {
  THistoryStore store;
  std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  int next = 0;

  BenchStore() {
    const char* chosen = std::getenv("HISTORY_BENCH_STORE");
    const std::filesystem::path path =
        chosen ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path() / "history_bench.sqlite";
    if (!store.Open(QString::fromStdString(path.string()))) {
      std::fprintf(stderr, "%s\n", qPrintable(store.ErrorText()));
      std::exit(1);
    }
    std::vector<THistoryRevision> kept;
    store.Revisions(kSerial, 0, kept);
    next = static_cast<int>(kept.size());
    for (int i = 0; i < next; ++i) Edit(*map, i);
    const auto start = std::chrono::steady_clock::now();
    std::optional<qint64> parent = store.Latest(kSerial);
    for (; next < kRevisions; ++next) {
      Edit(*map, next);
      parent = store.Record(*map, kSerial, historyevent::Received, parent);
      if (!parent) {
        std::fprintf(stderr, "%s\n", qPrintable(store.ErrorText()));
        std::exit(1);
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "store %s: %d revisions (%d written now in %.1f s)\n", path.c_str(), next,
                 next - static_cast<int>(kept.size()), seconds);
  }
};

BenchStore& Store() {
  static BenchStore bench;
  return bench;
}

void ListModule(benchmark::State& state) {
  BenchStore& bench = Store();
  std::vector<THistoryRevision> revisions;
  for (auto _ : state) bench.store.Revisions(kSerial, static_cast<int>(state.range(0)), revisions);
  state.counters["revisions"] = static_cast<double>(revisions.size());
}
BENCHMARK(ListModule)->Arg(0)->Name("ListModule")->Unit(benchmark::kMillisecond);
BENCHMARK(ListModule)->Arg(100)->Name("ListNewest/100")->Unit(benchmark::kMillisecond);

void CellHistory(benchmark::State& state) {
  BenchStore& bench = Store();
  const TRevisionCell cell{ZRModuleTuner, 1, TZRMapDiff::TableName(Fuel(*bench.map)), 3, 5};
  std::vector<THistoryCellEvent> events;
  for (auto _ : state) bench.store.CellHistory(cell, kSerial, events);
  state.counters["changes"] = static_cast<double>(events.size());
}
BENCHMARK(CellHistory)->Unit(benchmark::kMillisecond);

void Record(benchmark::State& state) {
  BenchStore& bench = Store();
  std::optional<qint64> parent = bench.store.Latest(kSerial);
  for (auto _ : state) {
    Edit(*bench.map, bench.next++);
    parent = bench.store.Record(*bench.map, kSerial, historyevent::Sent, parent);
    if (!parent) state.SkipWithError(qPrintable(bench.store.ErrorText()));
  }
}
BENCHMARK(Record)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
