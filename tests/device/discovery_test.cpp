// Discovery against the simulator: USB modules, CAN modules behind a
// gateway, miss counting, unplugging, and the change notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/discovery/device.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/drivers/do5.h"
#include "simfixture.h"

namespace {

class Discovery : public SimBusTest {
 protected:
  Discovery() { manager_->AddChangeListener(TNotifyEvent::Of<&Discovery::Changed>(this)); }

  void Changed(void* sender) {
    EXPECT_EQ(sender, manager_.get());
    ++changes_;
  }

  // One whole scan, its end run on this (the owner's) thread.
  void Scan() {
    ASSERT_FALSE(manager_->Scanning());
    manager_->StartScan();
    for (int i = 0; i < 200 && manager_->Scanning(); ++i) calls_.WaitAndRun(50);
    ASSERT_FALSE(manager_->Scanning());
  }

  // Scans until exactly `expected` is connected, ten scans at most: a module
  // whose hello a loaded machine delays past the bus's 200 ms looks absent
  // for one scan.
  bool ScanUntil(const std::vector<std::string>& expected) {
    for (int i = 0; i < 10; ++i) {
      Scan();
      if (Connected() == expected) return true;
    }
    return false;
  }

  // A scan that finds the same modules as the one before calls no change
  // listener, and one that does not calls them once. A scan that lost a
  // module to a delayed hello is repeated once the module is back.
  void ExpectQuietScan() {
    const std::vector<std::string> connected = Connected();
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int changesBefore = changes_;
      Scan();
      if (Connected() == connected) {
        EXPECT_EQ(changes_, changesBefore);
        return;
      }
      EXPECT_EQ(changes_, changesBefore + 1);
      ASSERT_TRUE(ScanUntil(connected));
    }
    ADD_FAILURE() << "no scan kept the connected modules";
  }

  // Scans until `count` modules are connected (a loaded machine may delay
  // a CAN answer past one scan's listening time), then forgets the change
  // notices so far.
  void DiscoverAll(std::size_t count) {
    for (int i = 0; i < 5 && Connected().size() < count; ++i) Scan();
    ASSERT_EQ(Connected().size(), count);
    changes_ = 0;
  }

  vsim::SimModule& AddGateway(std::vector<vsim::CanNodeConfig> nodes) {
    vsim::ModuleConfig config;
    config.name = "gateway";
    config.kind = vsim::kKindDo5;
    config.canNodes = std::move(nodes);
    return bus_->AddModule(config);
  }

  // "kind:transport:address" of each connected id, in list order.
  std::vector<std::string> Connected() {
    std::vector<std::string> texts;
    for (const TDeviceID& id : manager_->ConnectedIds().Snapshot()) {
      texts.push_back(std::to_string(id.Kind) + (id.IsUSB() ? ":usb:" : ":can:") + std::to_string(id.Address));
    }
    return texts;
  }

  TCallQueue calls_;
  std::unique_ptr<TDevManager> manager_ = std::make_unique<TDevManager>(calls_);
  int changes_ = 0;
};

TEST_F(Discovery, FindsUsbModuleAndReportsChangesOnlyWhenTheSetChanges) {
  bus_->AddModule({});
  ASSERT_TRUE(ScanUntil({"6:usb:1286"}));
  EXPECT_EQ(changes_, 1);  // scans that found nothing changed nothing
  const TDeviceID lfc(KindLFC, TransportUSB, 0x0506);
  ASSERT_NE(manager_->DriverFor(lfc), nullptr);
  std::array<std::uint8_t, 32> hardware{};
  EXPECT_EQ(manager_->DriverFor(lfc)->ReadHardwareInfo(hardware.data()), 0);
  ASSERT_NE(manager_->BootloaderIdOf(lfc), nullptr);
  EXPECT_EQ(manager_->BootloaderIdOf(lfc)->Address, 0x0503);

  ExpectQuietScan();

  changes_ = 0;
  bus_->Find("lfc")->Unplug();
  Scan();
  EXPECT_TRUE(Connected().empty());
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(manager_->IsConnected(lfc));
  // The device and its driver stay for when the module comes back.
  EXPECT_NE(manager_->DriverOf(lfc), nullptr);
  EXPECT_EQ(manager_->DriverFor(lfc), nullptr);

  ASSERT_TRUE(bus_->Find("lfc")->Plug());
  ASSERT_TRUE(ScanUntil({"6:usb:1286"}));
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(manager_->Devices().Count(), 1);
  EXPECT_EQ(manager_->DriverFor(lfc)->ReadHardwareInfo(hardware.data()), 0);
}

