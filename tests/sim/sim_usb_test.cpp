// The LFC module over USB, seen from a raw host: identification, the
// memory-block chain, memory commands and their limits, error replies,
// live channels and the built-in map.
#include <gtest/gtest.h>

#include "rawclient.h"
#include "simbus.h"

namespace {

using simtest::AddressCount;
using simtest::RawClient;
using simtest::U16;
using simtest::U32;

// Same setup as the fault tests, plus helpers that read memory and strip the status byte.
class LfcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = vsim::SimBus::CreateTemporary();
    module = &bus->AddModule({});
    client = std::make_unique<RawClient>(bus->Folder() + "/lfc.sock");
    ASSERT_TRUE(client->Connected());
  }

  // Returns the bytes after the status byte. It returns an empty vector when there is no reply, no
  // data or a non-zero status, so the callers' size checks fail instead of the test reading out of
  // range.
  std::vector<std::uint8_t> Read(std::uint16_t code, std::uint32_t address, std::uint16_t count) {
    const auto reply = client->Exchange(code, AddressCount(address, count));
    EXPECT_TRUE(reply.has_value());
    if (!reply || reply->data.empty() || reply->data[0] != 0) return {};
    return {reply->data.begin() + 1, reply->data.end()};
  }
  // Command 0x0003 reads data memory and 0x0006 reads flash.
  std::vector<std::uint8_t> ReadData(std::uint32_t a, std::uint16_t n) { return Read(0x0003, a, n); }
  std::vector<std::uint8_t> ReadFlash(std::uint32_t a, std::uint16_t n) { return Read(0x0006, a, n); }

  std::unique_ptr<vsim::SimBus> bus;
  vsim::SimModule* module = nullptr;
  std::unique_ptr<RawClient> client;
};

TEST_F(LfcTest, HelloAndIdentification) {
  EXPECT_EQ(client->GetHello().vendorId, 0xF055);
  EXPECT_EQ(client->GetHello().productId, 0x0506);
  // Both report lengths are 65 bytes, matching the reports the client splits packets into.
  EXPECT_EQ(client->GetHello().inputLength, 65);
  EXPECT_EQ(client->GetHello().outputLength, 65);

  const auto hw = client->Exchange(0x00EA);
  ASSERT_TRUE(hw);
  // The 0x00EA reply is a status byte followed by 32 bytes, so its fields start at offset 1.
  ASSERT_EQ(hw->data.size(), 33u);
  EXPECT_EQ(hw->data[0], 0);
  EXPECT_EQ(U32(hw->data, 1), 12u);  // hardware type of the LFC
  const auto fw = client->Exchange(0x00EB);
  ASSERT_TRUE(fw);
  // The 0x00EB reply has no status byte; its first word is checked only against a lower bound.
  ASSERT_EQ(fw->data.size(), 8u);
  EXPECT_GE(U32(fw->data, 0), 66571u);
  EXPECT_EQ(U32(fw->data, 4), 0u);

  const auto errors = client->Exchange(0x00E8);
  ASSERT_TRUE(errors);
  ASSERT_EQ(errors->data.size(), 44u);
  // The 0x00E8 reply starts with a count of 2, which matches the error-count channel read in the
  // live test.
  EXPECT_EQ(U32(errors->data, 0), 2u);
  EXPECT_EQ(U32(errors->data, 4), 0x40000C1Eu);
}

