// session_bench: the longest stall of the main window's event loop while the
// module session works, against a module simulated in this process.
//
// A 10 ms timer runs on the GUI thread; its worst lateness is the longest
// time the window could not repaint or answer a key. Measured during the
// connect (identity and map read), a Get Map and a Send Map with its verify,
// once with the module's link paced at one report per millisecond and once
// with every reply 250 ms late.
//
//   QT_QPA_PLATFORM=offscreen session_bench
//
// Printed figures only; nothing is asserted.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "device/link/hidbackend.h"
#include "simbus.h"
#include "workspace/mainform.h"
#include "workspace/mapeditor.h"

namespace {

// The worst lateness of a 10 ms timer while it runs.
class TStallMeter {
 public:
  TStallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    worstMs_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start(kIntervalMs);
  }
  double Stop() {
    Tick();
    timer_.stop();
    return worstMs_;
  }

 private:
  static constexpr int kIntervalMs = 10;
  void Tick() {
    const double now = double(clock_.nsecsElapsed()) / 1e6;
    worstMs_ = std::max(worstMs_, now - last_ - kIntervalMs);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double worstMs_ = 0;
};

struct TPhase {
  double seconds = 0;
  double stallMs = 0;
  bool ok = false;
};

TPhase Measure(const std::function<void()>& start, const std::function<bool()>& done) {
  TStallMeter meter;
  QElapsedTimer clock;
  clock.start();
  meter.Start();
  start();
  TPhase phase;
  phase.ok = QTest::qWaitFor(done, 120000);
  phase.stallMs = meter.Stop();
  phase.seconds = double(clock.elapsed()) / 1000.0;
  return phase;
}

void Print(const char* link, const char* what, const TPhase& phase) {
  std::printf("%-22s %-28s %8.2f s %10.1f ms%s\n", link, what, phase.seconds, phase.stallMs,
              phase.ok ? "" : "   (did not finish)");
}

void Run(const char* link, const vsim::Faults& faults) {
  auto bus = vsim::SimBus::CreateTemporary();
  SetHIDBusFolder(bus->Folder());
  vsim::SimModule& module = bus->AddModule({});
  module.SetFaults(faults);
  TFormMain window({});
  window.show();
  const auto status = [&window] { return window.StatusPanel(1)->text(); };

  Print(link, "connect and map read", Measure([] {}, [&] {
          return window.DeviceConnected() && window.MapEditor()->Map() != nullptr;
        }));
  window.ShowStatus(QStringLiteral("Status"));
  Print(link, "Get Map", Measure([&] { window.ActionGetMap->trigger(); }, [&] {
          return status() == QStringLiteral("Received Map Successfully");
        }));
  window.ShowStatus(QStringLiteral("Status"));
  Print(link, "Send Map with verify", Measure([&] { window.ActionSetMap->trigger(); }, [&] {
          return status() == QStringLiteral("Sent Map Successfully") || status().startsWith("Error");
        }));
  SetHIDBusFolder("");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir home;
  qputenv("VELTRO_HOME", home.path().toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());

  std::printf("%-22s %-28s %10s %13s\n", "link", "work", "duration", "worst stall");
  vsim::Faults paced;
  paced.pacing = true;
  Run("1 ms pacing", paced);
  vsim::Faults late;
  late.latency = std::chrono::milliseconds(250);
  Run("250 ms latency", late);
  return 0;
}
