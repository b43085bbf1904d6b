// The DO5 driver over USB against the simulated LFC module: identification,
// every configuration block, chunked transfers and the directory rules.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocktable.h"
#include "device/drivers/do5usb.h"
#include "device/drivers/lfcusb.h"
#include "device/link/usb.h"
#include "simfixture.h"
#include "testmodule.h"

namespace {

// Tests the DO5 driver over USB against a simulated LFC module: identification records, every
// configuration block, chunked transfers, directory address windows and the exact requests each
// block write sends. The LfcOverUsb fixture keeps one TUSB and one TLFCUSB over a default module.
// Blocks are found by following the boot block address in the hardware record to directory tables,
// and the Directory and ModuleBytes helpers repeat that lookup through the driver, so they send
// packets of their own. Tests that count packets or read the request log therefore take their
// snapshot before calling those helpers. The last test uses the bare bus fixture to switch a
// module into its boot application and program flash.
class LfcOverUsb : public SimBusTest {
 protected:
  void SetUp() override {
    lfc_ = &bus_->AddModule({});
    usb_ = std::make_unique<TUSB>(0x0506);
    ASSERT_TRUE(Eventually([&] { return usb_->Connect(); }));
    driver_ = std::make_unique<TLFCUSB>(usb_.get());
    PublishOptionalBlocks(*lfc_, BootBlockAddress());
  }
  void TearDown() override {
    driver_.reset();
    usb_.reset();
  }

  // This is the module's running count of received packets; tests subtract two readings to count
  // the requests one call sends.
  std::uint64_t PacketsIn() const { return lfc_->GetCounters().packetsIn; }

  std::uint32_t BootBlockAddress() {
    std::array<std::uint8_t, 32> hardware{};
    EXPECT_EQ(driver_->ReadHardwareInfo(hardware.data()), 0);
    return U32(hardware, 20);
  }

  // Each call re-reads the boot block address through the driver, which adds requests to the
  // module's counters and log.
  std::vector<std::uint8_t> Directory(Dir directory) { return DirectoryIn(*lfc_, BootBlockAddress(), directory); }
  std::vector<std::uint8_t> ModuleBytes(const Block& block) { return BlockIn(*lfc_, BootBlockAddress(), block); }

  vsim::SimModule* lfc_ = nullptr;
  std::unique_ptr<TUSB> usb_;
  std::unique_ptr<TLFCUSB> driver_;
};

TEST_F(LfcOverUsb, IdentificationRecords) {
  std::array<std::uint8_t, 32> hardware{};
  std::array<std::uint8_t, 8> firmware{};
  std::array<std::uint8_t, 16> serial{};
  std::array<std::uint8_t, 16> guid{};
  std::array<std::uint8_t, 22> model{};
  ASSERT_EQ(driver_->ReadHardwareInfo(hardware.data()), 0);
  ASSERT_EQ(driver_->ReadFirmwareInfo(firmware.data()), 0);
  ASSERT_EQ(driver_->ReadSerialNumber(serial.data()), 0);
  ASSERT_EQ(driver_->ReadGuid(guid.data()), 0);
  ASSERT_EQ(driver_->ReadModelInfo(model.data()), 0);
  // Word 0 of the hardware record is 12 for this module, against 5 for the DO5 node on CAN.
  EXPECT_EQ(U32(hardware, 0), 12u);
  EXPECT_EQ(U32(firmware, 0), 0x0001040Cu);
  EXPECT_EQ(U32(firmware, 4), 0u);
  // The serial number is read as a NUL-terminated string within the 16-byte record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(serial.data())), "LFC000123");
  // Bytes 4-9 of the model record hold the model name, and bytes 20-21 hold a little-endian 16-bit
  // value, 2 here.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.data() + 4), 6), "LFC-2C");
  EXPECT_EQ(model[20] | model[21] << 8, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(guid.begin(), guid.end()), lfc_->ReadFlash(0x6100, 16));
}

TEST_F(LfcOverUsb, EveryBlockReadsWhatTheDirectoriesPointTo) {
  const struct {
    const char* name;
    blocks::BlockId id;
    Dir directory;
    int size;
  } directories[] = {{"RO table", blocks::BlockId::ROTable, Dir::RO, 20},
                     {"RW table", blocks::BlockId::RWTable, Dir::RW, 20},
                     {"FRAM table", blocks::BlockId::FramTable, Dir::Fram, 68},
                     {"Feature", blocks::BlockId::Feature, Dir::Feature, 44}};
  // Each directory block must equal the table the boot block points at, and the sizes listed are
  // the exact buffer sizes the driver demands.
  for (const auto& d : directories) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(d.size));
    ASSERT_EQ(driver_->ReadBlock(d.id, buffer), 0) << d.name;
    EXPECT_EQ(buffer, Directory(d.directory)) << d.name;
  }
  std::array<std::uint8_t, 24> boot{};
  ASSERT_EQ(driver_->ReadBlock(blocks::BlockId::BootBlock, boot), 0);
  // The boot block is the 24 bytes in flash at the address given in the hardware record.
  EXPECT_EQ(std::vector<std::uint8_t>(boot.begin(), boot.end()), lfc_->ReadFlash(BootBlockAddress(), 24));

  for (const Block& block : Blocks) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block.size));
    ASSERT_EQ(driver_->ReadBlock(block.id, buffer), 0) << block.name;
    EXPECT_EQ(buffer, ModuleBytes(block)) << block.name;
  }
}

