// workspace_bench: the two costs a tuner feels in the workspace panes.
//
// 1. Showing a 96 x 48 table from a tree click: the click, the map document
//    showing the table, the tree and grid following it, and the repaint of
//    the whole grid (full-HD table area), alternating between two such
//    tables.
// 2. The steady CPU of the live panes against a simulated module: seven
//    gauges, the cell trace on the table of the module's active position,
//    and the channel watch, each shown the readings the live values push
//    (at most once per display interval, only those that changed). Measured
//    as the process's CPU time per second of wall time, first with only the
//    same channels polled (the link and polling threads), then with the
//    panes running; the difference is the panes' own cost, the live values'
//    reading thread included. The window thread's share of it is printed
//    apart: it is measured by that thread's own clock, which the polling
//    threads' ups and downs do not reach.
//
// The simulated module runs in a child process, so its work is not counted.
// Printed figures only; nothing is asserted.
//
//   QT_QPA_PLATFORM=offscreen workspace_bench [--seconds N]   (default 10 per phase)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channels/devices/channelmanager.h"
#include "components/componentstyle.h"
#include "components/digitalgauge.h"
#include "components/stringgridpanel.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/records.h"
#include "device/link/hidbackend.h"
#include "map/model/zrmap.h"
#include "map/transfer/zrmapmanager.h"
#include "session/qt/livevaluesqt.h"
#include "simbus.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/live/channelwatch.h"
#include "dialogs/qtdispatcher.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The channels the panes poll: the seven gauges (the dial trims gauge three),
// the cell trace's axes and active position, and the channel watch.
constexpr std::uint32_t kPaneChannels[] = {28, 197, 277, 274, 242, 244, 246, 27, 275, 195, 282};

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time of the calling thread, in ms.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Percent of one core used over `seconds` of the event loop: by the whole
// process, and by the window's thread alone (the painting and the panes'
// slots, apart from the polling and reading threads).
struct TCpuShare {
  double process = 0.0;
  double window = 0.0;
};

TCpuShare CpuPercent(int seconds) {
  const double before = CpuSeconds();
  const double windowBefore = ThreadCpuMs();
  QElapsedTimer wall;
  wall.start();
  Wait(seconds * 1000);
  const double elapsed = double(wall.elapsed()) / 1000.0;
  return {(CpuSeconds() - before) / elapsed * 100.0, (ThreadCpuMs() - windowBefore) / 1000.0 / elapsed * 100.0};
}

// A tuner map with two 96 x 48 fuel tables, positions 1 and 2.
std::unique_ptr<TZRMap> LargeMap() {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  for (int position : {1, 2}) {
    auto tps = std::make_unique<TZRAxis>();
    auto rpm = std::make_unique<TZRAxis>();
    tps->Image[0] = 96, tps->Image[1] = ZRAxisTps;
    rpm->Image[0] = 48, rpm->Image[1] = ZRAxisRpm;
    for (int i = 0; i < 96; ++i) tps->SetValue(i, i * 100.0 / 95.0);
    for (int i = 0; i < 48; ++i) rpm->SetValue(i, 500 + 250 * i);
    tps->Position = rpm->Position = position;
    tps->Address = 2 * position, rpm->Address = 2 * position + 1;
    auto table = std::make_unique<TZRTableData>();
    table->Position = position;
    table->Address = position;
    table->ModuleId = 6;
    table->SetKind(ZRKindFuel);
    table->SetColumnAxis(tuner.Axes.Items(tuner.Axes.Add(std::move(tps))));
    table->SetRowAxis(tuner.Axes.Items(tuner.Axes.Add(std::move(rpm))));
    for (int r = 0; r < 48; ++r)
      for (int c = 0; c < 96; ++c) table->SetValue(c, r, (c * 7 + r * 3) % 40 - 10);
    tuner.Positions.FindOrAdd(position)->Tables.Add(std::move(table));
  }
  return map;
}

