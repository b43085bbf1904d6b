// A simulated module on a temporary virtual HID bus, found by a device
// manager whose scans end in the Qt event loop, with a channel manager and
// the dialogs' driver lookup; and the message seam answered by the test
// (recordedquestions.h).
#pragma once

#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"
#include "device/link/hidbackend.h"
#include "dialogs/baseform.h"
#include "dialogs/qtdispatcher.h"
#include "recordedquestions.h"
#include "simbus.h"

#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TSimSession {
 public:
  explicit TSimSession(vsim::ModuleConfig config = {})
      : bus_(vsim::SimBus::CreateTemporary()),
        id(config.kind == vsim::kKindLfc ? TDeviceID(KindLFC, TransportUSB, vsim::kProductLfc)
                                         : TDeviceID(KindDO5, TransportUSB, vsim::kProductDo5)) {
    SetHIDBusFolder(bus_->Folder());
    module = &bus_->AddModule(std::move(config));
    devices = std::make_unique<TDevManager>(dispatcher_);
    channels = std::make_unique<TChanManager>(devices.get(), 1);
    TFormBase::SetDriverLookup([](TDevManager* manager, const TDeviceID& id) {
      return dynamic_cast<TZR5*>(manager->DriverFor(id));
    });
  }
  ~TSimSession() {
    TFormBase::SetDriverLookup({});
    channels.reset();
    devices.reset();
    SetHIDBusFolder("");
  }
  TSimSession(const TSimSession&) = delete;
  TSimSession& operator=(const TSimSession&) = delete;

  // Scans until the module is connected, a few scans at most: on a loaded
  // machine one scan may miss its hello.
  bool Connect() {
    for (int scan = 0; scan < 10 && !devices->IsConnected(id); ++scan) {
      devices->StartScan();
      if (!QTest::qWaitFor([this] { return !devices->Scanning(); }, 10000)) return false;
    }
    return devices->IsConnected(id);
  }

  TZR5& Driver() { return *dynamic_cast<TZR5*>(devices->DriverFor(id)); }

  // Waits until the channel manager polls the module.
  bool WaitUpdating() {
    return QTest::qWaitFor([this] { return channels->IsUpdating(id); }, 10000);
  }

 private:
  std::unique_ptr<vsim::SimBus> bus_;
  TQtDispatcher dispatcher_;

 public:
  const TDeviceID id;
  vsim::SimModule* module = nullptr;
  std::unique_ptr<TDevManager> devices;
  std::unique_ptr<TChanManager> channels;
};

// Runs `scenario` once `form` is showing modally, closes the form if the
// scenario left it open, and returns what Execute returned. A scenario that
// fails a check returns early; the caller then sees QTest::currentTestFailed.
inline bool ExecuteWith(TFormBase& form, const std::function<void()>& scenario) {
  QTimer::singleShot(0, &form, [&] {
    scenario();
    if (form.isVisible()) form.reject();
  });
  return form.Execute();
}
