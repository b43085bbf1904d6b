// The DO5 and wideband drivers on the CAN bus behind a simulated gateway.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "blocktable.h"
#include "device/drivers/af2.h"
#include "device/link/can.h"
#include "device/drivers/do5can.h"
#include "device/drivers/dualaf2.h"
#include "device/link/usb.h"
#include "simfixture.h"
#include "testmodule.h"

namespace {

// Runs the CAN driver for node 2 of a simulated DO5 gateway that also hosts a wideband node 3 and
// a dual wideband node 5, all reached through one USB link. SetUp stacks TUSB, TCAN over it and
// TZR5CAN over that, so the driver's answers can be compared with the node's simulated memory
// through node_. The boot block address is read through the driver itself, then used both to
// publish optional blocks and to locate each block in memory. TearDown frees the layers top down
// because each keeps a raw pointer to the one below.
constexpr std::uint8_t Do5Node = 2;
constexpr std::uint8_t Af2Node = 3;
constexpr std::uint8_t DualAf2Node = 5;

class ModulesBehindGateway : public SimBusTest {
 protected:
  void SetUp() override {
    vsim::ModuleConfig config;
    config.name = "gateway";
    config.kind = vsim::kKindDo5;
    config.canNodes = {{vsim::kKindDo5, Do5Node}, {vsim::kKindAf2, Af2Node}, {vsim::kKindDualAf2, DualAf2Node}};
    // AddModule returns a reference the bus keeps, so gateway_ is only a borrowed pointer that
    // stays valid while bus_ lives.
    gateway_ = &bus_->AddModule(config);
    node_ = gateway_->CanNodeMemory(Do5Node);
    ASSERT_NE(node_, nullptr);
    usb_ = std::make_unique<TUSB>(0x0502);
    // Connect is retried through Eventually because the simulated device may not be visible on the
    // bus at once.
    ASSERT_TRUE(Eventually([&] { return usb_->Connect(); }));
    can_ = std::make_unique<TCAN>(usb_.get());
    driver_ = std::make_unique<TZR5CAN>(can_.get(), Do5Node);
    // This must come after driver_ is built, because BootBlockAddress asks the driver for the
    // hardware record.
    PublishOptionalBlocks(*node_, BootBlockAddress());
  }
  void TearDown() override {
    driver_.reset();
    can_.reset();
    usb_.reset();
  }

  std::uint32_t BootBlockAddress() {
    std::array<std::uint8_t, 32> hardware{};
    EXPECT_EQ(driver_->ReadHardwareInfo(hardware.data()), 0);
    // The boot block address is the 32-bit value at byte 20 of the 32-byte hardware record.
    return U32(hardware, 20);
  }

  vsim::SimModule* gateway_ = nullptr;
  vsim::MemoryAccess* node_ = nullptr;
  std::unique_ptr<TUSB> usb_;
  std::unique_ptr<TCAN> can_;
  std::unique_ptr<TZR5CAN> driver_;
};

TEST_F(ModulesBehindGateway, EveryBlockReadsAndWritesOverCan) {
  const std::uint32_t boot = BootBlockAddress();
  // Each table entry is read and compared with the node's bytes; writable entries are then
  // overwritten with a pattern, and the node's memory must hold exactly that pattern.
  for (const Block& block : Blocks) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block.size));
    ASSERT_EQ(driver_->ReadBlock(block.id, buffer), 0) << block.name;
    EXPECT_EQ(buffer, BlockIn(*node_, boot, block)) << block.name;
    if (!block.writable) continue;
    std::vector<std::uint8_t> pattern = PatternFor(block);
    ASSERT_EQ(driver_->WriteBlock(block.id, pattern), 0) << block.name;
    EXPECT_EQ(BlockIn(*node_, boot, block), pattern) << block.name;
  }
  std::array<std::uint8_t, 44> feature{};
  feature[0] = 44;
  // The Feature block starts with its own size, set here to the full 44 bytes.
  EXPECT_EQ(driver_->WriteBlock(blocks::BlockId::Feature, feature), 0);
}

