/*
 * Drives each tool dialog against a module simulated in this process and writes a screenshot of
 * it. TSimulatedModule builds the bus, one module, the dispatcher, the device manager, the channel
 * manager and the session, and Connect must succeed before any dialog uses that session.
 * DialogScreenshots connects, writes a sample update file to a temporary folder, then opens each
 * form with a queued step that waits, saves the PNG and closes it.
 */
#include "simdialogs.h"

#include "screenshot.h"

#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/link/hidbackend.h"
#include "dialogs/accelpumpform.h"
#include "dialogs/deviceinfoform.h"
#include "dialogs/dialtrimsadvancedform.h"
#include "dialogs/errorinfoform.h"
#include "dialogs/o2form.h"
#include "dialogs/qtdispatcher.h"
#include "dialogs/tpsform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/updatedeviceform.h"
#include "session/qt/modulesessionqt.h"
#include "simbus.h"
#include "update/file/qvufilewriter.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The update form with its file chosen beforehand.
class TPreparedUpdateForm : public TFormUpdateDevice {
 public:
  // Passes no parents and the module's session, so the module must outlive the form.
  TPreparedUpdateForm(const QString& path, TSimulatedModule& module)
      : TFormUpdateDevice(nullptr, nullptr, &module.Session()), path_(path) {}

 protected:
  // Returns the prepared path whenever the base form asks for an update file.
  QString ChooseUpdateFile() override { return path_; }

 private:
  QString path_;
};

// A firmware image and a change of the dial trims' low break point.
bool WriteSampleUpdate(const QString& path) {
  TQVUFileDescription update;
  update.FirmwareVersion = 66572;
  update.Image.resize(12000);
  // A fixed pattern, so each run writes the same image; the product wraps to a byte, e.g. i = 9
  // gives 264, stored as 8.
  for (std::size_t i = 0; i < update.Image.size(); ++i) update.Image[i] = static_cast<std::uint8_t>(i * 29 + 3);
  update.SetupFiles.push_back({"Dial trim zones", {}, {{2, 31, 2, 1, 3200}}});  // Global Trim "RPM Low" = 3200
  std::string error;
  // On failure the writer's message goes to stderr with the path, and the caller writes no
  // screenshots.
  if (TQVUFileWriter::Save(update, QFile::encodeName(path).toStdString(), error)) return true;
  std::fprintf(stderr, "%s: %s\n", qPrintable(path), error.c_str());
  return false;
}

}  // namespace

TSimulatedModule::TSimulatedModule()
    : bus_(vsim::SimBus::CreateTemporary()),
      id_(std::make_unique<TDeviceID>(KindLFC, TransportUSB, vsim::kProductLfc)),
      dispatcher_(std::make_unique<TQtDispatcher>()) {
  // The HID backend gets the bus folder before the device manager exists; the bus owns the module,
  // so module_ only borrows it.
  SetHIDBusFolder(bus_->Folder());
  module_ = &bus_->AddModule({});
  // A steady cruise with the throttle a quarter open and the knobs apart,
  // so the live read-outs and the trim curve have something to show.
  module_->HoldEngine(3500, 25);
  module_->SetTrimKnobs(1.6, 2.5, 3.4);
  devices_ = std::make_unique<TDevManager>(*dispatcher_);
  channels_ = std::make_unique<TChanManager>(devices_.get(), 1);
  session_ = std::make_unique<TModuleSessionQt>(*devices_, *dispatcher_, "veltro-gallery");
}

// Tears down in reverse of creation, session first, then clears the folder; the dispatcher and bus
// go afterwards by member destruction.
TSimulatedModule::~TSimulatedModule() {
  session_.reset();
  channels_.reset();
  devices_.reset();
  SetHIDBusFolder("");
}

bool TSimulatedModule::Connect() {
  // At most ten scans, each awaited for up to 10 s, ending early once the module's id is
  // connected.
  for (int scan = 0; scan < 10 && !devices_->IsConnected(*id_); ++scan) {
    devices_->StartScan();
    RunUntil([this] { return !devices_->Scanning(); }, 10000);
  }
  if (!devices_->IsConnected(*id_)) return false;
  session_->Session().DevicesChanged();
  return RunUntil([this] { return session_->Session().Connected(); }, 10000);
}

QStringList DialogNames() {
  return {QStringLiteral("tps"),          QStringLiteral("trimpots"),   QStringLiteral("dialtrimsadvanced"),
          QStringLiteral("o2"),           QStringLiteral("accelpump"),  QStringLiteral("updatedevice"),
          QStringLiteral("deviceinfo"),   QStringLiteral("errorinfo")};
}

std::unique_ptr<TFormBase> MakeDialog(const QString& name, TSimulatedModule& module) {
  TModuleSessionQt& session = module.Session();
  TChanManager* channels = module.Channels();
  if (name == QLatin1String("tps")) return std::make_unique<TFormTPS>(nullptr, session, channels);
  if (name == QLatin1String("trimpots")) return std::make_unique<TFormTrimPots>(nullptr, session, channels);
  if (name == QLatin1String("dialtrimsadvanced")) return std::make_unique<TFormDialTrimsAdvanced>(nullptr, session);
  if (name == QLatin1String("o2")) return std::make_unique<TFormO2>(nullptr, session);
  if (name == QLatin1String("accelpump")) return std::make_unique<TFormAccelPump>(nullptr, session, channels);
  if (name == QLatin1String("updatedevice"))
    return std::make_unique<TFormUpdateDevice>(nullptr, nullptr, &session);
  if (name == QLatin1String("deviceinfo")) return std::make_unique<TFormDeviceInfo>(nullptr, session);
  if (name == QLatin1String("errorinfo")) return std::make_unique<TFormErrorInfo>(nullptr, session);
  return nullptr;
}

bool DialogScreenshots(const QString& folder) {
  const QDir dir(folder);
  QTemporaryDir scratch;
  TSimulatedModule module;
  if (!scratch.isValid() || !module.Connect()) {
    std::fprintf(stderr, "the simulated module could not be reached\n");
    return false;
  }
  const QString update = scratch.filePath(QStringLiteral("sample.lvu"));
  if (!WriteSampleUpdate(update)) return false;
  bool ok = true;
  for (const QString& name : DialogNames()) {
    std::unique_ptr<TFormBase> form = name == QLatin1String("updatedevice")
                                          ? std::make_unique<TPreparedUpdateForm>(update, module)
                                          : MakeDialog(name, module);
    // The zero-delay step runs from the event loop Execute enters, so the form is up when it acts;
    // the by-reference captures hold because reject ends Execute within this iteration.
    QTimer::singleShot(0, form.get(), [&] {
      if (auto* updater = dynamic_cast<TFormUpdateDevice*>(form.get())) {
        updater->SetShowDetails(true);
        updater->ButtonLoad()->click();
        // Gives the update up to 120 s; the screenshot is taken whether or not it finished.
        RunUntil([updater] { return !updater->Updating(); }, 120000);
      }
      RunFor(1500);  // live values arrive and the timers show them
      ok &= SaveScreenshot(*form, dir, name);
      form->reject();
    });
    form->Execute();
  }
  return ok;
}