// Follows the chain a driver follows: hardware information -> boot block
// -> directories -> blocks, checking every address against its window and
// every block's stored size.
TEST_F(LfcTest, BlockChainLeadsToEveryBlock) {
  const auto hw = client->Exchange(0x00EA);
  ASSERT_TRUE(hw);
  // The boot-block address sits at offset 20 of the hardware data, which is offset 21 of the reply
  // after the status byte.
  const std::uint32_t bootAddress = U32(hw->data, 1 + 20);
  ASSERT_GE(bootAddress, 0x5000u);
  ASSERT_LE(bootAddress, 0x6000u);
  const auto boot = ReadFlash(bootAddress, 24);
  ASSERT_EQ(boot.size(), 24u);

  struct Directory {
    std::uint32_t pointer;
    bool flash;
    std::uint16_t size;
    std::uint32_t low, high;
    std::vector<std::pair<int, std::uint32_t>> blocks;  // (offset, size)
  };
  // The directory pointers sit at boot offsets 20, 16 and 12. The first two lead into flash; the
  // third, with its top bit cleared, leads into data memory. Each directory and each block begins
  // with its own size as a 32-bit word.
  const Directory directories[] = {
      {U32(boot, 20), true, 20, 0x7000, 0x7FFF, {{4, 23}, {8, 64}, {12, 37}}},
      {U32(boot, 16), true, 20, 0x8000, 0xFFFF, {{4, 24}, {8, 104}, {12, 93}}},
      {U32(boot, 12) & 0x7FFFFFFF, false, 68, 0x6800, 0x73FF,
       {{4, 44}, {8, 52}, {12, 95}, {16, 14}, {20, 50}, {24, 100}, {28, 9}, {32, 15}, {36, 71}, {40, 41},
        {44, 70}, {48, 23}, {52, 745}, {56, 42}, {60, 16}, {64, 25}}},
  };
  for (const Directory& d : directories) {
    SCOPED_TRACE(d.pointer);
    ASSERT_GE(d.pointer, d.low);
    ASSERT_LE(d.pointer, d.high);
    const auto table = d.flash ? ReadFlash(d.pointer, d.size) : ReadData(d.pointer, d.size);
    ASSERT_EQ(table.size(), d.size);
    EXPECT_EQ(U32(table, 0), d.size);
    for (const auto& [offset, size] : d.blocks) {
      // The top bit of each stored pointer is cleared before it is used as an address.
      const std::uint32_t address = U32(table, offset) & 0x7FFFFFFF;
      ASSERT_GE(address, d.low) << offset;
      ASSERT_LE(address, d.high) << offset;
      // Blocks longer than one chunk are read in 256-byte pieces.
      std::vector<std::uint8_t> block;
      // A read of 257 bytes is refused, so blocks are read in pieces of at most 256 bytes; the
      // 745-byte block is read as 256 + 256 + 233.
      for (std::uint32_t done = 0; done < size; done += 256) {
        const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(256, size - done));
        const auto piece = d.flash ? ReadFlash(address + done, n) : ReadData(address + done, n);
        block.insert(block.end(), piece.begin(), piece.end());
      }
      ASSERT_EQ(block.size(), size);
      EXPECT_EQ(U32(block, 0), size) << "block at directory offset " << offset;
    }
  }
  // "Feature" is the directory of its own sub-blocks.
  const auto fram = ReadData(U32(boot, 12) & 0x7FFFFFFF, 68);
  // The first pointer in the data-memory directory (offset 4) leads to the feature block, whose
  // own sub-block pointers start at offset 8.
  const auto feature = ReadData(U32(fram, 4) & 0x7FFFFFFF, 44);
  const std::pair<int, std::uint32_t> subBlocks[] = {{8, 9}, {12, 36}, {16, 18}, {20, 45}, {24, 41}, {28, 10}, {32, 46}};
  for (const auto& [offset, size] : subBlocks) {
    const auto block = ReadData(U32(feature, offset) & 0x7FFFFFFF, static_cast<std::uint16_t>(size));
    EXPECT_EQ(U32(block, 0), size) << offset;
  }

  const auto serial = ReadFlash(0x6110, 16);
  // The string is built from a `char` pointer, so it relies on a terminator within the 16 bytes
  // read.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(serial.data())), "LFC000123");
  const auto model = ReadFlash(0x20000, 22);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.data() + 4)), "LFC-2C");
  EXPECT_EQ(U16(model, 20), 2);
}

TEST_F(LfcTest, MemoryWriteThenReadAcrossChunks) {
  // The request is the 6-byte address/count head followed by 256 payload bytes, which is why the
  // comparison below starts at `request.begin() + 6`.
  std::vector<std::uint8_t> request = AddressCount(0x1000, 256);
  for (int i = 0; i < 256; ++i) request.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
  const auto ack = client->Exchange(0x0004, request);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->data, std::vector<std::uint8_t>{0});
  const auto back = ReadData(0x1000, 256);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), request.begin() + 6));
  // The last written byte, 0x1000 + 255 = 0x10FF, is checked directly in module memory, bypassing
  // the protocol.
  EXPECT_EQ(module->ReadData(0x10FF, 1), std::vector<std::uint8_t>{static_cast<std::uint8_t>(255 ^ 0x5A)});
}