void BenchTableSwitch() {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* treeView = new QTreeWidget(&window);
  auto* panel = new TStringGridPanel(&window);
  StyleAsMainTable(panel);
  panel->SetDefaultRowHeight(15);
  layout->addWidget(treeView);
  layout->addWidget(panel, 1);
  window.resize(1920, 880);
  TMapDocument document;
  TMapTreeViewManager tree(treeView, document);
  TZRStringGridManager grid(panel, document);
  document.OpenMap(LargeMap(), {});
  window.show();
  QApplication::processEvents();

  std::vector<QTreeWidgetItem*> leaves;
  for (QTreeWidgetItemIterator it(treeView); *it; ++it)
    if (const TMapTreeNode* node = TMapTreeViewManager::NodeOf(*it); node && node->Table) leaves.push_back(*it);
  constexpr int kSwitches = 200;
  std::vector<double> ms, cpuMs;
  for (int i = 0; i < kSwitches; ++i) {
    QTreeWidgetItem* leaf = leaves[static_cast<std::size_t>(i) % leaves.size()];
    const double cpuBefore = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    emit treeView->itemClicked(leaf, 0);
    panel->Grid()->viewport()->repaint();
    panel->Grid()->horizontalHeader()->viewport()->repaint();
    panel->Grid()->verticalHeader()->viewport()->repaint();
    QApplication::processEvents();
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    cpuMs.push_back(ThreadCpuMs() - cpuBefore);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpuMs.begin(), cpuMs.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("Table switch from a tree click (96 x 48 fuel table, %d x %d grid, %d switches)\n",
              panel->Grid()->width(), panel->Grid()->height(), kSwitches);
  std::printf("  mean %.2f ms, median %.2f ms, 95th percentile %.2f ms, max %.2f ms (median target below 5 ms)\n",
              sum / kSwitches, ms[kSwitches / 2], ms[kSwitches * 95 / 100], ms.back());
  // The machine's other work stretches the wall time, not the thread's own.
  std::printf("  the window thread's own time: median %.2f ms, 95th percentile %.2f ms\n", cpuMs[kSwitches / 2],
              cpuMs[kSwitches * 95 / 100]);
}

// The child serves the bus with a module running the example map until its
// pipe closes.
pid_t StartModule(const std::string& folder, const std::string& mapFile, int* keepAlive) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[1]);
    {
      vsim::SimBus bus(folder);
      vsim::ModuleConfig config;
      config.mapFile = mapFile;
      bus.AddModule(config);
      char byte = 0;
      while (read(pipeEnds[0], &byte, 1) == 1) {
      }
      bus.Stop();
    }
    _exit(0);
  }
  close(pipeEnds[0]);
  *keepAlive = pipeEnds[1];
  usleep(300 * 1000);  // the socket is in place
  return pid;
}

