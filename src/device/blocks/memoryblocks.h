// The module's memory blocks, in one table: where each block's address is
// listed, how large the block is, which memory holds it and the window its
// address must lie in. The drivers' block operations, the configuration
// catalogue of the update files and the setup loader's directory packer all
// read this table, so a block's place and size are written down only here.
//
// The module publishes its layout itself: the hardware information points to
// the boot block, the boot block to three directories (RO flash table, RW
// flash table, FRAM table), the FRAM table to the Feature block, and each
// directory lists the addresses of its blocks as u32 words. Addresses in data
// memory carry a flag in bit 31, masked off before use.
//
// Pure data: no link, no driver, so that file-only code (update files and
// their fuzz target) may use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace blocks {

// Every block of the table, in table order.
enum class BlockId : std::uint8_t {
  BootBlock,
  ROTable,
  RWTable,
  FramTable,
  System,
  ADC,
  DAC,
  ROEntry4,
  Device,
  Channel,
  VR,
  RWEntry4,
  Feature,
  TPS,
  SpeedGear,
  J1850,
  EngineTemp,
  Pressure,
  SystemVoltage,
  Wideband,
  Network,
  CanRx,
  CanTx,
  O2,
  TrimPot,
  PulseWidthTuning,
  GlobalTrim,
  MultiMapSwitch,
  MapSwitch,
  QuickShift,
  RevLimit,
  RevOverrun,
  StartFuel,
  AccelPump,
  AutoTune,
  FeatureExt1,
  FeatureExt2,
};

// The record a block's address is read from.
enum class Directory : std::uint8_t { HardwareInfo, BootBlock, ROTable, RWTable, FramTable, Feature };

enum class Memory : std::uint8_t { Flash, Data };

// Addresses a block may have, bounds inclusive.
struct Window {
  std::uint32_t low;
  std::uint32_t high;
};

struct BlockDescriptor {
  BlockId id;
  std::string_view name;  // as the setup files name it; "" for a block they cannot address
  Directory directory;    // where the block's address is listed
  int entryOffset;        // byte offset of that address in the directory
  int size;               // bytes read and written
  Memory memory;
  Window window;
  // A directory that the module may store shorter: what lies past the size
  // in its first u32 reads as 0, so its missing entries list no block.
  bool zeroFilled;
  int sectionType;  // setup-file section type (1-32); 0 for a block the setup files cannot address
};

inline constexpr Window BootWindow{0x5000, 0x6000};
inline constexpr Window ROWindow{0x7000, 0x7FFF};
inline constexpr Window RWWindow{0x8000, 0xFFFF};
inline constexpr Window FramWindow{0x6800, 0x73FF};

// Data-memory addresses carry this flag; it is masked off before the window
// check and before use.
inline constexpr std::uint32_t DataAddressFlag = 0x80000000;

