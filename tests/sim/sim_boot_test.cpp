// The boot application: switching interfaces, erasing and programming
// flash, switching back, and flash surviving the switches and restarts.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "rawclient.h"
#include "simbus.h"

namespace {

using simtest::AddressCount;
using simtest::RawClient;
using namespace std::chrono_literals;

// Tries every 10 ms, up to 200 times (about 2 s). The socket file may exist before it hands out a
// hello, so an unconnected client is dropped and tried again.
std::unique_ptr<RawClient> WaitForInterface(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (std::filesystem::exists(path)) {
      auto client = std::make_unique<RawClient>(path);
      if (client->Connected()) return client;
    }
    std::this_thread::sleep_for(10ms);
  }
  return nullptr;
}

// Builds a write request: address, 16-bit byte count, then the bytes.
std::vector<std::uint8_t> Page(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> request = AddressCount(address, static_cast<std::uint16_t>(bytes.size()));
  request.insert(request.end(), bytes.begin(), bytes.end());
  return request;
}

class BootTest : public ::testing::Test {
 protected:
  // Each test gets a fresh bus in a temporary folder and one module with switchDelay set to 50 ms.
  void SetUp() override {
    bus = vsim::SimBus::CreateTemporary();
    vsim::ModuleConfig config;
    config.switchDelay = 50ms;
    module = &bus->AddModule(config);
  }

  // Sends "enter boot loader" and returns a client on the boot interface.
  std::unique_ptr<RawClient> EnterBoot() {
    // Code 0x0027 must answer with the single byte 0, then the main connection must close before
    // the boot socket appears. EXPECT is used because the helper returns a value; on failure it
    // may return null, which callers check with ASSERT_TRUE.
    RawClient main(bus->Folder() + "/lfc.sock");
    EXPECT_TRUE(main.Connected());
    const auto reply = main.Exchange(0x0027);
    EXPECT_TRUE(reply && reply->data == std::vector<std::uint8_t>{0});
    EXPECT_TRUE(main.WaitClosed(1000ms));
    auto boot = WaitForInterface(bus->Folder() + "/lfc-boot.sock");
    EXPECT_TRUE(boot);
    return boot;
  }

  std::unique_ptr<vsim::SimBus> bus;
  vsim::SimModule* module = nullptr;
};

