// The cost of editing a full table as the user sees it: a 96 x 48 fuel
// table in the table grid, through the table grid manager and its model,
// heat map on, in a full-HD table area. Time per iteration = one step,
// the grid's repaint of what changed included.
//
//   Type    one typed value stored through the model (as each keystroke
//           stores it) and the grid repainted
//   Paste   a whole 96 x 48 table pasted over the table from the clipboard
//           and the grid repainted
//
//   QT_QPA_PLATFORM=offscreen mapedit_grid_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QStringList>
#include <QTreeWidget>

#include <cmath>
#include <memory>

#include "components/stringgridpanel.h"
#include "map/model/zraxis.h"
#include "mapfixtures.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

constexpr int kColumns = 96;
constexpr int kRows = 48;

// The table grid showing a full table of a map, as in the main window.
struct FullGrid {
  TMapDocument document;
  QTreeWidget tree;
  TStringGridPanel panel;
  TMapTreeViewManager treeManager{&tree, document};
  TZRStringGridManager gridManager{&panel, document};

  FullGrid() {
    std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
    TZRDeviceMap& tuner = *map->TunerMap();
    TZRAxis* tps = mapfixtures::AddAxis(tuner, 2, ZRAxisTps, {});
    tps->Image[0] = kColumns;
    for (int i = 0; i < kColumns; ++i) tps->SetValue(i, std::round(i * 100.0 / 95.0 * 10.0) / 10.0);
    TZRAxis* rpm = mapfixtures::AddRpmAxis(tuner, 2, 500, 24000, 500);
    TZRTableData* table = mapfixtures::AddTable(tuner, 2, ZRKindFuel, tps, rpm);
    mapfixtures::AddHeader(tuner, *table, 208, 0x3F);
    mapfixtures::Fill(*table, [](int c, int r) { return std::round(-20.0 + c * 0.6 + r * 0.8); });
    document.OpenMap(std::move(map), {});
    document.ShowTable(table);
    gridManager.Model()->SetHeatMap(true);
    panel.SetDefaultRowHeight(15);
    panel.resize(1880, 860);
    panel.show();
    panel.activateWindow();
    QApplication::setActiveWindow(&panel);
    panel.Grid()->setFocus();
    QApplication::processEvents();
  }
};

// The whole table as a spreadsheet's copy gives it, every value `offset`
// from the table's own.
QString WholeTable(int offset) {
  QStringList lines;
  for (int r = 0; r < kRows; ++r) {
    QStringList fields;
    for (int c = 0; c < kColumns; ++c) fields << QString::number(std::lround(-20.0 + c * 0.6 + r * 0.8) + offset);
    lines << fields.join(QLatin1Char('\t'));
  }
  return lines.join(QStringLiteral("\r\n"));
}

void Type(benchmark::State& state) {
  FullGrid full;
  TZRTableModel* model = full.gridManager.Model();
  int step = 0;
  for (auto _ : state) {
    const int column = (step * 7) % 40, row = (step * 3) % 30;  // cells on screen
    model->setData(model->index(row, column), QString::number(step % 50), Qt::EditRole);
    QApplication::processEvents();
    ++step;
  }
}

void Paste(benchmark::State& state) {
  FullGrid full;
  const QString texts[] = {WholeTable(1), WholeTable(-1)};
  full.panel.Grid()->SetSelection(TGridRect{1, 1, 1, 1});
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QApplication::clipboard()->setText(texts[step++ % 2]);
    state.ResumeTiming();
    full.gridManager.PasteCells();
    QApplication::processEvents();
  }
  state.counters["cells"] = kColumns * kRows;
}

}  // namespace

BENCHMARK(Type)->Unit(benchmark::kMillisecond);
BENCHMARK(Paste)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
