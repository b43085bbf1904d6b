// Repaint cost of the table grid: a 96 x 48 fuel table in the main window's
// look, with the cell trace running (40 trace cells, as at 50 ms for 2 s)
// and a selection cross. Time per iteration = milliseconds per frame.
//
// A trace frame adds a trace point and lets the grid repaint what changed,
// as the cell trace timer does. A full frame repaints the whole grid panel
// (the window uncovered, the table scrolled), the worst case.
//
//   QT_QPA_PLATFORM=offscreen grid_bench
#include "components/componentstyle.h"
#include "components/stringgridpanel.h"
#include "samples.h"

#include <QApplication>
#include <QHeaderView>

#include <benchmark/benchmark.h>

namespace {

enum class Frame { Trace, Full };

void RunFrames(benchmark::State& state, Frame frame, QSize size, int colWidth, int rowHeight) {
  TStringGridPanel panel;
  StyleAsMainTable(&panel);
  FillFuelTable(panel.Grid(), 97, 49);  // 96 x 48 cells plus the axes
  panel.SetDefaultColWidth(colWidth);
  panel.SetDefaultRowHeight(rowHeight);
  TVQStringGrid* grid = panel.Grid();
  grid->SetTraceUpdateRate(50);
  grid->SetTraceDuration(2000);
  grid->SetCellTraceEnabled(true);
  grid->SetSelection(TGridRect{40, 20, 44, 23});
  panel.resize(size);
  panel.show();
  QApplication::processEvents();

  int tick = 0;
  for (auto _ : state) {
    double throttle = 0, rpm = 0;
    SampleOperatingPoint(tick++, &throttle, &rpm);
    grid->SetTraceValues(throttle, rpm);
    if (frame == Frame::Full) {
      grid->viewport()->repaint();
      grid->horizontalHeader()->viewport()->repaint();
      grid->verticalHeader()->viewport()->repaint();
    } else {
      QApplication::processEvents();
    }
  }
  state.counters["cells painted"] = static_cast<double>(
      std::min(96, (size.width() - 30) / colWidth + 1) * std::min(48, (size.height() - 30) / rowHeight + 1));
}

// A full-HD main window's table area, cells at the small row height (15)
// and the narrowest column the table grid manager gives (15 x 3.6 = 54).
const QSize kFullHd(1880, 860);
// The stress case: every one of the 4608 cells on screen at once.
const QSize kWholeTable(96 * 40 + 90, 49 * 15 + 40);

void BM_TraceFrame_FullHd(benchmark::State& state) { RunFrames(state, Frame::Trace, kFullHd, 54, 15); }
void BM_FullFrame_FullHd(benchmark::State& state) { RunFrames(state, Frame::Full, kFullHd, 54, 15); }
void BM_TraceFrame_WholeTable(benchmark::State& state) { RunFrames(state, Frame::Trace, kWholeTable, 40, 15); }
void BM_FullFrame_WholeTable(benchmark::State& state) { RunFrames(state, Frame::Full, kWholeTable, 40, 15); }

}  // namespace

BENCHMARK(BM_TraceFrame_FullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullFrame_FullHd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TraceFrame_WholeTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullFrame_WholeTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