TEST_F(BootTest, FirmwareUpdateRoundTrip) {
  auto boot = EnterBoot();
  ASSERT_TRUE(boot);
  // Product id 0x0503 here and 0x0506 later tell which application answers on the socket.
  EXPECT_EQ(boot->GetHello().productId, 0x0503);
  EXPECT_TRUE(module->InBootloader());
  EXPECT_FALSE(std::filesystem::exists(bus->Folder() + "/lfc.sock"));
  // The boot application knows no data memory.
  EXPECT_EQ(boot->Exchange(0x0003, AddressCount(0, 4)).value().data, std::vector<std::uint8_t>{1});

  // Erases sectors 12 to 25 one at a time; int{sector} makes a failure print the sector as a
  // number rather than as a character.
  for (std::uint8_t sector = 12; sector <= 25; ++sector) {
    ASSERT_EQ(boot->Exchange(0x0023, {sector}).value().data, std::vector<std::uint8_t>{0}) << int{sector};
  }
  EXPECT_EQ(module->ReadFlash(0x28000, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  // Bytes are i * 7 cut to 8 bits, so the pattern repeats every 256 bytes and is not
  // erased-looking 0xFF.
  std::vector<std::uint8_t> image(4096);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);

  // The boot area needs "begin programming" first.
  EXPECT_EQ(boot->Exchange(0x0101, Page(0x28000, image)).value().data, std::vector<std::uint8_t>{4});
  // After this call with 0x5A, the same page write that returned 4 returns 0.
  ASSERT_EQ(boot->Exchange(0x0100, {0x5A}).value().data, std::vector<std::uint8_t>{0});
  ASSERT_EQ(boot->Exchange(0x0101, Page(0x28000, image)).value().data, std::vector<std::uint8_t>{0});
  // The second page, 4096 bytes further on, is the one read back through the main application.
  ASSERT_EQ(boot->Exchange(0x0101, Page(0x29000, image)).value().data, std::vector<std::uint8_t>{0});
  // Programming over programmed bytes cannot set bits again.
  EXPECT_EQ(boot->Exchange(0x0101, Page(0x28000, std::vector<std::uint8_t>(16, 0xFF))).value().data, std::vector<std::uint8_t>{5});
  // The boot loader's own sector is protected.
  EXPECT_EQ(boot->Exchange(0x0023, {26}).value().data, std::vector<std::uint8_t>{2});
  // An ordinary write at 0x7C000 is refused with the same status 2 as erasing sector 26.
  EXPECT_EQ(boot->Exchange(0x0022, Page(0x7C000, {1, 2})).value().data, std::vector<std::uint8_t>{2});

  // Configuration flash: erase sector 7 and program the directory area
  // with the ordinary write command.
  const auto roTable = module->ReadFlash(0x7000, 144);
  // The 144 bytes were read before the erase so that the same bytes can be written back.
  ASSERT_EQ(boot->Exchange(0x0023, {7}).value().data, std::vector<std::uint8_t>{0});
  ASSERT_EQ(boot->Exchange(0x0022, Page(0x7000, roTable)).value().data, std::vector<std::uint8_t>{0});

  // Code 0x0021 leaves the boot application; its connection closes and the main socket comes back.
  ASSERT_EQ(boot->Exchange(0x0021).value().data, std::vector<std::uint8_t>{0});
  EXPECT_TRUE(boot->WaitClosed(1000ms));
  auto main = WaitForInterface(bus->Folder() + "/lfc.sock");
  ASSERT_TRUE(main);
  EXPECT_FALSE(module->InBootloader());
  EXPECT_EQ(main->GetHello().productId, 0x0506);
  // The first byte of the reply is a status, so bytes 1 to 8 are compared with image[100] to
  // image[107].
  const auto read = main->Exchange(0x0006, AddressCount(0x29000 + 100, 8));
  ASSERT_TRUE(read);
  EXPECT_EQ(std::vector<std::uint8_t>(read->data.begin() + 1, read->data.end()),
            std::vector<std::uint8_t>(image.begin() + 100, image.begin() + 108));
  EXPECT_EQ(module->ReadFlash(0x7000, 144), roTable);
}

// The module is unplugged right after the switch command is accepted; the loop allows up to 5 s
// for the switch.
TEST_F(BootTest, UnpluggedModuleStaysAwayAcrossTheSwitch) {
  RawClient main(bus->Folder() + "/lfc.sock");
  ASSERT_EQ(main.Exchange(0x0027).value().data, std::vector<std::uint8_t>{0});
  module->Unplug();
  for (int i = 0; i < 500 && !module->InBootloader(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(module->InBootloader());
  module->WaitUntilIdle();  // the plugging after the switch is over too
  EXPECT_FALSE(std::filesystem::exists(bus->Folder() + "/lfc-boot.sock"));
  // Plugging in again must bring up the boot socket.
  ASSERT_TRUE(module->Plug());
  EXPECT_TRUE(WaitForInterface(bus->Folder() + "/lfc-boot.sock"));
}

// With startInBootloader set, there is no main socket and the boot socket answers at once; 0x0021
// then brings up the main one.
TEST(BootStart, ModuleNeedingRecoveryStartsInItsBootApplication) {
  auto bus = vsim::SimBus::CreateTemporary();
  vsim::ModuleConfig config;
  config.startInBootloader = true;
  config.switchDelay = 10ms;
  bus->AddModule(config);
  EXPECT_FALSE(std::filesystem::exists(bus->Folder() + "/lfc.sock"));
  RawClient boot(bus->Folder() + "/lfc-boot.sock");
  ASSERT_TRUE(boot.Connected());
  EXPECT_EQ(boot.GetHello().productId, 0x0503);
  ASSERT_EQ(boot.Exchange(0x0021).value().data, std::vector<std::uint8_t>{0});
  EXPECT_TRUE(WaitForInterface(bus->Folder() + "/lfc.sock"));
}

// Both buses run in subfolders but share stateFile; each block ends its bus, so the second bus
// reads what the first left in the file.
TEST(StateFile, MemorySurvivesRestartsAndBadFilesAreRefused) {
  auto bus = vsim::SimBus::CreateTemporary();
  const std::string state = bus->Folder() + "/module.state";
  vsim::ModuleConfig config;
  config.stateFile = state;
  {
    vsim::SimBus first(bus->Folder() + "/first");
    vsim::SimModule& m = first.AddModule(config);
    ASSERT_TRUE(m.WriteData(0x100, std::vector<std::uint8_t>{1, 2, 3}));
  }
  {
    vsim::SimBus second(bus->Folder() + "/second");
    EXPECT_EQ(second.AddModule(config).ReadData(0x100, 3), (std::vector<std::uint8_t>{1, 2, 3}));
  }
  // A damaged file is not silently replaced by the factory image.
  std::filesystem::resize_file(state, std::filesystem::file_size(state) - 1);
  vsim::SimBus third(bus->Folder() + "/third");
  // A file cut short by one byte makes AddModule throw std::runtime_error.
  EXPECT_THROW(third.AddModule(config), std::runtime_error);
  config.kind = vsim::kKindDo5;
  config.name = "other";
  // A state file that does not exist is accepted, here for a module of a different kind and name.
  config.stateFile = bus->Folder() + "/missing.state";
  EXPECT_NO_THROW(third.AddModule(config));
}

}  // namespace
