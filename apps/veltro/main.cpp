// veltro: the desktop application.
//
//   veltro [MAPFILE.lvm]
//   veltro --demo [--demo-engine-stopped] [--screenshot FILE]
//   veltro --help
//
// Only one copy runs at a time. --demo works with a module simulated in
// this process (--demo-engine-stopped: its engine stands still, so that an
// update may be tried); --screenshot writes a picture of the main window once the
// module is connected, prints its path and ends. SIGINT and SIGTERM close
// the application as its Exit item does.
//
// With VELTRO_STARTUP_REPORT set in the environment, the program prints
// when its main window was built and when it was first shown (CLOCK_MONOTONIC
// nanoseconds, the clock a benchmark reads when it starts the program) and
// ends at the first show.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "demomodule.h"
#include "quitsignal.h"
#include "dialogs/splashform.h"
#include "shell/core/appinstance.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"
#include "workspace/mainform.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"

namespace {

constexpr int kSplashMs = 2000;
// How long --screenshot waits for the module, and then for live values.
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSettleMs = 3000;
constexpr int kDemoTraceMs = 1000;

const char* const kRunningMessage =
    "This application is currently running.\r\nThis instance will be terminated.";

// The application's exception box.
void ShowException(const QString& message) {
  std::fprintf(stderr, "veltro: %s\n", qPrintable(message));
  QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), message);
}

// Exceptions that escape an event handler end in the exception box; the
// application goes on.
class TVeltroApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      ShowException(QString());
    }
    return false;
  }
};

const char* const kUsage =
    "usage: veltro [MAPFILE.lvm]\n"
    "       veltro --demo [--demo-engine-stopped] [--screenshot FILE]\n\n"
    "  --demo                  work with a module simulated in this process\n"
    "  --demo-engine-stopped   the simulated module's engine stands still (the device\n"
    "                          update refuses to start while an engine runs)\n"
    "  --screenshot FILE       write a picture of the main window once the module is\n"
    "                          connected, print its path and end\n";

struct TOptions {
  bool help = false;
  bool demo = false;
  bool engineStopped = false;
  QString screenshot;
  QStringList rest;  // for the main window: the map file
};

TOptions ParseOptions(const QStringList& arguments) {
  TOptions options;
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--help"))
      options.help = true;
    else if (arguments[i] == QLatin1String("--demo"))
      options.demo = true;
    else if (arguments[i] == QLatin1String("--demo-engine-stopped"))
      options.engineStopped = true;
    else if (arguments[i] == QLatin1String("--screenshot") && i + 1 < arguments.size())
      options.screenshot = arguments[++i];
    else
      options.rest << arguments[i];
  }
  return options;
}

// Once the module is connected, its map received when "Load Map" asks for
// it, and its values have had time to arrive, saves a picture of the window
// to `path`, prints the path and quits.
void ScreenshotWhenConnected(TFormMain* window, const QString& path) {
  auto* poll = new QTimer(window);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(poll, &QTimer::timeout, window, [=] {
    const bool mapDue = SWSettings->GetLoadMap() && window->MapEditor()->Document().Map() == nullptr;
    if ((!window->DeviceConnected() || mapDue) && clock->elapsed() < kConnectTimeoutMs) return;
    poll->stop();
    if (!window->DeviceConnected()) std::fprintf(stderr, "veltro: the module did not connect\n");
    QTimer::singleShot(kSettleMs, window, [=] {
      if (window->grab().save(path, "PNG"))
        std::printf("%s\n", qPrintable(path));
      else
        std::fprintf(stderr, "veltro: %s: cannot write the screenshot\n", qPrintable(path));
      std::fflush(stdout);
      QApplication::exit(window->DeviceConnected() ? 0 : 1);
    });
  });
  poll->start(100);
}

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool StartupReportWanted() { return !qEnvironmentVariableIsEmpty("VELTRO_STARTUP_REPORT"); }

// Prints the first show's time next to `builtNs`, the time the window was
// built, and ends the application.
void ReportStartup(TFormMain* window, long long builtNs, int splashMs) {
  QObject::connect(window, &TFormMain::FirstShown, window, [builtNs, splashMs] {
    std::printf("veltro-startup built_ns=%lld shown_ns=%lld splash_ms=%d\n", builtNs, MonotonicNs(), splashMs);
    std::fflush(stdout);
    QApplication::quit();
  });
}

// The demo shows the traced cell walking the table, with a trail: the
// tracer is switched on for the run, so the environment options say so too,
// and the settings are put back when the window goes.
void TraceDemoEngine(TFormMain* window) {
  QObject::connect(window, &TFormMain::FirstShown, window, [window] { window->TraceForThisRun(kDemoTraceMs); });
}

int Run(TVeltroApplication& app) {
  const TOptions options = ParseOptions(QApplication::arguments());
  if (options.help) {
    std::printf("%s", kUsage);
    return 0;
  }
  TAppInstance instance;
  if (!instance.IsFirstInstance()) {
    std::fprintf(stderr, "%s\n", kRunningMessage);
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromLatin1(kRunningMessage));
    return 0;
  }

  // Before the demo's bus folder exists: a signal from here on removes it.
  TQuitSignal quitSignal;
  std::unique_ptr<TDemoModule> demo;
  if (options.demo) demo = std::make_unique<TDemoModule>(options.engineStopped);
  auto window = std::make_unique<TFormMain>(options.rest);
  QApplication::setApplicationDisplayName(SWSetup->AppTitle);
  // Desktops (Wayland's above all) find the window's icon and name through
  // the installed veltro.desktop.
  QGuiApplication::setDesktopFileName(QStringLiteral("veltro"));
  if (demo) TraceDemoEngine(window.get());

  QPointer<TFormSplash> splash = new TFormSplash;
  splash->show();
  splash->repaint();
  QObject::connect(window.get(), &TFormMain::FirstShown, [&splash] { delete splash.data(); });
  if (StartupReportWanted()) ReportStartup(window.get(), MonotonicNs(), kSplashMs);
  // The splash stays for its time while the event loop keeps running; a
  // coarse timer could end it up to 5 % early.
  QTimer::singleShot(kSplashMs, Qt::PreciseTimer, window.get(), &QWidget::show);
  if (!options.screenshot.isEmpty()) ScreenshotWhenConnected(window.get(), options.screenshot);
  const int code = app.exec();
  delete splash.data();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  TVeltroApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString());
  try {
    return Run(app);
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}
