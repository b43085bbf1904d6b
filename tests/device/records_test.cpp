// Typed configuration records read from and written to the simulated module
// through the driver.
#include "device/drivers/records.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "blocktable.h"
#include "device/drivers/lfcusb.h"
#include "device/link/usb.h"
#include "simfixture.h"
#include "testmodule.h"

namespace {

// Finds the block table entry by name; an unknown name throws, which fails the test instead of
// reading the wrong block.
const Block& OracleBlock(std::string_view name) {
  for (const Block& block : Blocks)
    if (name == block.name) return block;
  throw std::out_of_range(std::string(name));
}

class RecordsOverUsb : public SimBusTest {
 protected:
  // The driver gets a raw pointer to the link, so the link must be connected first and must stay
  // alive while the driver exists.
  void SetUp() override {
    lfc_ = &bus_->AddModule({});
    usb_ = std::make_unique<TUSB>(0x0506);
    ASSERT_TRUE(Eventually([&] { return usb_->Connect(); }));
    driver_ = std::make_unique<TLFCUSB>(usb_.get());
  }
  // The driver goes first because it points at the link.
  void TearDown() override {
    driver_.reset();
    usb_.reset();
  }

  // Reads the 32-byte hardware info through the driver and takes the 32-bit value at offset 20.
  // This is the address from which the helpers find blocks in the module's memory.
  std::uint32_t BootBlockAddress() {
    std::array<std::uint8_t, 32> hardware{};
    EXPECT_EQ(driver_->ReadHardwareInfo(hardware.data()), 0);
    return U32(hardware, 20);
  }
  // Reads a block straight from the simulated module's memory, bypassing the driver, so that
  // driver writes can be checked against it.
  std::vector<std::uint8_t> ModuleBytes(std::string_view name) {
    return BlockIn(*lfc_, BootBlockAddress(), OracleBlock(name));
  }
  std::vector<std::uint8_t> FeatureBytes() { return DirectoryIn(*lfc_, BootBlockAddress(), Dir::Feature); }

  vsim::SimModule* lfc_ = nullptr;
  std::unique_ptr<TUSB> usb_;
  std::unique_ptr<TLFCUSB> driver_;
};

TEST_F(RecordsOverUsb, DialTrimRangesRoundTrip) {
  blocks::TrimPotBlock trims;
  ASSERT_EQ(blocks::ReadRecord(*driver_, trims), 0);
  for (const auto& knob : trims.Knobs) {
    EXPECT_EQ(knob.MaxTrim, 1000);  // the simulated knobs: +10.00 % to -10.00 %
    EXPECT_EQ(knob.MinTrim, -1000);
  }
  std::vector<std::uint8_t> expected = ModuleBytes("Trim Pot");
  trims.Knobs[1].MaxTrim = 1500;
  trims.Knobs[1].MinTrim = -250;
  ASSERT_EQ(blocks::WriteRecord(*driver_, trims), 0);

  // Only knob 1's two 16-bit values, at offsets 21 and 23, should differ from the bytes read
  // before the write.
  ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(expected), 21, std::int16_t{1500}));
  ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(expected), 23, std::int16_t{-250}));
  EXPECT_EQ(ModuleBytes("Trim Pot"), expected);
  blocks::TrimPotBlock back;
  ASSERT_EQ(blocks::ReadRecord(*driver_, back), 0);
  EXPECT_EQ(back.Knobs[1].MaxTrim, 1500);
  EXPECT_EQ(back.Knobs[1].MinTrim, -250);
  EXPECT_EQ(back.Knobs[2].MaxTrim, 1000);
}

// What the accel pump dialog does: its settings, then the Feature switch,
// whose other words (the addresses of the feature blocks) stay as they were.
TEST_F(RecordsOverUsb, AccelPumpSettingsAndSwitchRoundTrip) {
  blocks::AccelPumpBlock pump;
  blocks::FeatureBlock feature;
  ASSERT_EQ(blocks::ReadRecord(*driver_, pump), 0);
  ASSERT_EQ(blocks::ReadRecord(*driver_, feature), 0);
  EXPECT_EQ(pump.Trigger, 125);
  EXPECT_EQ(pump.Revs, 8);
  EXPECT_EQ(pump.Adjustment, 10);
  EXPECT_TRUE(feature.AccelPumpEnabled());

  // Taken before the write; after it, only bit 0x10 of byte 4, the accel pump switch, may change.
  std::vector<std::uint8_t> expectedFeature = FeatureBytes();
  pump.Adjustment = -5;
  feature.SetAccelPumpEnabled(false);
  ASSERT_EQ(blocks::WriteRecord(*driver_, pump), 0);
  ASSERT_EQ(blocks::WriteRecord(*driver_, feature), 0);

  expectedFeature[4] &= static_cast<std::uint8_t>(~0x10);
  EXPECT_EQ(FeatureBytes(), expectedFeature);
  blocks::AccelPumpBlock back;
  ASSERT_EQ(blocks::ReadRecord(*driver_, back), 0);  // still listed where it was
  EXPECT_EQ(back.Adjustment, -5);
  EXPECT_EQ(back.Trigger, 125);
  // -5 stored as a signed byte is 0xFB.
  EXPECT_EQ(ModuleBytes("Accel Pump")[9], 0xFB);
}

TEST_F(RecordsOverUsb, SystemIsReadOnlyAndAFailedReadKeepsTheRecord) {
  blocks::SystemBlock system;
  ASSERT_EQ(blocks::ReadRecord(*driver_, system), 0);
  EXPECT_EQ(system.NumCylinders, 2);
  EXPECT_TRUE(system.ClosedLoop());
  EXPECT_EQ(system.FuelOutputFor(1), 1);
  // System has no write, so WriteRecord answers DriverUnsupported.
  EXPECT_EQ(blocks::WriteRecord(*driver_, system), DriverUnsupported);

  lfc_->Unplug();
  blocks::SystemBlock unread;
  unread.NumCylinders = 9;
  // With the module gone, the read goes unanswered and the record keeps the 9 it already had.
  EXPECT_TRUE(Unanswered(blocks::ReadRecord(*driver_, unread)));
  EXPECT_EQ(unread.NumCylinders, 9);
}

}  // namespace