int BenchLivePanes(int seconds) {
  TQtDispatcher dispatcher;
  TDevManager devices(dispatcher);
  TChanManager channels(&devices, LookupMatching);
  TDeviceID id;
  for (int scan = 0; scan < 10 && id.Kind != KindLFC; ++scan) {
    devices.StartScan();
    while (devices.Scanning()) Wait(10);
    for (const TDeviceID& connected : devices.ConnectedIds().Snapshot())
      if (connected.Kind == KindLFC) id = connected;
  }
  if (id.Kind != KindLFC) {
    std::fprintf(stderr, "workspace_bench: the simulated module was not found\n");
    return 1;
  }
  for (std::uint32_t channel : kPaneChannels) channels.Subscribe(id, channel);
  Wait(1000);  // polling settles
  const TCpuShare polling = CpuPercent(seconds);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* gaugeRow = new QHBoxLayout;
  layout->addLayout(gaugeRow, 1);
  TLiveValuesQt live(channels, dispatcher);
  QMenu menu;
  TGaugeManager gaugeManager(&menu, &live, &channels);
  const struct {
    int channel, indicators;
  } gaugeSlots[] = {{28, 1}, {197, 1}, {277, 1}, {274, 1}, {242, 3}, {27, 1}, {275, 1}};
  std::vector<std::unique_ptr<TDigitalGauge>> gauges;
  for (const auto& slot : gaugeSlots) {
    gauges.push_back(std::make_unique<TDigitalGauge>());
    gauges.back()->SetNumIndicators(slot.indicators);
    gauges.back()->SetNumDigits(5);
    gaugeRow->addWidget(gauges.back().get());
    gaugeManager.AddGauge(static_cast<std::uint8_t>(gauges.size() - 1), gauges.back().get(), true, 1,
                          gaugeManager.GetChannelTitle(slot.channel));
  }
  auto* treeView = new QTreeWidget(&window);
  auto* panel = new TStringGridPanel(&window);
  StyleAsMainTable(panel);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(treeView);
  bottom->addWidget(panel, 1);
  layout->addLayout(bottom, 3);
  TMapDocument document;
  TMapTreeViewManager tree(treeView, document);
  TZRStringGridManager grid(panel, document);
  TCellTraceManager trace(&live, panel, document);
  TChannelWatch watch(&live);
  TZRMap map;
  TZRMapManager files;
  if (files.LoadFile(map, VELTRO_EXAMPLE_MAP) != 0) {
    std::fprintf(stderr, "workspace_bench: cannot read %s\n", VELTRO_EXAMPLE_MAP);
    return 1;
  }
  document.OpenMap(map, {});
  tree.SelectFirstTable();
  window.resize(1280, 800);
  window.show();

  blocks::SystemBlock system;
  if (TZR5* driver = WithCapability(devices.DriverFor(id), TCapability::Records))
    (void)blocks::ReadRecord(*driver, system);
  gaugeManager.SetDevice(id, system);
  for (std::size_t slot = 0; slot < std::size(gaugeSlots); ++slot) {
    gaugeManager.SetGaugeDevice(static_cast<std::uint8_t>(slot), id);
    gaugeManager.SetGaugeChannel(static_cast<std::uint8_t>(slot), 0, gaugeSlots[slot].channel);
  }
  gaugeManager.SetGaugeChannel(4, 1, 244);
  gaugeManager.SetGaugeChannel(4, 2, 246);
  if (qEnvironmentVariableIsSet("HIDE")) window.hide();
  Wait(1000);
  const TCpuShare withGauges = CpuPercent(seconds);

  trace.SetDevice(&id);
  trace.SetTraceDuration(2000);
  trace.SetTraceEnabled(true);
  watch.SetDevice(&id);
  Wait(1000);
  const bool tracing = panel->Grid()->CellTraceEnabled();
  int deliveries = 0;
  const QMetaObject::Connection counting =
      QObject::connect(&live, &TLiveValuesQt::ValuesChanged, [&deliveries] { ++deliveries; });
  const TCpuShare withAll = CpuPercent(seconds);
  QObject::disconnect(counting);

  std::printf("Live panes against a simulated module (%d s per phase, the module in another process)\n", seconds);
  std::printf("  polling the panes' %zu channels alone:         %5.2f %% of one core\n", std::size(kPaneChannels),
              polling.process);
  std::printf("  + 7 gauges shown the pushed readings:          %5.2f %% (gauges %.2f %%)\n", withGauges.process,
              withGauges.process - polling.process);
  std::printf("  + cell trace and channel watch:                %5.2f %% (trace and watch %.2f %%)%s\n",
              withAll.process, withAll.process - withGauges.process,
              tracing ? "" : "  [the trace was not on the active position]");
  std::printf("  the live panes' own cost:                      %5.2f %% of one core (target below 1 %%)\n",
              withAll.process - polling.process);
  std::printf("  of it the window thread's:                     %5.2f %% (gauges %.2f %%, trace and watch %.2f %%)\n",
              withAll.window - polling.window, withGauges.window - polling.window,
              withAll.window - withGauges.window);
  std::printf("  changes delivered to the panes:                %5.1f a second (at most %lld)\n",
              double(deliveries) / seconds, 1000LL / static_cast<long long>(TLiveValues::DisplayInterval.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[2]));

  char folderTemplate[] = "/tmp/veltro-workspace-bench-XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    std::perror("workspace_bench: mkdtemp");
    return 1;
  }
  const std::string folder = folderTemplate;
  int keepAlive = -1;
  const pid_t module = StartModule(folder, VELTRO_EXAMPLE_MAP, &keepAlive);  // before any thread of ours
  if (module < 0) {
    std::perror("workspace_bench: fork");
    return 1;
  }
  SetHIDBusFolder(folder);

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int status = 0;
  {
    QApplication app(argc, argv);
    BenchTableSwitch();
    status = BenchLivePanes(seconds);
  }
  close(keepAlive);
  waitpid(module, nullptr, 0);
  rmdir(folder.c_str());
  return status;
}