// The blocks, in the order of BlockId. Within a directory, the blocks with a
// section type stand in the order in which the setup loader packs them
// behind that directory when it rewrites it.
inline constexpr std::array<BlockDescriptor, 37> Blocks{{
    // Directories.
    {BlockId::BootBlock, "", Directory::HardwareInfo, 20, 24, Memory::Flash, BootWindow, false, 0},
    {BlockId::ROTable, "RO Flash Table", Directory::BootBlock, 20, 20, Memory::Flash, ROWindow, true, 1},
    {BlockId::RWTable, "RW Flash Table", Directory::BootBlock, 16, 20, Memory::Flash, RWWindow, true, 5},
    {BlockId::FramTable, "Fram Table", Directory::BootBlock, 12, 68, Memory::Data, FramWindow, true, 9},
    // Read-only flash.
    {BlockId::System, "System", Directory::ROTable, 4, 23, Memory::Flash, ROWindow, false, 2},
    {BlockId::ADC, "ADC", Directory::ROTable, 8, 64, Memory::Flash, ROWindow, false, 3},
    {BlockId::DAC, "DAC", Directory::ROTable, 12, 37, Memory::Flash, ROWindow, false, 4},
    {BlockId::ROEntry4, "", Directory::ROTable, 16, 20, Memory::Flash, ROWindow, false, 0},
    // Read-write flash.
    {BlockId::Device, "Device", Directory::RWTable, 4, 24, Memory::Flash, RWWindow, false, 6},
    {BlockId::Channel, "Channel", Directory::RWTable, 8, 104, Memory::Flash, RWWindow, false, 7},
    {BlockId::VR, "VR", Directory::RWTable, 12, 93, Memory::Flash, RWWindow, false, 8},
    {BlockId::RWEntry4, "", Directory::RWTable, 16, 8, Memory::Flash, RWWindow, false, 0},
    // Data memory, listed in the FRAM table.
    {BlockId::Feature, "Feature", Directory::FramTable, 4, 44, Memory::Data, FramWindow, true, 17},
    {BlockId::TPS, "TPS", Directory::FramTable, 8, 52, Memory::Data, FramWindow, false, 10},
    {BlockId::SpeedGear, "Speed/Gear", Directory::FramTable, 12, 95, Memory::Data, FramWindow, false, 11},
    {BlockId::J1850, "J1850", Directory::FramTable, 16, 14, Memory::Data, FramWindow, false, 12},
    {BlockId::EngineTemp, "Engine Temp", Directory::FramTable, 20, 50, Memory::Data, FramWindow, false, 14},
    {BlockId::Pressure, "Pressure", Directory::FramTable, 24, 100, Memory::Data, FramWindow, false, 15},
    {BlockId::SystemVoltage, "System Voltage", Directory::FramTable, 28, 9, Memory::Data, FramWindow, false,
     13},
    {BlockId::Wideband, "Wideband", Directory::FramTable, 32, 15, Memory::Data, FramWindow, false, 16},
    {BlockId::Network, "Network", Directory::FramTable, 48, 23, Memory::Data, FramWindow, false, 25},
    {BlockId::CanRx, "Can Rx", Directory::FramTable, 52, 745, Memory::Data, FramWindow, false, 27},
    {BlockId::CanTx, "Can Tx", Directory::FramTable, 56, 42, Memory::Data, FramWindow, false, 26},
    {BlockId::O2, "O2", Directory::FramTable, 36, 71, Memory::Data, FramWindow, false, 28},
    {BlockId::TrimPot, "Trim Pot", Directory::FramTable, 40, 41, Memory::Data, FramWindow, false, 29},
    {BlockId::PulseWidthTuning, "Pulse Width Tuning", Directory::FramTable, 44, 70, Memory::Data, FramWindow,
     false, 30},
    {BlockId::GlobalTrim, "Global Trim", Directory::FramTable, 64, 25, Memory::Data, FramWindow, false, 31},
    {BlockId::MultiMapSwitch, "Multiple Map Switch", Directory::FramTable, 60, 16, Memory::Data, FramWindow,
     false, 32},
    // Data memory, listed in the Feature block.
    {BlockId::MapSwitch, "Map Switch", Directory::Feature, 8, 9, Memory::Data, FramWindow, false, 18},
    {BlockId::QuickShift, "Quick Shift", Directory::Feature, 12, 36, Memory::Data, FramWindow, false, 19},
    {BlockId::RevLimit, "Rev Limit", Directory::Feature, 16, 18, Memory::Data, FramWindow, false, 20},
    {BlockId::RevOverrun, "Rev Overrun", Directory::Feature, 20, 45, Memory::Data, FramWindow, false, 21},
    {BlockId::StartFuel, "Start Fuel", Directory::Feature, 24, 41, Memory::Data, FramWindow, false, 22},
    {BlockId::AccelPump, "Accel Pump", Directory::Feature, 28, 10, Memory::Data, FramWindow, false, 23},
    {BlockId::AutoTune, "Auto Tune", Directory::Feature, 32, 46, Memory::Data, FramWindow, false, 24},
    {BlockId::FeatureExt1, "", Directory::Feature, 36, 33, Memory::Data, FramWindow, false, 0},
    {BlockId::FeatureExt2, "", Directory::Feature, 40, 49, Memory::Data, FramWindow, false, 0},
}};

constexpr const BlockDescriptor& Of(BlockId id) { return Blocks[static_cast<std::size_t>(id)]; }

constexpr int SizeOf(BlockId id) { return Of(id).size; }

// The bytes of one block, as the module holds them.
template <BlockId Id>
using BlockBytes = std::array<std::uint8_t, static_cast<std::size_t>(SizeOf(Id))>;

// A block the host may write: the data-memory blocks except the FRAM table,
// which only the setup loader rewrites, as plain memory.
constexpr bool Writable(BlockId id) { return Of(id).memory == Memory::Data && id != BlockId::FramTable; }

// The block that is the directory `directory`; none for the hardware
// information, which is a record of its own.
constexpr std::optional<BlockId> BlockOf(Directory directory) {
  switch (directory) {
    case Directory::HardwareInfo:
      return std::nullopt;
    case Directory::BootBlock:
      return BlockId::BootBlock;
    case Directory::ROTable:
      return BlockId::ROTable;
    case Directory::RWTable:
      return BlockId::RWTable;
    case Directory::FramTable:
      return BlockId::FramTable;
    case Directory::Feature:
      return BlockId::Feature;
  }
  return std::nullopt;
}

// The directory that block `id` is; none for a block that lists no others.
constexpr std::optional<Directory> DirectoryOf(BlockId id) {
  for (Directory directory : {Directory::BootBlock, Directory::ROTable, Directory::RWTable,
                              Directory::FramTable, Directory::Feature}) {
    if (BlockOf(directory) == id) return directory;
  }
  return std::nullopt;
}

// The block a setup-file section type addresses; null for any other number.
constexpr const BlockDescriptor* BySectionType(int sectionType) {
  if (sectionType == 0) return nullptr;
  for (const BlockDescriptor& block : Blocks) {
    if (block.sectionType == sectionType) return &block;
  }
  return nullptr;
}

// The address stored for `block` in its directory, with the data-memory
// flag masked off; false when it lies outside the block's window.
bool TakeAddress(const BlockDescriptor& block, std::uint32_t stored, std::uint32_t& address);

}  // namespace blocks
