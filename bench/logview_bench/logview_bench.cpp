// logview_bench: what a ten-hour data log costs to look at.
//
// Writes a log of ten hours at 20 rows a second with 30 channels (720,000
// rows) shaped like a drive: RPM and throttle wandering, an air/fuel ratio
// following them, temperatures, voltages and duty cycles with their
// decimals, a marker every ten minutes. Then prints:
//   - the time to open it (read and hold every row) and the reader's
//     memory: its own count and the process's peak resident set growth,
//     against the file's length;
//   - the per-cell table (count, average, minimum, maximum, spread) of the
//     air/fuel ratio over a 20 x 16 fuel table, for the whole log;
//   - the minimum and maximum per pixel column of 4 channels over 1920
//     columns for the whole span (what a full-span redraw of 4 stacked
//     graphs reads) and for a span of one tenth (a zoomed pan step).
// In a build with the desktop parts, also the docked graphs as the window
// shows them (offscreen, 1280 x 480):
//   - the time to open the log in the dock and draw its first four graphs,
//     and the process's peak memory growth meanwhile against the file;
//   - one full-span redraw of the 4 stacked graphs, and one pan step of a
//     twentieth of the span when a tenth of the log is shown;
//   - the same two with a second ten-hour log laid over the first (drawn
//     in every graph, a minute later);
//   - with Qt Charts at hand, the same redraw by a chart of 4 line series,
//     fed every row and fed the smallest and largest value per pixel column;
//   - the scatter plot of the whole log (throttle across, RPM up, coloured
//     by the AFR's error to a Target AFR table) drawn into a 1200 x 800
//     image: the error per row, then the points.
//
//   logview_bench [--keep FILE]    (keep the generated log at FILE)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "channels/logging/datalogformat.h"
#include "channels/logging/datalogreader.h"
#include "map/build/zrcellstatistics.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"

#ifdef VELTRO_LOGVIEW_GRAPHS
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include "channels/logging/datalogenvelope.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/logs/datalogscatter.h"
#endif
#ifdef VELTRO_LOGVIEW_CHARTS
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 720'000;
constexpr int kChannels = 30;
constexpr double kPeriod = 0.05;
constexpr int kPixelColumns = 1920;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

std::vector<TDataLogColumn> Columns() {
  std::vector<TDataLogColumn> columns = {{"Engine RPM", ZRAxisRpm, 0}, {"TPS (%)", ZRAxisTps, 1},
                                         {"AF2 - AFR 0", 224, 2},      {"Coolant (C)", 27, 1},
                                         {"Battery (V)", 117, 2},      {"Injector Duty (%)", 120, 1}};
  for (int i = static_cast<int>(columns.size()); i < kChannels; ++i)
    columns.push_back({"Channel " + std::to_string(300 + i) + " (V)", 300 + i, 3});
  return columns;
}

// Streams the rows to the file a megabyte at a time, so that writing the
// log does not raise the process's peak memory.
bool WriteLog(const std::string& path) {
  const std::vector<TDataLogColumn> columns = Columns();
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::string text = datalog::HeaderLine(columns, {}, true) + '\n';
  std::vector<double> values(kChannels);
  std::uint32_t noise = 12345;
  const auto random = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return (noise >> 8) / double(1 << 24);
  };
  double rpm = 900.0, tps = 0.0;
  for (int row = 0; row < kRows; ++row) {
    const double seconds = row * kPeriod;
    tps = std::clamp(tps + (random() - 0.5) * 4.0, 0.0, 100.0);
    rpm = std::clamp(rpm + (tps * 70.0 + 800.0 - rpm) * 0.02 + (random() - 0.5) * 40.0, 600.0, 7500.0);
    values[0] = std::round(rpm);
    values[1] = std::round(tps * 10.0) / 10.0;
    values[2] = row % 50'000 == 7 ? 18.5 : 14.7 - tps * 0.02 + (random() - 0.5) * 0.3;  // rare lean spikes
    values[3] = 85.0 + 5.0 * std::sin(seconds / 600.0);
    values[4] = 13.8 + (random() - 0.5) * 0.2;
    values[5] = tps * 0.8;
    for (int i = 6; i < kChannels; ++i)
      values[static_cast<std::size_t>(i)] = 2.5 + 2.0 * std::sin(seconds / (10.0 + i)) + random() * 0.01;
    const TDataLogMarker marker{seconds, "lap"};
    datalog::AppendRow(text, seconds, columns, values, {true, false},
                       row % 12'000 == 6'000 ? &marker : nullptr);
    text += '\n';
    if (text.size() > (1 << 20) || row == kRows - 1) {
      if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        std::fclose(file);
        return false;
      }
      text.clear();
    }
  }
  return std::fclose(file) == 0;
}

