// A simulated module on a temporary virtual HID bus, found by a device
// manager whose scans end in the Qt event loop, with a channel manager and
// the module session that the dialogs reach it through; and the message
// seam answered by the test (recordedquestions.h).
#pragma once

#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"
#include "device/link/hidbackend.h"
#include "dialogs/baseform.h"
#include "dialogs/qtdispatcher.h"
#include "recordedquestions.h"
#include "session/qt/modulesessionqt.h"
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
    session = std::make_unique<TModuleSessionQt>(*devices, dispatcher_, "veltro");
  }
  ~TSimSession() {
    session.reset();
    channels.reset();
    devices.reset();
    SetHIDBusFolder("");
  }
  TSimSession(const TSimSession&) = delete;
  TSimSession& operator=(const TSimSession&) = delete;

  // Scans until the module is connected, a few scans at most: on a loaded
  // machine one scan may miss its hello. An LFC is then taken on by the
  // session, which must come to be ready. The session hears of the bus only
  // here, so that it makes no exchange of its own while a test changes the
  // module (an update that takes it into its boot application and back).
  bool Connect() {
    for (int scan = 0; scan < 10 && !devices->IsConnected(id); ++scan) {
      devices->StartScan();
      if (!QTest::qWaitFor([this] { return !devices->Scanning(); }, 10000)) return false;
    }
    if (!devices->IsConnected(id)) return false;
    session->Session().DevicesChanged();
    return id.Kind != KindLFC || QTest::qWaitFor([this] { return session->Session().Connected(); }, 10000);
  }

  TZR5& Driver() { return *devices->DriverFor(id); }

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
  std::unique_ptr<TModuleSessionQt> session;
};

// Waits until the module has answered every job of `form`.
inline bool WaitAnswered(const TFormBase& form) {
  return QTest::qWaitFor([&form] { return !form.Pending(); }, 20000);
}

// Runs `scenario` once `form` is showing modally and its first reads have
// answered, closes the form if the scenario left it open, and returns what
// Execute returned. A scenario that fails a check returns early; the caller
// then sees QTest::currentTestFailed.
inline bool ExecuteWith(TFormBase& form, const std::function<void()>& scenario) {
  QTimer::singleShot(0, &form, [&] {
    const bool answered = WaitAnswered(form);
    if (answered) scenario();
    if (form.isVisible()) form.reject();
    QVERIFY2(answered, "the dialog's reads did not answer");
  });
  return form.Execute();
}
