// session_bench: the longest stall of the main window's event loop while the
// module session works, against a module simulated in this process.
//
// A 10 ms timer runs on the GUI thread; its worst lateness is the longest
// time the window could not repaint or answer a key. Measured during the
// connect (identity and map read), a Get Map and a Send Map with its verify,
// once with the module's link paced at one report per millisecond and once
// with every reply 250 ms late. Then for each tool dialog and information
// window: opened against a module that has stopped answering, until the
// dialog says so, and OK'd (or applied) against a module that stops
// answering during the write, until the dialog says so.
//
//   QT_QPA_PLATFORM=offscreen session_bench [transfers|dialogs]
//
// Without an argument both parts run.
//
// Printed figures only; nothing is asserted.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "components/shadowlabel.h"
#include "device/link/hidbackend.h"
#include "dialogs/accelpumpform.h"
#include "dialogs/dialtrimsadvancedform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/o2form.h"
#include "dialogs/questions.h"
#include "dialogs/tpsform.h"
#include "simbus.h"
#include "workspace/mainform.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "writebutton.h"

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
  std::printf("%-26s %-28s %8.2f s %10.1f ms%s\n", link, what, phase.seconds, phase.stallMs,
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
          return window.DeviceConnected() && window.MapEditor()->Document().Map() != nullptr;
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

// The messages of the dialogs are taken as shown at once: a message box
// would wait for a user.
class TQuietQuestions : public TQuestions {
 public:
  TQuietQuestions() { Install(this); }
  ~TQuietQuestions() override { Install(nullptr); }
  TQuietQuestions(const TQuietQuestions&) = delete;
  TQuietQuestions& operator=(const TQuietQuestions&) = delete;
  void Inform(const QString& /*text*/, Tone /*tone*/) override {}
  bool Ask(const QString& /*text*/) override { return false; }
};

struct TDialogRun {
  const char* name;
  QAction* action;
  bool advanced;  // the range dialog that the dial trims' "Advanced" opens
};

bool SaysNoAnswer(const TFormBase& form) {
  return form.StatusLine()->Text() == QStringLiteral("The module does not answer.");
}

// Runs `run` on the modal dialog of type Form once one shows.
template <class Form>
void OnModal(const std::function<void(Form&)>& run, int tries = 6000) {
  QTimer::singleShot(10, [run, tries] {
    if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget()))
      run(*form);
    else if (tries > 0)
      OnModal<Form>(run, tries - 1);
  });
}

// Opens the dialog through its action, runs `scenario` on it (false: it did
// not come to its end) and closes it; the worst stall meanwhile.
TPhase RunDialog(const TDialogRun& run, const std::function<bool(TFormBase&)>& scenario) {
  TStallMeter meter;
  QElapsedTimer clock;
  TPhase phase;
  clock.start();
  meter.Start();
  OnModal<TFormBase>([&](TFormBase& form) {
    if (!run.advanced) {
      phase.ok = scenario(form);
    } else if (auto* trims = qobject_cast<TFormTrimPots*>(&form)) {
      OnModal<TFormDialTrimsAdvanced>([&](TFormDialTrimsAdvanced& advanced) {
        phase.ok = scenario(advanced);
        advanced.reject();
      });
      trims->ButtonAdvanced()->click();
    }
    form.reject();
  });
  run.action->trigger();
  phase.stallMs = meter.Stop();
  phase.seconds = double(clock.elapsed()) / 1000.0;
  return phase;
}

void RunDialogs() {
  TQuietQuestions questions;
  auto bus = vsim::SimBus::CreateTemporary();
  SetHIDBusFolder(bus->Folder());
  vsim::SimModule& module = bus->AddModule({});
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantorq Research Inc."),
                     QStringLiteral("Veltro"));
  settings.setValue(QStringLiteral("Overrides/Override Dial Trims"), 1);
  settings.setValue(QStringLiteral("Overrides/Override Dial Trims Advanced"), 1);
  TFormMain window({});
  window.show();
  if (!QTest::qWaitFor([&] { return window.DeviceConnected() && window.ActionCalibrateTPS->isEnabled(); }, 60000)) {
    std::printf("the module did not connect\n");
    return;
  }
  const TDialogRun runs[] = {
      {"Throttle Calibration", window.ActionCalibrateTPS, false},
      {"Dial Fuel Trims", window.ActionDialTrims, false},
      {"Fuel Trim Settings", window.ActionDialTrims, true},
      {"Closed Loop Adjustment", window.ActionO2, false},
      {"Accel Pump Configuration", window.ActionAccelPumpOptions, false},
      {"Device Information", window.ActionDeviceInformation, false},
      {"Device Error Information", window.ActionErrorInformation, false},
  };
  const auto saysNoAnswer = [](TFormBase& form) {
    return QTest::qWaitFor([&form] { return SaysNoAnswer(form); }, 60000);
  };
  for (const TDialogRun& run : runs) {
    vsim::Faults silent;
    silent.silent = true;
    module.SetFaults(silent);
    Print(run.name, "opened, module silent", RunDialog(run, saysNoAnswer));
    module.SetFaults({});
    if (!QTest::qWaitFor([&] { return run.action->isEnabled(); }, 60000)) continue;
    const auto stopsDuringWrite = [&](TFormBase& form) {
      QPushButton* write = WriteButtonOf(form);
      if (write == nullptr || !QTest::qWaitFor([&] { return !form.Pending() && write->isEnabled(); }, 60000))
        return false;
      // The accel pump's second block, the others' only one.
      const std::uint32_t unanswered = qobject_cast<TFormAccelPump*>(&form) ? 2 : 1;
      module.FailCommand({.code = 0x0004, .occurrence = unanswered, .mode = vsim::CommandFault::Mode::Silent});
      write->click();
      return saysNoAnswer(form);
    };
    if (run.action != window.ActionDeviceInformation && run.action != window.ActionErrorInformation)
      Print(run.name, "OK, stops during write", RunDialog(run, stopsDuringWrite));
  }
  settings.remove(QStringLiteral("Overrides"));
  SetHIDBusFolder("");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Each figure as soon as it is measured: a run takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QString part = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir home;
  qputenv("VELTRO_HOME", home.path().toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());

  std::printf("%-26s %-28s %10s %13s\n", "link or dialog", "work", "duration", "worst stall");
  if (part.isEmpty() || part == QStringLiteral("transfers")) {
    vsim::Faults paced;
    paced.pacing = true;
    Run("1 ms pacing", paced);
    vsim::Faults late;
    late.latency = std::chrono::milliseconds(250);
    Run("250 ms latency", late);
  }
  if (part.isEmpty() || part == QStringLiteral("dialogs")) RunDialogs();
  return 0;
}
