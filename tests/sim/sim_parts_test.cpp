// The simulator's building blocks on their own: packet reassembly and
// splitting, the CAN tunnel format, flash sectors and programming.
#include <gtest/gtest.h>

#include "canbus.h"
#include "modulememory.h"
#include "packetlink.h"

namespace {

// Counts up from `first`, wrapping at 256 because of the byte cast.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

TEST(PacketLink, SplitAndReassembleAtReportBoundaries) {
  // 56 data bytes fit the first report; 57 need a second; 5120 is the most.
  for (std::size_t size : {0u, 56u, 57u, 116u, 117u, 5120u}) {
    SCOPED_TRACE(size);
    const auto data = Bytes(size, 3);
    const auto reports = vsim::SplitPacket(0xABCD0123, 0x0004, data);
    // Traced through the formula, the first report holds 56 data bytes and each later report holds
    // 60. So 56 gives 119 / 60 = 1 report, 57 gives 2, 116 gives 2, 117 gives 3 and 5120 gives 86.
    EXPECT_EQ(reports.size(), (size + 4 + 59) / 60);
    vsim::PacketAssembler assembler;
    std::optional<vsim::Packet> packet;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      ASSERT_EQ(reports[i].size(), 65u);
      packet = assembler.Add(reports[i]);
      // The assembler returns a packet only when the last report arrives.
      EXPECT_EQ(packet.has_value(), i + 1 == reports.size());
    }
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->code, 0x0004);
    EXPECT_EQ(packet->data, data);
  }
}

TEST(PacketLink, BadLengthsAndForeignTagsAreDropped) {
  vsim::PacketAssembler assembler;
  auto report = vsim::SplitPacket(1, 0x0003, Bytes(6))[0];
  // Bytes 7 and 8 hold the packet length, low byte first. It counts 4 head bytes plus data, so it
  // must be at least 4 and at most 4 + 5120.
  report[7] = 3;  // length 3 < 4
  report[8] = 0;
  EXPECT_FALSE(assembler.Add(report));
  // 0x1405 is 5125.
  report[7] = 0x05;  // length 5125: above 4 + 5120
  report[8] = 0x14;
  EXPECT_FALSE(assembler.Add(report));
  // A continuation with another tag starts a new packet from its bytes.
  const auto longPacket = vsim::SplitPacket(2, 0x0004, Bytes(100));
  // The first report of a 100-byte packet is incomplete. A report with another tag discards it,
  // and that single report forms a complete packet of its own.
  EXPECT_FALSE(assembler.Add(longPacket[0]));
  const auto other = vsim::SplitPacket(3, 0x00EA, {});
  const auto packet = assembler.Add(other[0]);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->code, 0x00EA);
  EXPECT_TRUE(packet->data.empty());
}

TEST(CanTunnel, ParseStopsAtTruncatedEntriesAndSkipsBadLengthCodes) {
  const std::vector<std::uint8_t> data = {
      0x02, 0x02, 0x01, 0x03, 0x4C, 0xAA, 0xBB,  // id 0x4C030102, two bytes
      0x0C, 0x00, 0x00, 0x00, 0x40,              // length code 12: no data
      0x08, 0x01, 0x00};                         // truncated
  // The parser keeps complete entries, treats a length code above 8 as carrying no data, and stops
  // at the first entry whose bytes run out.
  const auto frames = vsim::ParseTunnel(data);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].id, 0x4C030102u);
  EXPECT_EQ(frames[0].data, (std::vector<std::uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(frames[1].id, 0x40000000u);
  EXPECT_TRUE(frames[1].data.empty());
}

TEST(CanTunnel, PackedPacketsStayWithinOneReply) {
  // 100 frames of 8 bytes make 100 entries of 14 bytes. With 4 head bytes and at most 508 bytes
  // per packet, 36 entries fit in one packet, so the frames split 36 + 36 + 28 over 3 packets.
  std::vector<vsim::CanFrame> frames(100, vsim::CanFrame{0x4D010000, Bytes(8)});
  const auto packets = vsim::PackTunnel(frames, 0x1234);
  std::size_t entries = 0;
  for (const auto& p : packets) {
    EXPECT_LE(p.size(), 508u);
    EXPECT_EQ((p.size() - 4) % 14, 0u);
    // Byte 0 carries the low byte of the 0x1234 passed in.
    EXPECT_EQ(p[0], 0x34);
    EXPECT_EQ(p[4], 0x34);  // time byte
    entries += (p.size() - 4) / 14;
  }
  EXPECT_EQ(entries, 100u);
  EXPECT_EQ(packets.size(), 3u);  // 36 entries of 14 bytes fit one packet
}

TEST(FlashMemory, SectorsEraseAndProgram) {
  struct {
    int sector;
    std::uint32_t begin, size;
  } cases[] = {{0, 0x0, 0x1000}, {7, 0x7000, 0x1000}, {8, 0x8000, 0x8000},
               {12, 0x28000, 0x8000}, {21, 0x70000, 0x8000}, {22, 0x78000, 0x1000}, {26, 0x7C000, 0x1000}};
  for (const auto& c : cases) {
    const auto range = vsim::FlashSector(c.sector);
    ASSERT_TRUE(range) << c.sector;
    EXPECT_EQ(range->begin, c.begin) << c.sector;
    EXPECT_EQ(range->size, c.size) << c.sector;
  }
  EXPECT_FALSE(vsim::FlashSector(27));
  EXPECT_FALSE(vsim::FlashSector(-1));

  vsim::ModuleMemory memory;
  ASSERT_TRUE(memory.WriteFlash(0x7FFF, std::vector<std::uint8_t>{0x12}));
  ASSERT_TRUE(memory.WriteFlash(0x8000, std::vector<std::uint8_t>{0x34}));
  // Erasing sector 7 (0x7000 to 0x7FFF) sets 0x7FFF to 0xFF and leaves 0x8000 in sector 8
  // untouched.
  ASSERT_TRUE(memory.EraseSector(7));
  EXPECT_EQ(memory.ReadFlash(0x7FFF, 2), (std::vector<std::uint8_t>{0xFF, 0x34}));
  // `ProgramFlash` may only clear bits. 0x30 clears bits of 0xF0, so it is accepted; 0x0F would
  // need cleared bits set again, so it is refused.
  EXPECT_TRUE(memory.ProgramFlash(0x7000, std::vector<std::uint8_t>{0xF0}));
  EXPECT_TRUE(memory.ProgramFlash(0x7000, std::vector<std::uint8_t>{0x30}));  // clears more bits
  EXPECT_FALSE(memory.ProgramFlash(0x7000, std::vector<std::uint8_t>{0x0F}));  // would set bits
  EXPECT_EQ(memory.ReadFlash(0x7000, 1), std::vector<std::uint8_t>{0x00});
  // A write that runs past the last flash byte is refused, and a read starting at the data size
  // returns nothing.
  EXPECT_FALSE(memory.ProgramFlash(vsim::ModuleMemory::kFlashSize - 1, std::vector<std::uint8_t>{0, 0}));
  EXPECT_TRUE(memory.ReadData(vsim::ModuleMemory::kDataSize, 1).empty());
  EXPECT_FALSE(memory.WriteData(0xFFFFFFFF, std::vector<std::uint8_t>{1}));
}

}  // namespace