TEST_F(ModulesBehindGateway, IdentificationAndErrorRecordOverCan) {
  std::array<std::uint8_t, 32> hardware{};
  std::array<std::uint8_t, 8> firmware{};
  std::array<std::uint8_t, 44> errors{};
  std::array<std::uint8_t, 16> serial{};
  ASSERT_EQ(driver_->ReadHardwareInfo(hardware.data()), 0);
  ASSERT_EQ(driver_->ReadFirmwareInfo(firmware.data()), 0);
  ASSERT_EQ(driver_->ReadErrorCodes(errors.data()), 0);
  ASSERT_EQ(driver_->ReadSerialNumber(serial.data()), 0);
  EXPECT_EQ(U32(hardware, 0), 5u);
  EXPECT_EQ(U32(firmware, 0), 0x0001040Cu);
  // The serial number must be the 16 bytes the node holds in flash at 0x6110.
  EXPECT_EQ(std::vector<std::uint8_t>(serial.begin(), serial.end()), node_->ReadFlash(0x6110, 16));
  EXPECT_EQ(U32(errors, 0), 2u);  // the default log holds two entries
  EXPECT_EQ(driver_->ReloadConfig(), 0);
  EXPECT_EQ(driver_->BeginMapWrite(), 0);
  EXPECT_EQ(driver_->EndMapWrite(), 0);
}

TEST_F(ModulesBehindGateway, MemoryTransfersCrossChunks) {
  std::vector<std::uint8_t> pattern(600);
  // 600 bytes need several transfers, and adding (i >> 8) makes each 256-byte span differ from the
  // next, so a piece landing at the wrong offset fails the comparison.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  ASSERT_EQ(driver_->WriteMemory(0x6000, pattern.data(), 600), 0);
  EXPECT_EQ(node_->ReadData(0x6000, 600), pattern);
  std::vector<std::uint8_t> back(600);
  ASSERT_EQ(driver_->ReadMemory(0x6000, back.data(), 600), 0);
  EXPECT_EQ(back, pattern);
  ASSERT_EQ(driver_->ReadFlash(0x7000, back.data(), 300), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 300), node_->ReadFlash(0x7000, 300));
}

TEST_F(ModulesBehindGateway, BootLoadingIsNotOfferedOverCan) {
  std::array<std::uint8_t, 8> buffer{};
  // Every boot-loading operation answers DriverUnsupported over CAN, matching the DO5-on-CAN
  // capability set, which lacks BootApplication.
  EXPECT_EQ(driver_->EnterBootloader(), DriverUnsupported);
  EXPECT_EQ(driver_->ExitBootloader(), DriverUnsupported);
  EXPECT_EQ(driver_->WriteFlash(0x28000, buffer.data(), true, 8), DriverUnsupported);
  EXPECT_EQ(driver_->EraseFlashSector(5), DriverUnsupported);
  EXPECT_EQ(driver_->BeginProgramming(1), DriverUnsupported);
}

TEST_F(ModulesBehindGateway, WidebandDrivers) {
  const std::array<std::uint8_t, 8> status{1, 2, 3, 4, 5, 6, 7, 8};
  // The gateway reports these 8 bytes as node 3's status frame, and ReadLiveFrame must return them
  // unchanged within its 1000 timeout.
  gateway_->SetCanStatusFrame(Af2Node, status);
  TAF2 af2(can_.get(), Af2Node);
  std::array<std::uint8_t, 8> frame{};
  ASSERT_EQ(af2.ReadLiveFrame(frame.data(), 1000), 0);
  EXPECT_EQ(frame, status);
  std::array<std::uint8_t, 8> engine{};
  EXPECT_EQ(af2.ReadEngineRecord(engine.data()), 0);
  std::uint32_t low = 0xFFFFFFFF;
  std::uint32_t high = 0xFFFFFFFF;
  EXPECT_EQ(af2.ReadTpsCalibration(low, high), 0);

  TDualAF2 dual(can_.get(), DualAf2Node);
  EXPECT_EQ(dual.ReadLiveFrame(frame.data(), 1000), 0);

  // With node 3 silent, each request waits out its timeout and ends as DriverNoReply; the 150
  // keeps that wait short.
  gateway_->SetCanNodeSilent(Af2Node, true);
  EXPECT_EQ(af2.ReadLiveFrame(frame.data(), 150), DriverNoReply);
  EXPECT_EQ(af2.ReadEngineRecord(engine.data()), DriverNoReply);
}

TEST_F(ModulesBehindGateway, GatewayGoneFailsAtOnce) {
  gateway_->Unplug();
  // Connect fails once the gateway is unplugged, and the driver then reports LinkNotConnected at
  // once instead of waiting for a CAN reply.
  usb_->Connect();
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_EQ(driver_->ReadFirmwareInfo(buffer.data()), LinkNotConnected);
}

}  // namespace