// A buffer of another size than the block's is refused before anything is
// asked of the module, so nothing is read or written past either end.
TEST_F(LfcOverUsb, BufferOfAnotherSizeIsABadRequest) {
  std::vector<std::uint8_t> shorter(51);
  std::vector<std::uint8_t> longer(53);
  // The packet count must not move, which shows the size mismatch is rejected before any request
  // goes out.
  const std::uint64_t before = PacketsIn();
  EXPECT_EQ(driver_->ReadBlock(blocks::BlockId::TPS, shorter), DriverBadRequest);
  EXPECT_EQ(driver_->WriteBlock(blocks::BlockId::TPS, longer), DriverBadRequest);
  EXPECT_EQ(PacketsIn(), before);
}

// Each write is the request a module has always been sent: the directory
// chain read, one memory write of the block's bytes at the listed address,
// then the reload; flash blocks and the FRAM table are not written.
TEST_F(LfcOverUsb, EveryWritableBlockIsWrittenAsOneMemoryWriteAndAReload) {
  for (const Block& block : Blocks) {
    std::vector<std::uint8_t> pattern = PatternFor(block);
    const std::uint64_t before = PacketsIn();
    // Blocks that are not writable give DriverUnsupported without sending a single packet.
    if (!block.writable) {
      EXPECT_EQ(driver_->WriteBlock(block.id, pattern), DriverUnsupported) << block.name;
      EXPECT_EQ(PacketsIn(), before) << block.name;
      continue;
    }
    // WriteBlock can rewrite the caller's buffer, as the Feature test shows with its size field,
    // so the expected bytes are copied first.
    const std::vector<std::uint8_t> written = pattern;
    ASSERT_EQ(driver_->WriteBlock(block.id, pattern), 0) << block.name;
    // The log is taken before ModuleBytes, which talks to the module itself and would add requests
    // of its own.
    const std::vector<vsim::LoggedRequest> requests = lfc_->Requests(before);
    EXPECT_EQ(ModuleBytes(block), written) << block.name;

    ASSERT_GE(requests.size(), 3u) << block.name;
    // The last two requests are always codes 0x5001 and then 0x5000; everything before them
    // belongs to the directory lookup or the memory writes.
    EXPECT_EQ(requests[requests.size() - 2].code, 0x5001) << block.name;
    EXPECT_EQ(requests.back().code, 0x5000) << block.name;
    // The memory writes come last before the reload, in chunks of at most
    // 256 bytes at the address the directory lists.
    std::uint32_t address = LE32(Directory(block.directory), static_cast<std::size_t>(block.offset)) & ~FramFlag;
    std::vector<std::uint8_t> sent;
    std::size_t first = requests.size() - 2;
    while (first > 0 && requests[first - 1].code == 0x0004) --first;
    for (std::size_t i = first; i + 2 < requests.size(); ++i) {
      const std::vector<std::uint8_t>& data = requests[i].data;
      ASSERT_GE(data.size(), 6u) << block.name;
      // Each write carries a 4-byte little-endian address, a 16-bit count and the bytes. For
      // example, a 300-byte block would go as 256 bytes at the listed address and 44 bytes at
      // address + 256.
      const std::size_t count = data[4] | data[5] << 8;
      EXPECT_EQ(LE32(data, 0), address) << block.name;
      EXPECT_LE(count, 256u) << block.name;
      EXPECT_EQ(data.size(), 6 + count) << block.name;
      sent.insert(sent.end(), data.begin() + 6, data.end());
      address += static_cast<std::uint32_t>(count);
    }
    EXPECT_EQ(sent, written) << block.name;
    // No request before the run may be a memory write, so the block is written as one contiguous
    // run.
    for (std::size_t i = 0; i < first; ++i)
      EXPECT_NE(requests[i].code, 0x0004) << block.name << ": only reads lead to the write";

    std::vector<std::uint8_t> back(written.size());
    ASSERT_EQ(driver_->ReadBlock(block.id, back), 0) << block.name;
    EXPECT_EQ(back, written) << block.name;
  }
  std::vector<std::uint8_t> fram(68);
  EXPECT_EQ(driver_->WriteBlock(blocks::BlockId::FramTable, fram), DriverUnsupported);
}

