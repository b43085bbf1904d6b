// datalogui_bench: a one-hour data log (72,000 rows at 20 a second: map
// position, RPM, throttle and a wide-band AFR) over the example map's fuel
// table in the workspace:
//
// 1. opening it for playback (reading the whole file);
// 2. the statistics and suggestions window's refresh after an option
//    changed (statistics of every row, the fuel corrector over every row,
//    the list, the overlay);
// 3. the grid repainted with the statistics and with the weighted hits'
//    heat map shown, against the values.
//
// Printed figures only; nothing is asserted.
//
//   QT_QPA_PLATFORM=offscreen datalogui_bench
#include "channels/logging/datalogwriter.h"
#include "components/componentstyle.h"
#include "components/stringgridpanel.h"
#include "map/model/zrmap.h"
#include "map/transfer/zrmapmanager.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QDoubleSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRows = 72'000;

void WriteHourLog(const QString& path) {
  TDataLogWriter writer;
  writer.Open(path.toStdString(), {{"Map", 27, 0}, {"Engine RPM", 28, 0}, {"TPS (%)", 197, 0}, {"AF2 - AFR 0", 224, 2}});
  for (int row = 0; row < kRows; ++row) {
    const double t = row * 0.05;
    const double rpm = std::round(1200.0 + 5500.0 * std::fmod(t, 15.0) / 15.0);
    const double tps = std::round(50.0 + 45.0 * std::sin(t / 11.0));
    const double values[] = {1.0, rpm, tps, 13.0 + 0.8 * std::sin(rpm / 900.0 + tps / 30.0)};
    writer.WriteRow(t, values);
  }
  writer.Close();
}

// Median and largest of `runs` timings of `step`, in ms.
void Time(const char* what, int runs, const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    step();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  %-58s median %8.2f ms, max %8.2f ms (%d runs)\n", what, ms[ms.size() / 2], ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("hour.csv"));
  WriteHourLog(path);

  TZRMap map;
  if (TZRMapManager().LoadFile(map, VELTRO_EXAMPLE_MAP) != 0) {
    std::fprintf(stderr, "datalogui_bench: cannot read %s\n", VELTRO_EXAMPLE_MAP);
    return 1;
  }
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* treeView = new QTreeWidget(&window);
  auto* panel = new TStringGridPanel(&window);
  StyleAsMainTable(panel);
  layout->addWidget(treeView);
  layout->addWidget(panel, 1);
  window.resize(1280, 720);
  TMapDocument document;
  TMapTreeViewManager tree(treeView, document);
  TZRStringGridManager grid(panel, document);
  document.OpenMap(map, {});
  tree.SelectFirstTable();
  window.show();
  QApplication::processEvents();

  TDataLogPlayer player;
  TDataLogAnalysisForm form(grid.Model());
  std::printf("One-hour log (%d rows, 4 channels) over the example map's fuel table (%d x %d)\n", kRows,
              grid.Table()->ColumnCount(), grid.Table()->RowCount());
  Time("open for playback (read the file)", 5, [&] { player.Open(path); });
  form.SetLog(&player.Log());
  form.SetTable(grid.Table(), map.TunerMap());
  form.SetShows(TDataLogAnalysisForm::Shows::Statistics);
  double minHits = 20;
  Time("refresh: statistics, corrections, list, overlay", 20,
       [&] { form.MinHitsSpin()->setValue(minHits = minHits == 20 ? 21 : 20); });
  const auto repaint = [&] {
    panel->Grid()->viewport()->repaint();
    QApplication::processEvents();
  };
  Time("grid repaint with the statistics shown", 50, repaint);
  form.SetShows(TDataLogAnalysisForm::Shows::Hits);
  Time("grid repaint with the weighted hits' heat map", 50, repaint);
  form.SetShows(TDataLogAnalysisForm::Shows::Values);
  Time("grid repaint with the values shown", 50, repaint);
  return 0;
}
