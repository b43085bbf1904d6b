// The tool dialogs against a module simulated in this process: a temporary
// virtual HID bus with one LFC, found by a device manager, with a channel
// manager and the module session, as the main window holds them.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TChanManager;
class TDevManager;
class TDeviceID;
class TFormBase;
class TModuleSessionQt;
class TQtDispatcher;

namespace vsim {
class SimBus;
class SimModule;
}  // namespace vsim

class TSimulatedModule {
 public:
  TSimulatedModule();
  ~TSimulatedModule();
  TSimulatedModule(const TSimulatedModule&) = delete;
  TSimulatedModule& operator=(const TSimulatedModule&) = delete;

  // Scans until the module is connected and the session has taken it on.
  bool Connect();

  vsim::SimModule& Module() { return *module_; }
  const TDeviceID& Id() const { return *id_; }
  TDevManager* Devices() { return devices_.get(); }
  TChanManager* Channels() { return channels_.get(); }
  TModuleSessionQt& Session() { return *session_; }

 private:
  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule* module_ = nullptr;
  std::unique_ptr<TDeviceID> id_;
  std::unique_ptr<TQtDispatcher> dispatcher_;
  std::unique_ptr<TDevManager> devices_;
  std::unique_ptr<TChanManager> channels_;
  std::unique_ptr<TModuleSessionQt> session_;
};

// The names --dialog takes, in the order of the screenshots.
QStringList DialogNames();
// The dialog called `name` on the module, or null for an unknown name.
std::unique_ptr<TFormBase> MakeDialog(const QString& name, TSimulatedModule& module);
// Writes a screenshot of each dialog into `folder` as <name>.png, the
// update form after an update of the module; false when one failed.
bool DialogScreenshots(const QString& folder);
