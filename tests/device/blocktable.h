// The configuration blocks of the DO5 driver interface, and how to find
// them in a simulated module's memory by following its directories.
#pragma once

#include <cstdint>
#include <vector>

#include "device/drivers/do5.h"
#include "simbus.h"

// Which of the four directories lists a block; DirectoryIn reads RO and RW from flash, and Fram
// and Feature from data memory.
enum class Dir { RO, RW, Fram, Feature };

// One row of the catalogue: which directory holds the block's address, where in that directory,
// and how many bytes the block has.
struct Block {
  const char* name;
  blocks::BlockId id;
  // BlockIn uses this flag to choose between ReadData and ReadFlash, so it must match the memory
  // the block's address points into.
  bool writable;  // false for flash blocks
  Dir directory;
  // Byte position, within the directory record, of the block's 32-bit little-endian address. It is
  // not the block's own position in memory.
  int offset;
  // Bytes read by BlockIn and produced by PatternFor, e.g. 745 for "Can Rx".
  int size;
};

// In each directory the offsets step by 4, and every offset + 4 stays inside the length
// DirectoryIn reads for it: 16 + 4 = 20 for RO and RW, 64 + 4 = 68 for Fram, 40 + 4 = 44 for
// Feature. Word 0 of a directory is its length, which PublishOptionalBlocks writes as 20 and 44.
// Word 4 of the Fram directory is the Feature directory's address, so no Fram block uses offset 4.
inline const Block Blocks[] = {
    {"System", blocks::BlockId::System, false, Dir::RO, 4, 23},
    {"ADC", blocks::BlockId::ADC, false, Dir::RO, 8, 64},
    {"DAC", blocks::BlockId::DAC, false, Dir::RO, 12, 37},
    {"RO entry 4", blocks::BlockId::ROEntry4, false, Dir::RO, 16, 20},
    {"Device", blocks::BlockId::Device, false, Dir::RW, 4, 24},
    {"Channel", blocks::BlockId::Channel, false, Dir::RW, 8, 104},
    {"VR", blocks::BlockId::VR, false, Dir::RW, 12, 93},
    {"RW entry 4", blocks::BlockId::RWEntry4, false, Dir::RW, 16, 8},
    {"TPS", blocks::BlockId::TPS, true, Dir::Fram, 8, 52},
    {"Speed/Gear", blocks::BlockId::SpeedGear, true, Dir::Fram, 12, 95},
    {"J1850", blocks::BlockId::J1850, true, Dir::Fram, 16, 14},
    {"Engine Temp", blocks::BlockId::EngineTemp, true, Dir::Fram, 20, 50},
    {"Pressure", blocks::BlockId::Pressure, true, Dir::Fram, 24, 100},
    {"System Voltage", blocks::BlockId::SystemVoltage, true, Dir::Fram, 28, 9},
    {"Wideband", blocks::BlockId::Wideband, true, Dir::Fram, 32, 15},
    {"O2", blocks::BlockId::O2, true, Dir::Fram, 36, 71},
    {"Trim Pot", blocks::BlockId::TrimPot, true, Dir::Fram, 40, 41},
    {"Pulse Width Tuning", blocks::BlockId::PulseWidthTuning, true, Dir::Fram, 44, 70},
    {"Network", blocks::BlockId::Network, true, Dir::Fram, 48, 23},
    {"Can Rx", blocks::BlockId::CanRx, true, Dir::Fram, 52, 745},
    {"Can Tx", blocks::BlockId::CanTx, true, Dir::Fram, 56, 42},
    {"Multiple Map Switch", blocks::BlockId::MultiMapSwitch, true, Dir::Fram, 60, 16},
    {"Global Trim", blocks::BlockId::GlobalTrim, true, Dir::Fram, 64, 25},
    {"Map Switch", blocks::BlockId::MapSwitch, true, Dir::Feature, 8, 9},
    {"Quick Shift", blocks::BlockId::QuickShift, true, Dir::Feature, 12, 36},
    {"Rev Limit", blocks::BlockId::RevLimit, true, Dir::Feature, 16, 18},
    {"Rev Overrun", blocks::BlockId::RevOverrun, true, Dir::Feature, 20, 45},
    {"Start Fuel", blocks::BlockId::StartFuel, true, Dir::Feature, 24, 41},
    {"Accel Pump", blocks::BlockId::AccelPump, true, Dir::Feature, 28, 10},
    {"Auto Tune", blocks::BlockId::AutoTune, true, Dir::Feature, 32, 46},
    {"Feature ext 1", blocks::BlockId::FeatureExt1, true, Dir::Feature, 36, 33},
    {"Feature ext 2", blocks::BlockId::FeatureExt2, true, Dir::Feature, 40, 49},
};

// Marks addresses that point into data memory. Every reader and writer here masks it off before
// addressing memory, e.g. 0x80007300 becomes 0x7300.
inline constexpr std::uint32_t FramFlag = 0x80000000;

