// The configuration blocks of the DO5 driver interface, and how to find
// them in a simulated module's memory by following its directories.
#pragma once

#include <cstdint>
#include <vector>

#include "device/drivers/do5.h"
#include "simbus.h"

using ReadOperation = int (TZR5::*)(std::uint8_t*);
using WriteOperation = int (TZR5::*)(const std::uint8_t*);

enum class Dir { RO, RW, Fram, Feature };

struct Block {
  const char* name;
  ReadOperation read;
  WriteOperation write;  // null for flash blocks
  Dir directory;
  int offset;
  int size;
};

inline const Block Blocks[] = {
    {"System", &TZR5::ReadSystem, nullptr, Dir::RO, 4, 23},
    {"ADC", &TZR5::ReadADC, nullptr, Dir::RO, 8, 64},
    {"DAC", &TZR5::ReadDAC, nullptr, Dir::RO, 12, 37},
    {"RO entry 4", &TZR5::ReadROEntry4, nullptr, Dir::RO, 16, 20},
    {"Device", &TZR5::ReadDevice, nullptr, Dir::RW, 4, 24},
    {"Channel", &TZR5::ReadChannel, nullptr, Dir::RW, 8, 104},
    {"VR", &TZR5::ReadVR, nullptr, Dir::RW, 12, 93},
    {"RW entry 4", &TZR5::ReadRWEntry4, nullptr, Dir::RW, 16, 8},
    {"TPS", &TZR5::ReadTPS, &TZR5::WriteTPS, Dir::Fram, 8, 52},
    {"Speed/Gear", &TZR5::ReadSpeedGear, &TZR5::WriteSpeedGear, Dir::Fram, 12, 95},
    {"J1850", &TZR5::ReadJ1850, &TZR5::WriteJ1850, Dir::Fram, 16, 14},
    {"Engine Temp", &TZR5::ReadEngineTemp, &TZR5::WriteEngineTemp, Dir::Fram, 20, 50},
    {"Pressure", &TZR5::ReadPressure, &TZR5::WritePressure, Dir::Fram, 24, 100},
    {"System Voltage", &TZR5::ReadSystemVoltage, &TZR5::WriteSystemVoltage, Dir::Fram, 28, 9},
    {"Wideband", &TZR5::ReadWideband, &TZR5::WriteWideband, Dir::Fram, 32, 15},
    {"O2", &TZR5::ReadO2, &TZR5::WriteO2, Dir::Fram, 36, 71},
    {"Trim Pot", &TZR5::ReadTrimPot, &TZR5::WriteTrimPot, Dir::Fram, 40, 41},
    {"Pulse Width Tuning", &TZR5::ReadPulseWidthTuning, &TZR5::WritePulseWidthTuning, Dir::Fram, 44, 70},
    {"Network", &TZR5::ReadNetwork, &TZR5::WriteNetwork, Dir::Fram, 48, 23},
    {"Can Rx", &TZR5::ReadCanRx, &TZR5::WriteCanRx, Dir::Fram, 52, 745},
    {"Can Tx", &TZR5::ReadCanTx, &TZR5::WriteCanTx, Dir::Fram, 56, 42},
    {"Multiple Map Switch", &TZR5::ReadMultiMapSwitch, &TZR5::WriteMultiMapSwitch, Dir::Fram, 60, 16},
    {"Global Trim", &TZR5::ReadGlobalTrim, &TZR5::WriteGlobalTrim, Dir::Fram, 64, 25},
    {"Map Switch", &TZR5::ReadMapSwitch, &TZR5::WriteMapSwitch, Dir::Feature, 8, 9},
    {"Quick Shift", &TZR5::ReadQuickShift, &TZR5::WriteQuickShift, Dir::Feature, 12, 36},
    {"Rev Limit", &TZR5::ReadRevLimit, &TZR5::WriteRevLimit, Dir::Feature, 16, 18},
    {"Rev Overrun", &TZR5::ReadRevOverrun, &TZR5::WriteRevOverrun, Dir::Feature, 20, 45},
    {"Start Fuel", &TZR5::ReadStartFuel, &TZR5::WriteStartFuel, Dir::Feature, 24, 41},
    {"Accel Pump", &TZR5::ReadAccelPump, &TZR5::WriteAccelPump, Dir::Feature, 28, 10},
    {"Auto Tune", &TZR5::ReadAutoTune, &TZR5::WriteAutoTune, Dir::Feature, 32, 46},
    {"Feature ext 1", &TZR5::ReadFeatureExt1, &TZR5::WriteFeatureExt1, Dir::Feature, 36, 33},
    {"Feature ext 2", &TZR5::ReadFeatureExt2, &TZR5::WriteFeatureExt2, Dir::Feature, 40, 49},
};