// Every malformed or impossible request gets a reply with its own code and
// a non-zero status byte, and nothing else.
TEST_F(LfcTest, ErrorRepliesCarryStatusOnly) {
  // Appends `extra` bytes of 0xAB to the head, so the data length can disagree with the count.
  auto withData = [](std::vector<std::uint8_t> head, std::size_t extra) {
    head.resize(head.size() + extra, 0xAB);
    return head;
  };
  struct Case {
    const char* what;
    std::uint16_t code;
    std::vector<std::uint8_t> data;
    std::uint8_t status;
  } cases[] = {
      {"read beyond data memory", 0x0003, AddressCount(0xFFF0, 32), 2},
      {"read at a huge address", 0x0006, AddressCount(0xFFFFFF00, 16), 2},
      {"read of 257 bytes", 0x0003, AddressCount(0, 257), 3},
      {"read of 0 bytes", 0x0006, AddressCount(0, 0), 3},
      {"read request too short", 0x0003, {0, 0, 0}, 3},
      {"write count and data disagree", 0x0004, withData(AddressCount(0x100, 8), 7), 3},
      {"write beyond data memory", 0x0004, withData(AddressCount(0xFFFC, 8), 8), 2},
      {"unknown command", 0x7777, {}, 1},
      {"erase in the main application", 0x0023, {12}, 4},
      {"flash write in the main application", 0x0022, withData(AddressCount(0x28000, 4), 4), 4},
      {"reload without prepare", 0x5000, {}, 4},
  };
  for (const Case& c : cases) {
    const auto reply = client->Exchange(c.code, c.data);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->data, std::vector<std::uint8_t>{c.status}) << c.what;
  }
  // The refused write at 0xFFFC left memory unchanged.
  EXPECT_EQ(module->ReadData(0xFFFC, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // 0x5001 prepares, after which the reload (0x5000) is accepted.
  ASSERT_TRUE(client->Exchange(0x5001));
  EXPECT_EQ(client->Exchange(0x5000).value().data, std::vector<std::uint8_t>{0});
}

TEST_F(LfcTest, LiveChannelsHaveTheirTableSizes) {
  // 3000 rpm and 25 % TPS; channel 197 reports TPS in tenths, so it reads 250. Channel 195 reads
  // in hundredths, so a knob at 0 V reads 1000, or +10.00 %.
  module->HoldEngine(3000, 25.0);
  module->SetTrimKnobs(0.0, 2.5, 5.0);
  // Engine RPM (U16), TPS % (U16), Ch 0 pulse width in (U32), Error Count
  // (U8), Trim Pot 1 % (S16), Ch 0 adjustment (S32), an id the LFC lacks
  // (5, a DO5 channel) and System Flags (U32).
  const auto reply = client->Exchange(0x0005, {28, 197, 33, 195, 242, 46, 5, 143});
  ASSERT_TRUE(reply);
  // Values are packed back to back in request order, and id 5 adds nothing. That gives offsets 0,
  // 2, 4, 8, 9 and 11, with the U32 flags at 15, for 19 bytes in all.
  ASSERT_EQ(reply->data.size(), 2u + 2 + 4 + 1 + 2 + 4 + 4);
  const auto& d = reply->data;
  EXPECT_EQ(U16(d, 0), 3000);
  EXPECT_EQ(U16(d, 2), 250);
  EXPECT_EQ(U32(d, 4), static_cast<std::uint32_t>((1.5 + 2.5) * 72000));
  EXPECT_EQ(d[8], 2);
  EXPECT_EQ(static_cast<std::int16_t>(U16(d, 9)), 1000);  // knob at 0 V: +10.00 %
  EXPECT_NE(U32(d, 15) & 0x04, 0u);                       // engine running
  EXPECT_NE(U32(d, 15) & 0x10, 0u);                       // tables active

  // `SetLive` pins a channel's value. `ClearLive` returns channel 28 to the simulated 3000, while
  // channel 198 stays pinned; channel 5 has no value on the LFC.
  module->SetLive(28, 4321);
  module->SetLive(198, -25);
  const auto pinned = client->Exchange(0x0005, {28, 198});
  ASSERT_TRUE(pinned);
  EXPECT_EQ(U16(pinned->data, 0), 4321);
  EXPECT_EQ(static_cast<std::int16_t>(U16(pinned->data, 2)), -25);
  module->ClearLive(28);
  EXPECT_EQ(module->LiveValue(28), 3000);
  EXPECT_EQ(module->LiveValue(198), -25);
  EXPECT_FALSE(module->LiveValue(5).has_value());
}

// The output pulse width follows the map cell under the operating point:
// changing that cell through the protocol changes the live adjustment.
TEST_F(LfcTest, LiveAdjustmentFollowsTheMap) {
  // 500 rpm and 0 % TPS select the table's first cell, so a one-byte write at the table address
  // changes the cell in use.
  module->HoldEngine(500, 0.0);         // first row, first column
  module->SetTrimKnobs(2.5, 2.5, 2.5);  // dial trims at 0 %
  const auto descriptor = ReadData(0x6000, 8);
  // The built-in map has 4 headers, unlike the 2 written from the map file.
  ASSERT_EQ(U32(descriptor, 0), 4u);
  const auto header = ReadData(U32(descriptor, 4) & 0x7FFFFFFF, 16);
  EXPECT_EQ(header[0] & 0x3F, 1);
  EXPECT_EQ(header[1], 0x40);
  const std::uint32_t table = U32(header, 12) & 0x7FFFFFFF;
  std::vector<std::uint8_t> write = AddressCount(table, 1);
  // The cell byte is 100 plus the percentage, so 112 gives +12 %. It reads back as 1200 on channel
  // 46, in the same hundredths as the trim.
  write.push_back(100 + 12);  // +12 %
  ASSERT_EQ(client->Exchange(0x0004, write).value().data[0], 0);
  const auto adjustment = client->Exchange(0x0005, {46});
  ASSERT_TRUE(adjustment);
  EXPECT_EQ(static_cast<std::int32_t>(U32(adjustment->data, 0)), 1200);

  const auto notes = ReadData(0x7780 + 128, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes.data())), "Base map");
}

