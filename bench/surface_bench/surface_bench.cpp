// surface_bench: how long the table's 3-D view takes to show an edit of a
// 96 x 48 fuel table (4608 points), as the grid's edits reach it.
//
// 1. One cell typed: the model's change moves its point, and the next
//    frame is drawn (rendered to an image, which waits for the drawing to
//    end). Printed: the point's update alone, and update plus frame.
// 0. A frame with nothing changed: the drawing alone, for comparison.
// 2. Every cell changed at once (a bulk edit, an undo): the whole surface is
//    rebuilt, then drawn.
//
// It needs OpenGL: on a desktop, or under Xvfb with Mesa's software
// renderer. Printed figures only; nothing is asserted.
//
//   DISPLAY=:99 LIBGL_ALWAYS_SOFTWARE=1 surface_bench [--edits N]   (default 200)
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QtDataVisualization/Q3DSurface>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "components/stringgridpanel.h"
#include "mapfixtures.h"
#include "map/model/zrcellchange.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/tablesurfacedock.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

using namespace mapfixtures;

namespace {

constexpr int kColumns = 96;
constexpr int kRows = 48;

std::unique_ptr<TZRMap> LargeMap() {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  SetLayout(tuner, 2, 2, 0, {0, 1, 0, 0}, {1, 1, 0, 0});
  TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {});
  tps->Image[0] = kColumns;
  for (int i = 0; i < kColumns; ++i) tps->SetValue(i, i * 100.0 / (kColumns - 1));
  TZRAxis* rpm = AddRpmAxis(tuner, 1, 500, 500 + 250 * (kRows - 1), 250);
  TZRTableData* fuel = AddTable(tuner, 1, ZRKindFuel, tps, rpm);
  AddHeader(tuner, *fuel, 208);
  Fill(*fuel, [](int c, int r) { return (c * 7 + r * 3) % 40 - 10; });
  return map;
}

struct TFigures {
  std::vector<double> ms;
  void Print(const char* what) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    const std::size_t n = ms.size();
    std::printf("  %-28s mean %6.2f ms, median %6.2f ms, 95th percentile %6.2f ms, max %6.2f ms\n", what,
                sum / double(n), ms[n / 2], ms[n * 95 / 100], ms.back());
  }
};

double Elapsed(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int edits = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--edits") == 0) edits = std::max(1, std::atoi(argv[i + 1]));
  if (!TTableSurfaceDock::OpenGLAvailable()) {
    std::fprintf(stderr,
                 "surface_bench: no OpenGL here; run it on a desktop or under Xvfb "
                 "with LIBGL_ALWAYS_SOFTWARE=1\n");
    return 1;
  }

  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* treeView = new QTreeWidget(&window);
  auto* panel = new TStringGridPanel(&window);
  layout->addWidget(treeView);
  layout->addWidget(panel, 1);
  TMapDocument document;
  TMapTreeViewManager tree(treeView, document);
  TZRStringGridManager grid(panel, document);
  TTableSurfaceDock dock(document, &grid);
  document.OpenMap(LargeMap(), {});
  document.ShowTable(document.Map()->TunerMap()->Positions.Find(1)->Tables.Items(0));
  window.resize(900, 600);
  window.show();
  dock.resize(560, 480);
  dock.show();
  Q3DSurface* graph = dock.Graph();
  if (graph == nullptr || !QTest::qWaitForWindowExposed(graph)) {
    std::fprintf(stderr, "surface_bench: the surface did not show\n");
    return 1;
  }
  graph->renderToImage(0);

  TFigures still;
  for (int i = 0; i < std::max(1, edits / 10); ++i) {
    QElapsedTimer timer;
    timer.start();
    const QImage frame = graph->renderToImage(0);
    still.ms.push_back(Elapsed(timer));
  }
  TZRTableModel* model = grid.Model();
  TFigures update, edited;
  for (int i = 0; i < edits; ++i) {
    const int column = (i * 37) % kColumns, row = (i * 11) % kRows;
    QElapsedTimer timer;
    timer.start();
    model->SetValue(column, row, model->Value(column, row) + (i % 2 ? -5 : 5));
    update.ms.push_back(Elapsed(timer));
    const QImage frame = graph->renderToImage(0);
    edited.ms.push_back(Elapsed(timer));
  }
  TFigures bulk;
  TZRTableData* table = grid.Table();
  for (int i = 0; i < std::max(1, edits / 10); ++i) {
    std::vector<TZRCellChange> fill;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) fill.push_back({c, r, table->GetValue(c, r), double((c * 7 + r * 3 + i) % 40 - 10)});
    QElapsedTimer timer;
    timer.start();
    document.ApplyChanges(QStringLiteral("Fill"), *table, fill);
    const QImage frame = graph->renderToImage(0);
    bulk.ms.push_back(Elapsed(timer));
  }

  std::printf("Table surface, %d x %d fuel table, graph %d x %d, renderer %s\n", kColumns, kRows,
              graph->width(), graph->height(),
              qPrintable(QString::fromLatin1(qgetenv("LIBGL_ALWAYS_SOFTWARE")) == "1"
                             ? QStringLiteral("Mesa software")
                             : QStringLiteral("the system's OpenGL")));
  still.Print("a frame, nothing changed:");
  update.Print("one cell, point moved:");
  edited.Print("one cell, point + frame:");
  bulk.Print("every cell, rebuilt + frame:");
  std::printf("  (target: an edit shown within 16 ms)\n");
  return 0;
}