// Little-endian read that yields 0 when fewer than 4 bytes remain. For example, offset 20 of a
// 24-byte record reads bytes 20..23, while offset 21 returns 0. The top byte is widened to 32 bits
// before the shift by 24, so 0xFF does not overflow a promoted int.
inline std::uint32_t LE32(const std::vector<std::uint8_t>& record, std::size_t offset) {
  return offset + 4 <= record.size() ? static_cast<std::uint32_t>(record[offset] | record[offset + 1] << 8 |
                                                                 record[offset + 2] << 16 |
                                                                 static_cast<std::uint32_t>(record[offset + 3]) << 24)
                                     : 0;
}

// Follows the directories in the module's memory, bypassing the driver.
inline std::vector<std::uint8_t> DirectoryIn(vsim::MemoryAccess& memory, std::uint32_t bootBlock, Dir directory) {
  // The boot record holds the Fram directory's address at byte 12, the RW directory's at 16 and
  // the RO directory's at 20. Reading 24 bytes keeps offset 20 inside the record.
  const std::vector<std::uint8_t> boot = memory.ReadFlash(bootBlock, 24);
  switch (directory) {
    case Dir::RO:
      return memory.ReadFlash(LE32(boot, 20), 20);
    case Dir::RW:
      return memory.ReadFlash(LE32(boot, 16), 20);
    case Dir::Fram:
      // The Fram directory's address carries FramFlag, which is removed before ReadData.
      return memory.ReadData(LE32(boot, 12) & ~FramFlag, 68);
    case Dir::Feature:
      // The Feature directory is reached only through word 4 of the Fram directory, so this
      // recursion reads the boot record a second time.
      return memory.ReadData(LE32(DirectoryIn(memory, bootBlock, Dir::Fram), 4) & ~FramFlag, 44);
  }
  // Reached only for a value outside the four enumerators; the result is empty, and LE32 then
  // reads 0 from it.
  return {};
}

// Re-reads the boot record and the directory on every call, so entries written later by
// PublishOptionalBlocks are found. The FramFlag mask is applied to flash addresses too; it leaves
// any address without the top bit unchanged.
inline std::vector<std::uint8_t> BlockIn(vsim::MemoryAccess& memory, std::uint32_t bootBlock, const Block& block) {
  const std::uint32_t address =
      LE32(DirectoryIn(memory, bootBlock, block.directory), static_cast<std::size_t>(block.offset)) & ~FramFlag;
  const auto size = static_cast<std::size_t>(block.size);
  return block.writable ? memory.ReadData(address, size) : memory.ReadFlash(address, size);
}

// A recognisable pattern for writing a block.
inline std::vector<std::uint8_t> PatternFor(const Block& block) {
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(block.size));
  // Byte i is (i * 13 + offset) mod 256; for TPS (offset 8) this gives 8, 21, 34, and so on.
  // Because 13 is odd, any 256 consecutive bytes are distinct, and blocks with different offsets
  // start differently.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 13 + block.offset);
  return pattern;
}


// The simulated module publishes no fourth RO and RW blocks and no Feature
// extensions; this lists them at free addresses inside their windows, with
// recognisable contents, so that every block operation has something to
// read and write.
inline void PublishOptionalBlocks(vsim::MemoryAccess& memory, std::uint32_t bootBlock) {
  // Encodes a value little-endian, the inverse of LE32.
  const auto u32 = [](std::uint32_t value) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  };
  // Writes seed, seed + 1, and so on, wrapping at 256; fill(3, 0x40) gives 0x40, 0x41, 0x42.
  const auto fill = [](std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
  };
  const std::vector<std::uint8_t> boot = memory.ReadFlash(bootBlock, 24);
  const std::uint32_t ro = LE32(boot, 20);
  const std::uint32_t rw = LE32(boot, 16);
  // Found the same way DirectoryIn finds it; the flag is masked because WriteData takes plain
  // addresses.
  const std::uint32_t feature = LE32(DirectoryIn(memory, bootBlock, Dir::Fram), 4) & ~FramFlag;
  // Word 0 is the record length, and the word at 16 is the "RO entry 4" slot. The 20 bytes written
  // at 0x7F00 match that row's size of 20.
  memory.WriteFlash(ro, u32(20));
  memory.WriteFlash(ro + 16, u32(0x7F00));
  memory.WriteFlash(0x7F00, fill(20, 0x40));
  // Same layout for RW: the entry at 16 points at 0xFF00, and the 8 bytes written there match the
  // "RW entry 4" size.
  memory.WriteFlash(rw, u32(20));
  memory.WriteFlash(rw + 16, u32(0xFF00));
  memory.WriteFlash(0xFF00, fill(8, 0x60));
  memory.WriteData(feature, u32(44));
  // The entries carry FramFlag like the other data-memory addresses, while the contents below go
  // to the plain addresses that BlockIn reaches after masking.
  memory.WriteData(feature + 36, u32(0x7300 | FramFlag));
  memory.WriteData(feature + 40, u32(0x7340 | FramFlag));
  // 33 bytes from 0x7300 end at 0x7320, below 0x7340, so the two extension blocks do not overlap;
  // the second one ends at 0x7370.
  memory.WriteData(0x7300, fill(33, 0x80));
  memory.WriteData(0x7340, fill(49, 0xA0));
}