TEST_F(LfcTest, MapWriteRaisesEditModeFlag) {
  // Command 0x5002 sets bit 0x08 of the system flags in channel 143, and 0x5003 clears it.
  ASSERT_EQ(client->Exchange(0x5002).value().data[0], 0);
  EXPECT_NE(module->LiveValue(143).value() & 0x08, 0);
  ASSERT_EQ(client->Exchange(0x5003).value().data[0], 0);
  EXPECT_EQ(module->LiveValue(143).value() & 0x08, 0);
}

TEST_F(LfcTest, LargeRequestPacketIsReassembled) {
  // 6 + 256 bytes of request data span five reports; a packet with a fresh
  // tag in the middle discards the unfinished one.
  std::vector<std::uint8_t> request = AddressCount(0x2000, 256);
  request.resize(6 + 256, 0x77);
  // The hand-built first report uses tag 1, code 0x0004 and a length of 266 (bytes 0x0A and 0x01),
  // but its packet is never finished.
  std::vector<std::uint8_t> report(65, 0);
  report[1] = 0x01;  // tag 1
  report[5] = 0x04;  // code 0x0004, length 4 + 262
  report[7] = static_cast<std::uint8_t>((4 + 262) & 0xFF);
  report[8] = static_cast<std::uint8_t>((4 + 262) >> 8);
  ASSERT_TRUE(client->WriteReport(report));
  // The full packet is sent under tag 2. Its (262 + 4 + 59) / 60 = 5 reports replace the
  // unfinished tag-1 packet, so only one reply comes back.
  ASSERT_TRUE(client->SendPacket(0x0004, request, 0x2));
  const auto reply = client->ReadPacket();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, 0x0004);
  EXPECT_EQ(reply->data, std::vector<std::uint8_t>{0});
  // The last of the 256 bytes, at 0x20FF, holds the fill byte, which shows the whole reassembled
  // write was applied.
  EXPECT_EQ(module->ReadData(0x20FF, 1), std::vector<std::uint8_t>{0x77});
}

}  // namespace