inline constexpr std::uint32_t FramFlag = 0x80000000;

inline std::uint32_t LE32(const std::vector<std::uint8_t>& record, std::size_t offset) {
  return offset + 4 <= record.size() ? static_cast<std::uint32_t>(record[offset] | record[offset + 1] << 8 |
                                                                 record[offset + 2] << 16 |
                                                                 static_cast<std::uint32_t>(record[offset + 3]) << 24)
                                     : 0;
}

// Follows the directories in the module's memory, bypassing the driver.
inline std::vector<std::uint8_t> DirectoryIn(vsim::MemoryAccess& memory, std::uint32_t bootBlock, Dir directory) {
  const std::vector<std::uint8_t> boot = memory.ReadFlash(bootBlock, 24);
  switch (directory) {
    case Dir::RO:
      return memory.ReadFlash(LE32(boot, 20), 20);
    case Dir::RW:
      return memory.ReadFlash(LE32(boot, 16), 20);
    case Dir::Fram:
      return memory.ReadData(LE32(boot, 12) & ~FramFlag, 68);
    case Dir::Feature:
      return memory.ReadData(LE32(DirectoryIn(memory, bootBlock, Dir::Fram), 4) & ~FramFlag, 44);
  }
  return {};
}

inline std::vector<std::uint8_t> BlockIn(vsim::MemoryAccess& memory, std::uint32_t bootBlock, const Block& block) {
  const std::uint32_t address =
      LE32(DirectoryIn(memory, bootBlock, block.directory), static_cast<std::size_t>(block.offset)) & ~FramFlag;
  const auto size = static_cast<std::size_t>(block.size);
  return block.write == nullptr ? memory.ReadFlash(address, size) : memory.ReadData(address, size);
}

// A recognisable pattern for writing a block.
inline std::vector<std::uint8_t> PatternFor(const Block& block) {
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(block.size));
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 13 + block.offset);
  return pattern;
}


// The simulated module publishes no fourth RO and RW blocks and no Feature
// extensions; this lists them at free addresses inside their windows, with
// recognisable contents, so that every block operation has something to
// read and write.
inline void PublishOptionalBlocks(vsim::MemoryAccess& memory, std::uint32_t bootBlock) {
  const auto u32 = [](std::uint32_t value) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  };
  const auto fill = [](std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
  };
  const std::vector<std::uint8_t> boot = memory.ReadFlash(bootBlock, 24);
  const std::uint32_t ro = LE32(boot, 20);
  const std::uint32_t rw = LE32(boot, 16);
  const std::uint32_t feature = LE32(DirectoryIn(memory, bootBlock, Dir::Fram), 4) & ~FramFlag;
  memory.WriteFlash(ro, u32(20));
  memory.WriteFlash(ro + 16, u32(0x7F00));
  memory.WriteFlash(0x7F00, fill(20, 0x40));
  memory.WriteFlash(rw, u32(20));
  memory.WriteFlash(rw + 16, u32(0xFF00));
  memory.WriteFlash(0xFF00, fill(8, 0x60));
  memory.WriteData(feature, u32(44));
  memory.WriteData(feature + 36, u32(0x7300 | FramFlag));
  memory.WriteData(feature + 40, u32(0x7340 | FramFlag));
  memory.WriteData(0x7300, fill(33, 0x80));
  memory.WriteData(0x7340, fill(49, 0xA0));
}