// A 20 x 16 fuel table over RPM and TPS breakpoints.
struct FuelTable {
  TZRAxis rpm;
  TZRAxis tps;
  TZRTableData table;

  FuelTable() {
    rpm.Image[0] = 20;
    rpm.Image[1] = ZRAxisRpm;
    tps.Image[0] = 16;
    tps.Image[1] = ZRAxisTps;
    for (int i = 0; i < 20; ++i) rpm.SetValue(i, 500 + 375 * i);
    for (int i = 0; i < 16; ++i) tps.SetValue(i, i * 100.0 / 15);
    table.SetKind(ZRKindFuel);
    table.SetColumnAxis(&tps);
    table.SetRowAxis(&rpm);
  }
};

// The smallest and largest value of each channel in each pixel column of
// rows first..last: what min/max drawing of stacked graphs reads.
double MinMaxPerColumn(const TDataLogReader& log, const int (&channels)[4], int first, int last) {
  std::vector<float> low(kPixelColumns), high(kPixelColumns);
  double checksum = 0.0;
  const double span = log.Time(last) - log.Time(first);
  for (const int channel : channels) {
    std::fill(low.begin(), low.end(), std::numeric_limits<float>::infinity());
    std::fill(high.begin(), high.end(), -std::numeric_limits<float>::infinity());
    for (int row = first; row <= last; ++row) {
      const double value = log.Value(row, channel);
      if (std::isnan(value)) continue;
      const auto x = static_cast<std::size_t>(
          std::min<double>(kPixelColumns - 1, (log.Time(row) - log.Time(first)) / span * kPixelColumns));
      low[x] = std::min(low[x], static_cast<float>(value));
      high[x] = std::max(high[x], static_cast<float>(value));
    }
    checksum += high[kPixelColumns / 2] - low[kPixelColumns / 2];
  }
  return checksum;
}

#ifdef VELTRO_LOGVIEW_GRAPHS

constexpr QSize kDockSize(1280, 480);
constexpr int kRedraws = 20;

// Median and largest of `runs` timings of `step`, in ms.
template <typename Step>
void PrintTimes(const char* what, int runs, Step step) {
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    step();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.2f ms, max %.2f ms (%d runs)\n", what, ms[ms.size() / 2], ms.back(), runs);
}

