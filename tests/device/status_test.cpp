// Every cause a link or driver operation can fail with, produced by a real
// fault of the simulated modules or of their bus, and told apart by its
// value and its text.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/drivers/do5can.h"
#include "device/drivers/do5usb.h"
#include "device/drivers/driverstatus.h"
#include "device/link/can.h"
#include "device/link/usb.h"
#include "simfixture.h"
#include "testmodule.h"

namespace {

constexpr std::uint16_t GatewayProductId = 0x0502;
constexpr std::uint8_t Do5Node = 2;
constexpr std::uint8_t ShortChannel = 198;  // two bytes

class FaultyModules : public SimBusTest {
 protected:
  void SetUp() override {
    vsim::ModuleConfig config;
    config.name = "gateway";
    config.kind = vsim::kKindDo5;
    config.canNodes = {{vsim::kKindDo5, Do5Node}};
    gateway_ = &bus_->AddModule(config);
    usb_ = std::make_unique<TUSB>(GatewayProductId);
    ASSERT_TRUE(Eventually([&] { return usb_->Connect(); }));
    can_ = std::make_unique<TCAN>(usb_.get());
    usbDriver_ = std::make_unique<TZR5USB>(usb_.get());
    canDriver_ = std::make_unique<TZR5CAN>(can_.get(), Do5Node);
  }
  void TearDown() override {
    canDriver_.reset();
    usbDriver_.reset();
    can_.reset();
    usb_.reset();
  }

  vsim::SimModule* gateway_ = nullptr;
  std::unique_ptr<TUSB> usb_;
  std::unique_ptr<TCAN> can_;
  std::unique_ptr<TZR5USB> usbDriver_;
  std::unique_ptr<TZR5CAN> canDriver_;
};

TEST_F(FaultyModules, EveryCauseHasItsOwnValueAndText) {
  std::array<std::uint8_t, 68> buffer{};
  std::uint8_t* b = buffer.data();
  const struct {
    const char* cause;
    int expected;
    std::function<int()> fault;
  } cases[] = {
      {"a module that is not on the bus", LinkFailed,
       [&] {
         TUSB absent(0x0509);
         return TZR5USB(&absent).BeginProgramming(1);
       }},
      {"a gateway that left the bus", LinkNotConnected,
       [&] {
         gateway_->Unplug();
         (void)usb_->Connect();
         const int status = canDriver_->ReadFirmwareInfo(b);
         (void)gateway_->Plug();
         EXPECT_TRUE(Eventually([&] { return usb_->Connect(); }));
         return status;
       }},
      {"CAN frames to send but no list", LinkNoFrames, [&] { return can_->Send(nullptr, 1); }},
      {"a CAN frame of 9 bytes", LinkBadLength,
       [&] {
         TCANFrame frame;
         frame.Length = 9;
         return can_->Send(&frame, 1);
       }},
      {"a module that stops answering", DriverNoReply,
       [&] {
         gateway_->SetFaults({.silent = true});
         const int status = usbDriver_->BeginProgramming(1);
         gateway_->SetFaults({});
         return status;
       }},
      {"a silent CAN node, asked for its identity", DriverNotAllReplied,
       [&] {
         gateway_->SetCanNodeSilent(Do5Node, true);
         const int status = canDriver_->ReadHardwareInfo(b);
         gateway_->SetCanNodeSilent(Do5Node, false);
         return status;
       }},
      {"a silent CAN node, asked for live values", DriverRepliesMissing,
       [&] {
         gateway_->SetCanNodeSilent(Do5Node, true);
         const std::uint8_t id = ShortChannel;
         const int status = canDriver_->ReadChannels(1, &id, 2, b);
         gateway_->SetCanNodeSilent(Do5Node, false);
         return status;
       }},
      {"a CAN module whose gateway is unknown", DriverNoLink,
       [&] { return TZR5CAN(nullptr, Do5Node).ReadFirmwareInfo(b); }},
      {"boot loading over CAN", DriverUnsupported, [&] { return canDriver_->EnterBootloader(); }},
      {"a buffer shorter than its block", DriverBadRequest,
       [&] { return usbDriver_->ReadBlock(blocks::BlockId::TPS, std::span(buffer).first<51>()); }},
      {"a FRAM table listed outside its window", DriverOutOfWindow,
       [&] {
         std::array<std::uint8_t, TZR5::HardwareInfoSize> hardware{};
         EXPECT_EQ(usbDriver_->ReadHardwareInfo(hardware.data()), 0);
         const std::uint32_t boot = U32(hardware, 20);
         const std::vector<std::uint8_t> original = gateway_->ReadFlash(boot, 24);
         EXPECT_TRUE(gateway_->WriteFlash(boot + 12, U32Bytes(0x7400)));
         const int status = usbDriver_->ReadBlock(blocks::BlockId::FramTable, std::span(buffer).first<68>());
         EXPECT_TRUE(gateway_->WriteFlash(boot, original));
         return status;
       }},
      {"an address the module does not have", DriverRefused,
       [&] { return usbDriver_->ReadMemory(0xFFFFFF00, b, 16); }},
      {"a live value cut short", DriverWrongLength,
       [&] {
         gateway_->SetChannelReplyLength(ShortChannel, 1);
         const std::uint8_t id = ShortChannel;
         const int status = usbDriver_->ReadChannels(1, &id, 2, b);
         gateway_->SetChannelReplyLength(ShortChannel, std::nullopt);
         return status;
       }},
  };
  std::set<int> values;
  std::set<std::string> texts;
  for (const auto& c : cases) {
    EXPECT_EQ(c.fault(), c.expected) << c.cause;
    const std::string text = DriverStatusText(c.expected).English();
    EXPECT_FALSE(text.empty()) << c.cause;
    EXPECT_EQ(text.find("unknown"), std::string::npos) << c.cause;
    values.insert(c.expected);
    texts.insert(text);
  }
  EXPECT_EQ(values.size(), std::size(cases)) << "no two causes share a value";
  EXPECT_EQ(texts.size(), std::size(cases)) << "no two causes share a text";
}

}  // namespace