TEST_F(Discovery, TwoInterfacesWithOneProductIdLeaveTheModuleDisconnected) {
  bus_->AddModule({});
  ASSERT_TRUE(ScanUntil({"6:usb:1286"}));
  vsim::ModuleConfig second;
  second.name = "lfc2";
  bus_->AddModule(second);
  // Both must say hello for the scan to see two interfaces.
  EXPECT_TRUE(ScanUntil({}));
  bus_->Find("lfc2")->Unplug();
  EXPECT_TRUE(ScanUntil({"6:usb:1286"}));
}

TEST_F(Discovery, FindsCanModulesBehindTheGatewayAndPrefersUsb) {
  AddGateway({{vsim::kKindDo5, 2}, {vsim::kKindAf2, 3}, {vsim::kKindDualAf2, 5}});
  DiscoverAll(4);
  // Sorted by kind name: "AF2 ", "DO5 " (USB and CAN), "Dual AF2 ".
  EXPECT_EQ(Connected(), (std::vector<std::string>{"8:can:3", "1:usb:1282", "1:can:2", "9:can:5"}));
  EXPECT_EQ(manager_->DistinctIds().Count(), 3);

  const std::vector<TDeviceID> ids = manager_->ConnectedIds().Snapshot();
  ASSERT_TRUE(ids[0].Parent);
  EXPECT_EQ(ids[0].Parent->Kind, KindDO5);
  EXPECT_EQ(ids[0].Parent->Address, 0x0502);

  const TDeviceID canDo5 = ids[2];
  const TDevice* best = manager_->Devices().FindBest(canDo5);
  ASSERT_NE(best, nullptr);
  EXPECT_TRUE(best->Id().IsUSB());
  // The exact CAN module still has its own driver.
  auto* canDriver = manager_->DriverOf(canDo5);
  ASSERT_NE(canDriver, nullptr);
  EXPECT_NE(canDriver, manager_->DriverFor(canDo5));
  std::array<std::uint8_t, 8> firmware{};
  EXPECT_EQ(canDriver->ReadFirmwareInfo(firmware.data()), 0);
}

// A CAN module that stops answering stays for four scans and goes at the
// fifth; an answer in between does not restore the count.
TEST_F(Discovery, CanModuleIsDroppedAtTheFifthMissedScan) {
  vsim::SimModule& gateway = AddGateway({{vsim::kKindAf2, 3}});
  DiscoverAll(2);
  const TDeviceID af2 = manager_->ConnectedIds().Snapshot().front();
  ASSERT_TRUE(af2.IsCAN());

  gateway.SetCanNodeSilent(3, true);
  Scan();
  Scan();
  gateway.SetCanNodeSilent(3, false);
  Scan();  // answers: still two misses counted
  gateway.SetCanNodeSilent(3, true);
  Scan();
  Scan();
  EXPECT_NE(manager_->ConnectedIds().FindEqual(af2), nullptr);
  EXPECT_EQ(changes_, 0);
  Scan();
  EXPECT_EQ(manager_->ConnectedIds().FindEqual(af2), nullptr);
  EXPECT_EQ(changes_, 1);

  gateway.SetCanNodeSilent(3, false);
  Scan();
  EXPECT_NE(manager_->ConnectedIds().FindEqual(af2), nullptr);
  EXPECT_EQ(manager_->Devices().FindEqual(af2)->MissCount, 0);
}

TEST_F(Discovery, UnpluggingTheGatewayDisconnectsItsCanModulesInTheSameScan) {
  vsim::SimModule& gateway = AddGateway({{vsim::kKindAf2, 3}, {vsim::kKindDo5, 4}});
  DiscoverAll(3);
  gateway.Unplug();
  Scan();
  EXPECT_TRUE(Connected().empty());
  EXPECT_EQ(changes_, 1);
}

TEST_F(Discovery, ManagerGoesAwayWithAScanStillQueued) {
  AddGateway({{vsim::kKindAf2, 3}});
  manager_->StartScan();
  manager_.reset();  // waits for the scan; its queued end must find the manager gone
  EXPECT_EQ(calls_.WaitAndRun(200), 1);
}

// Without a bus folder the scan enumerates the system's HID devices; on a
// machine without modules it finds none, and in any case it ends.
TEST(SystemHid, ScanOfTheRealHidDevicesEnds) {
  const char* previous = std::getenv("VELTRO_HID_BUS");
  const std::string saved = previous != nullptr ? previous : "";
  unsetenv("VELTRO_HID_BUS");
  SetHIDBusFolder("");
  TCallQueue calls;
  {
    TDevManager manager(calls);
    manager.StartScan();
    for (int i = 0; i < 200 && manager.Scanning(); ++i) calls.WaitAndRun(50);
    EXPECT_FALSE(manager.Scanning());
    for (const TDeviceID& id : manager.ConnectedIds().Snapshot()) EXPECT_TRUE(id.IsUSB() || id.Parent);
  }
  if (previous != nullptr) setenv("VELTRO_HID_BUS", saved.c_str(), 1);
}

}  // namespace