// The log opened in the dock as the window does it, its first graphs drawn,
// then redraws and pan steps of the graphs.
void BenchGraphs(const std::string& path, std::uintmax_t length) {
  TDataLogPlayer player;
  TDataLogGraphDock dock(&player);
  dock.resize(kDockSize);
  dock.show();
  QApplication::processEvents();
  QImage picture(kDockSize, QImage::Format_ARGB32_Premultiplied);

  ResetPeak();
  const long before = StatusKiB("VmRSS");
  auto start = Clock::now();
  if (!player.Open(QString::fromStdString(path))) {
    std::fprintf(stderr, "logview_bench: %s\n", qPrintable(player.Message()));
    return;
  }
  dock.render(&picture);
  const double openTime = Milliseconds(start);
  const long peak = StatusKiB("VmHWM");
  TDataLogGraph& graph = *dock.Graph();
  std::printf("graphs: open in the dock and draw the first %d graphs: %.0f ms (goal < 2000 ms)\n",
              graph.GraphCount(), openTime);
  std::printf("graphs: peak memory growth while opening %.1f MiB (%.2f of the file's length, goal < 2)\n",
              (peak - before) / 1024.0, (peak - before) * 1024.0 / double(length));

  QImage graphs(graph.size(), QImage::Format_ARGB32_Premultiplied);
  PrintTimes("graphs: full-span redraw of 4 stacked graphs (goal < 16 ms)", kRedraws,
             [&] { graph.render(&graphs); });
  const double tenth = (graph.ViewEnd() - graph.ViewStart()) / 10;
  graph.SetView(4 * tenth, 5 * tenth);
  PrintTimes("graphs: one pan step of a twentieth, a tenth shown (goal < 16 ms)", kRedraws, [&] {
    graph.Pan(tenth / 20);
    graph.render(&graphs);
  });
  graph.SetView(5 * tenth, 5 * tenth + 60);
  PrintTimes("graphs: one pan step of a twentieth, a minute shown (goal < 16 ms)", kRedraws, [&] {
    graph.Pan(3);
    graph.render(&graphs);
  });

  // The same file read again stands for the drive after a change.
  TDataLogReader second;
  if (second.Read(path) != DataLogOk) {
    std::fprintf(stderr, "logview_bench: %s\n", second.Message().c_str());
    return;
  }
  start = Clock::now();
  graph.SetOverlay(&second, 60.0);
  std::printf("graphs: second log laid over the 4 graphs: %.0f ms\n", Milliseconds(start));
  graph.ShowAll();
  PrintTimes("graphs: full-span redraw of 4 stacked graphs with a second log overlaid (goal < 16 ms)", kRedraws,
             [&] { graph.render(&graphs); });
  graph.SetView(4 * tenth, 5 * tenth);
  PrintTimes("graphs: one pan step of a twentieth, a tenth shown, overlaid (goal < 16 ms)", kRedraws, [&] {
    graph.Pan(tenth / 20);
    graph.render(&graphs);
  });
}

#endif

#ifdef VELTRO_LOGVIEW_CHARTS

// The same four channels drawn by Qt Charts at the graphs' size: fed every
// row (what the chart draws without help), and fed the smallest and
// largest value per pixel column (what it draws when we do the envelope).
void BenchCharts(const TDataLogReader& log, const int (&channels)[4]) {
  const auto draw = [](const char* what, const std::vector<QList<QPointF>>& points) {
    auto* chart = new QChart;  // the view owns it
    QChartView view(chart);
    chart->legend()->hide();
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    const auto start = Clock::now();
    for (const QList<QPointF>& line : points) {
      auto* series = new QLineSeries;
      series->replace(line);
      chart->addSeries(series);
      series->attachAxis(x);
      series->attachAxis(y);
    }
    x->setRange(points[0].front().x(), points[0].back().x());
    y->setRange(0, 8000);
    view.resize(kDockSize);
    view.show();
    QApplication::processEvents();
    std::printf("charts, %s: fill %.0f ms\n", what, Milliseconds(start));
    QImage picture(kDockSize, QImage::Format_ARGB32_Premultiplied);
    PrintTimes((std::string("charts, ") + what + ": full-span redraw").c_str(), 5, [&] {
      chart->update();
      view.QWidget::render(&picture);
    });
  };

  std::vector<QList<QPointF>> rows(4), envelope(4);
  const int pixels = kDockSize.width();
  for (std::size_t i = 0; i < 4; ++i) {
    rows[i].reserve(log.RowCount());
    for (int row = 0; row < log.RowCount(); ++row) rows[i].append({log.Time(row), log.Value(row, channels[i])});
    const TDataLogEnvelope summary(log, channels[i]);
    for (int pixel = 0; pixel < pixels; ++pixel) {
      const int first = static_cast<int>(std::int64_t{log.RowCount()} * pixel / pixels);
      const int end = static_cast<int>(std::int64_t{log.RowCount()} * (pixel + 1) / pixels);
      const TDataLogSpan span = summary.Span(first, end);
      envelope[i].append({log.Time(first), span.Min});
      envelope[i].append({log.Time(first), span.Max});
    }
  }
  draw("every row", rows);
  draw("min/max per pixel column", envelope);
}

#endif

#ifdef VELTRO_LOGVIEW_GRAPHS

