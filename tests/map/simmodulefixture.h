// A simulated LFC module on a temporary virtual HID bus, found by a device
// manager whose scans end on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "map/model/zrmap.h"
#include "simbus.h"

class SimModuleTest : public ::testing::Test {
 protected:
  SimModuleTest() : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    module_ = &bus_->AddModule({});
    Scan();
  }
  ~SimModuleTest() override {
    manager_.reset();
    SetHIDBusFolder("");
  }

  // Scans until every module plugged into the bus is connected, ten whole
  // scans at most (each ended on this thread): a loaded machine may keep a
  // module from saying hello within one scan.
  void Scan() {
    for (int scan = 0; scan < 10; ++scan) {
      manager_->StartScan();
      for (int i = 0; i < 400 && manager_->Scanning(); ++i) calls_.WaitAndRun(50);
      ASSERT_FALSE(manager_->Scanning());
      if (manager_->ConnectedIds().Snapshot().size() >= PluggedModules()) return;
    }
    FAIL() << "not every simulated module connected";
  }

  std::size_t PluggedModules() {
    std::size_t plugged = 0;
    for (vsim::SimModule* module : bus_->Modules()) plugged += module->IsPlugged() ? 1 : 0;
    return plugged;
  }

  // Everything a receive reads, as text: headers in order with their axes
  // and values, and the notes.
  static std::string Describe(const TZRDeviceMap& deviceMap) {
    std::ostringstream out;
    for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
      const TZRHeader& header = *deviceMap.Headers.Items(i);
      out << "header " << int(header.Record[0]) << ' ' << int(header.Kind()) << ' ' << int(header.GearMask())
          << ' ' << int(header.ChannelCode()) << '\n';
      for (const TZRAxis* axis : {header.ColumnAxis, header.RowAxis}) {
        out << " axis";
        if (axis != nullptr) {
          for (int b = 0; b < 4 + axis->DataBytes(); ++b)
            out << ' ' << int(axis->Image[static_cast<std::size_t>(b)]);
        }
        out << '\n';
      }
      out << " table";
      if (header.Table != nullptr) {
        for (std::uint8_t v : header.Table->Data()) out << ' ' << int(v);
      }
      out << '\n';
    }
    for (int i = 0; i < deviceMap.Positions.Count(); ++i) {
      out << "notes " << deviceMap.Positions.Items(i)->Number << ' ' << deviceMap.Positions.Items(i)->Notes
          << '\n';
    }
    return out.str();
  }

  const TDeviceID lfc_{KindLFC, TransportUSB, 0x0506};
  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule* module_ = nullptr;
  TCallQueue calls_;
  std::unique_ptr<TDevManager> manager_ = std::make_unique<TDevManager>(calls_);
};