TEST_F(LfcOverUsb, TransfersGoInChunksOf256Bytes) {
  std::vector<std::uint8_t> pattern(600);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
  std::uint64_t before = PacketsIn();
  ASSERT_EQ(driver_->WriteMemory(0x6000, pattern.data(), 600), 0);
  // 600 bytes go as 256 + 256 + 88, which is three packets; the 512-byte flash read below takes
  // two.
  EXPECT_EQ(PacketsIn() - before, 3u);
  EXPECT_EQ(lfc_->ReadData(0x6000, 600), pattern);

  std::vector<std::uint8_t> back(600);
  before = PacketsIn();
  ASSERT_EQ(driver_->ReadMemory(0x6000, back.data(), 600), 0);
  EXPECT_EQ(PacketsIn() - before, 3u);
  EXPECT_EQ(back, pattern);

  before = PacketsIn();
  ASSERT_EQ(driver_->ReadFlash(0x7000, back.data(), 512), 0);
  EXPECT_EQ(PacketsIn() - before, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 512), lfc_->ReadFlash(0x7000, 512));
}

// A directory address is checked against its window before anything is
// read from it; the bounds are inclusive.
TEST_F(LfcOverUsb, DirectoryWindows) {
  const std::uint32_t boot = BootBlockAddress();
  const struct {
    const char* what;
    std::uint32_t field;  // offset in the boot block
    std::uint32_t value;
    blocks::BlockId id;
    bool accepted;
  } cases[] = {
      {"FRAM table at 0x73FF with bit 31", 12, 0x800073FF, blocks::BlockId::FramTable, true},
      {"FRAM table at 0x7400", 12, 0x00007400, blocks::BlockId::FramTable, false},
      {"FRAM table at 0x67FF", 12, 0x000067FF, blocks::BlockId::FramTable, false},
      {"FRAM table at 0x6800 without bit 31", 12, 0x00006800, blocks::BlockId::FramTable, true},
      {"RO table at 0x7FFF", 20, 0x7FFF, blocks::BlockId::ROTable, true},
      {"RO table at 0x8000", 20, 0x8000, blocks::BlockId::ROTable, false},
      {"RO table with bit 31", 20, 0x80007000, blocks::BlockId::ROTable, false},
      {"RW table at 0xFFFF", 16, 0xFFFF, blocks::BlockId::RWTable, true},
      {"RW table at 0x10000", 16, 0x10000, blocks::BlockId::RWTable, false},
  };
  const std::vector<std::uint8_t> original = lfc_->ReadFlash(boot, 24);
  for (const auto& c : cases) {
    // The untouched boot block is restored before each case, so only the one field under test
    // differs.
    ASSERT_TRUE(lfc_->WriteFlash(boot, original));
    // Offsets 12, 16 and 20 hold the FRAM, RW and RO table addresses. By the cases, the FRAM table
    // is accepted from 0x6800 to 0x73FF with or without bit 31, the RO table up to 0x7FFF but
    // never with bit 31, and the RW table up to 0xFFFF.
    ASSERT_TRUE(lfc_->WriteFlash(boot + c.field, U32Bytes(c.value)));
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(blocks::SizeOf(c.id)));
    const std::uint64_t before = PacketsIn();
    const int status = driver_->ReadBlock(c.id, buffer);
    // Hardware information and boot block, then the directory when accepted.
    EXPECT_EQ(PacketsIn() - before, c.accepted ? 3u : 2u) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(status, DriverOutOfWindow) << c.what;
    }
  }
}

// An older module stores a shorter FRAM table: the rest reads as zeros and
// the blocks listed there fail without a read.
TEST_F(LfcOverUsb, ShortDirectoryIsZeroFilled) {
  const std::uint32_t fram = BootBlockAddress();
  // Byte 12 of the boot block holds the FRAM table address, and clearing FramFlag turns it into a
  // data address.
  const std::uint32_t framAddress = U32(lfc_->ReadFlash(fram, 24), 12) & ~FramFlag;
  // The table's first word, its stored length, is set to 20 of its 68 bytes.
  ASSERT_TRUE(lfc_->WriteData(framAddress, U32Bytes(20)));
  const std::vector<std::uint8_t> stored = lfc_->ReadData(framAddress, 68);

  std::array<std::uint8_t, 68> table{};
  // The buffer is prefilled with 0xCD so that any zeros in the result can only come from the
  // driver.
  table.fill(0xCD);
  ASSERT_EQ(driver_->ReadBlock(blocks::BlockId::FramTable, table), 0);
  EXPECT_TRUE(std::equal(table.begin(), table.begin() + 20, stored.begin()));
  // The 68 - 20 = 48 bytes past the stored part must be zero.
  EXPECT_EQ(std::count(table.begin() + 20, table.end(), 0), 48);

  std::array<std::uint8_t, 52> tps{};
  EXPECT_EQ(driver_->ReadBlock(blocks::BlockId::TPS, tps), 0);  // listed at +8, inside the stored part
  std::array<std::uint8_t, 23> network{};
  const std::uint64_t before = PacketsIn();
  // Network is listed at +48, which now reads as address 0 and so falls outside the window.
  EXPECT_EQ(driver_->ReadBlock(blocks::BlockId::Network, network), DriverOutOfWindow);  // +48 reads as 0
  EXPECT_EQ(PacketsIn() - before, 3u);  // the directory chain only
}