// The whole log as the scatter dock draws it; the goal is under 200 ms.
void ScatterWholeLog(const TDataLogReader& log, FuelTable& fuel) {
  TZRTableData target;
  target.SetKind(ZRKindTargetAfr);
  target.SetColumnAxis(&fuel.tps);
  target.SetRowAxis(&fuel.rpm);
  for (int row = 0; row < target.RowCount(); ++row)
    for (int column = 0; column < target.ColumnCount(); ++column) target.SetValue(column, row, 13.0 + column * 0.1);
  const auto start = Clock::now();
  const std::vector<double> errors = ScatterErrorToTarget(log, 2, &fuel.table, &target, 14.7);
  const double errorTime = Milliseconds(start);
  TScatterScale scale;
  scale.X = {0.0, 100.0};
  scale.Y = {500.0, 7625.0};
  scale.Colour = {-2.0, 2.0};
  scale.Diverging = true;
  const QImage image = DrawScatterPoints(log, 1, 0, errors, scale, QSize(1200, 800));
  const double total = Milliseconds(start);
  std::printf("scatter of the whole log into 1200 x 800: %.1f ms (error to target %.1f ms, points %.1f ms; %s)\n",
              total, errorTime, total - errorTime, image.isNull() ? "no image" : "drawn");
}

#endif

}  // namespace

int main(int argc, char** argv) {
  std::string path =
      (std::filesystem::temp_directory_path() / ("logview_bench_" + std::to_string(getpid()) + ".csv"))
          .string();
  const bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
  if (keep) path = argv[2];

  auto start = Clock::now();
  if (!WriteLog(path)) {
    std::fprintf(stderr, "logview_bench: cannot write %s\n", path.c_str());
    return 1;
  }
  const auto length = std::filesystem::file_size(path);
  std::printf("log: %d rows, %d channels, %.1f MiB written in %.0f ms\n", kRows, kChannels,
              length / 1048576.0, Milliseconds(start));

  ResetPeak();
  const long before = StatusKiB("VmRSS");
  TDataLogReader log;
  start = Clock::now();
  const TDataLogStatus status = log.Read(path);
  const double openTime = Milliseconds(start);
  const long peak = StatusKiB("VmHWM");
  if (status != DataLogOk || log.RowCount() != kRows) {
    std::fprintf(stderr, "logview_bench: %s (%d rows)\n", log.Message().c_str(), log.RowCount());
    return 1;
  }
  std::printf("open: %.0f ms, %zu markers\n", openTime, log.Markers().size());
  std::printf(
      "memory: rows held in %.1f MiB (%.2f of the file's length); peak growth while opening %.1f MiB "
      "(%.2f)\n",
      log.MemoryUse() / 1048576.0, double(log.MemoryUse()) / double(length), (peak - before) / 1024.0,
      (peak - before) * 1024.0 / double(length));

  FuelTable fuel;
  start = Clock::now();
  TZRCellStatistics cells(fuel.table);
  for (int row = 0; row < log.RowCount(); ++row)
    cells.Add(log.Value(row, 0), log.Value(row, 1), log.Value(row, 2));
  std::printf("per-cell table of the whole log (20 x 16): %.1f ms, %lld rows counted\n", Milliseconds(start),
              cells.Total());

  const int graphs[4] = {0, 1, 2, 5};
  start = Clock::now();
  double checksum = MinMaxPerColumn(log, graphs, 0, kRows - 1);
  std::printf("min/max per pixel column, 4 channels, whole span: %.1f ms\n", Milliseconds(start));
  start = Clock::now();
  checksum += MinMaxPerColumn(log, graphs, kRows / 2, kRows / 2 + kRows / 10);
  std::printf("min/max per pixel column, 4 channels, a tenth of the span: %.1f ms (checksum %.1f)\n",
              Milliseconds(start), checksum);
#ifdef VELTRO_LOGVIEW_GRAPHS
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  BenchGraphs(path, length);
  ScatterWholeLog(log, fuel);
#endif
#ifdef VELTRO_LOGVIEW_CHARTS
  BenchCharts(log, graphs);
#endif
  if (!keep) std::filesystem::remove(path);
  return 0;
}
