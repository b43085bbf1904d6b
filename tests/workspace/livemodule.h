// A simulated LFC on a temporary virtual HID bus, found by a device manager
// whose scans end through the Qt event loop, with the channel manager that
// polls it and the live values that push its readings: the whole stack from
// HID reports up, as the main window has it.
#pragma once

#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/link/hidbackend.h"
#include "session/qt/livevaluesqt.h"
#include "simbus.h"
#include "dialogs/qtdispatcher.h"

#include <QtTest>

#include <memory>

struct LiveModule {
  std::unique_ptr<vsim::SimBus> bus = vsim::SimBus::CreateTemporary();
  vsim::SimModule* module = nullptr;
  TQtDispatcher dispatcher;
  std::unique_ptr<TDevManager> devices;
  std::unique_ptr<TChanManager> channels;
  std::unique_ptr<TLiveValuesQt> values;
  TDeviceID id;
  std::uint8_t kind = KindLFC;

  // An LFC, or the module `config` describes (an LFC or a DO5).
  explicit LiveModule(vsim::ModuleConfig config = {}) {
    SetHIDBusFolder(bus->Folder());
    module = &bus->AddModule(config);
    kind = config.kind == vsim::kKindDo5 ? KindDO5 : KindLFC;
    devices = std::make_unique<TDevManager>(dispatcher);
    channels = std::make_unique<TChanManager>(devices.get(), LookupMatching);
    values = std::make_unique<TLiveValuesQt>(*channels, dispatcher);
  }
  ~LiveModule() {
    values.reset();
    channels.reset();
    devices.reset();
    SetHIDBusFolder("");
  }

  // Scans until the module is connected, ten scans at most: a loaded
  // machine may keep it from saying hello within one scan.
  bool Connect() {
    for (int scan = 0; scan < 10; ++scan) {
      devices->StartScan();
      for (int i = 0; i < 400 && devices->Scanning(); ++i) QTest::qWait(10);
      QCoreApplication::processEvents();  // the scan's end, posted to this thread
      for (const TDeviceID& connected : devices->ConnectedIds().Snapshot()) {
        if (connected.Kind == kind) {
          id = connected;
          return true;
        }
      }
    }
    return false;
  }
};