// The module decides how much of the Feature block it holds.
TEST_F(LfcOverUsb, WriteFeatureTakesTheModulesSize) {
  // Word 4 of the FRAM directory holds the Feature block's address.
  const std::uint32_t feature = U32(Directory(Dir::Fram), 4) & ~FramFlag;
  std::vector<std::uint8_t> module(44, 0xEE);
  // The module's copy declares 36 bytes, and the bytes past that are 0xEE so any write beyond 36
  // would show.
  module[0] = 36;
  module[1] = module[2] = module[3] = 0;
  ASSERT_TRUE(lfc_->WriteData(feature, module));

  std::array<std::uint8_t, 44> buffer{};
  buffer.fill(0x11);
  buffer[0] = 44;
  buffer[1] = buffer[2] = buffer[3] = 0;
  ASSERT_EQ(driver_->WriteBlock(blocks::BlockId::Feature, buffer), 0);
  // The driver uses the module's size: the caller's buffer now says 36, bytes 4-35 (32 bytes) are
  // written, and bytes 36-43 keep their 0xEE.
  EXPECT_EQ(U32(buffer, 0), 36u);
  const std::vector<std::uint8_t> after = lfc_->ReadData(feature, 44);
  EXPECT_EQ(U32(after, 0), 36u);
  EXPECT_EQ(std::count(after.begin() + 4, after.begin() + 36, 0x11), 32);
  EXPECT_EQ(std::count(after.begin() + 36, after.end(), 0xEE), 8);
}

TEST_F(LfcOverUsb, FailuresTravelUpUnchanged) {
  std::array<std::uint8_t, 16> buffer{};
  // The module refuses 0xFFFFFF00, and that refusal reaches the caller as DriverRefused.
  EXPECT_EQ(driver_->ReadMemory(0xFFFFFF00, buffer.data(), 16), DriverRefused);  // no such address
  EXPECT_EQ(driver_->ReloadConfig(), 0);
  lfc_->Unplug();
  std::array<std::uint8_t, 23> system{};
  // Once the module is unplugged, Unanswered accepts whichever no-answer status the read ends
  // with.
  EXPECT_TRUE(Unanswered(driver_->ReadBlock(blocks::BlockId::System, system)));
}

// The boot application programs flash in pages of 4,096 bytes; its own
// write command is refused until programming has begun, which shows the
// driver uses it when asked.
TEST_F(SimBusTest, BootLoaderWritesFlashInPages) {
  vsim::ModuleConfig config;
  // The module waits 10 ms before it reappears as its boot application.
  config.switchDelay = std::chrono::milliseconds(10);
  vsim::SimModule& lfc = bus_->AddModule(config);
  {
    TUSB usb(0x0506);
    ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));
    // The USB link to 0x0506 is closed at the end of this scope, before the boot application is
    // looked for at 0x0503.
    ASSERT_EQ(TLFCUSB(&usb).EnterBootloader(), 0);
  }
  TUSB boot(0x0503);
  // This polls up to 200 times at 10 ms intervals for the boot application to appear.
  for (int i = 0; i < 200 && !boot.Connect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(boot.Connected());
  TZR5USB driver(&boot);

  std::vector<std::uint8_t> image(5000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  EXPECT_EQ(driver.WriteFlash(0x28000, image.data(), true, 5000), DriverRefused);  // not yet programming
  // BeginProgramming must come first; until it does, the boot application refuses writes, as the
  // call above shows.
  ASSERT_EQ(driver.BeginProgramming(0x101), 0);
  ASSERT_EQ(driver.EraseFlashSector(12), 0);  // 0x28000-0x2FFFF
  const std::uint64_t before = lfc.GetCounters().packetsIn;
  ASSERT_EQ(driver.WriteFlash(0x28000, image.data(), true, 5000), 0);
  // 5000 bytes in 4,096-byte pages take two packets, one of 4,096 bytes and one of 904.
  EXPECT_EQ(lfc.GetCounters().packetsIn - before, 2u);
  EXPECT_EQ(lfc.ReadFlash(0x28000, 5000), image);
  EXPECT_EQ(driver.ExitBootloader(), 0);
}

}  // namespace
