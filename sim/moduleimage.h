// Factory contents of a simulated module: identity records, boot block,
// flash tables with their configuration blocks, the FRAM table with its
// blocks, the model record, and a built-in map with position notes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modulememory.h"

namespace vsim {

// Where the module's firmware keeps its records. The host never assumes
// these: it follows the hardware information and the directories.
namespace layout {
inline constexpr std::uint32_t kBootBlock = 0x5000;
inline constexpr std::uint32_t kGuid = 0x6100;
inline constexpr std::uint32_t kSerialNumber = 0x6110;
inline constexpr std::uint32_t kRoTable = 0x7000;
inline constexpr std::uint32_t kRwTable = 0x8000;
inline constexpr std::uint32_t kModelRecord = 0x20000;
inline constexpr std::uint32_t kApplication = 0x28000;
inline constexpr std::uint32_t kMapDescriptor = 0x6000;  // data memory
inline constexpr std::uint32_t kFramTable = 0x6800;      // data memory
inline constexpr std::uint32_t kAddressFlag = 0x80000000;
}  // namespace layout

struct Identity {
  std::uint32_t hardwareType = 0;
  std::uint32_t hardwareVersion = 0;
  std::uint32_t bootLoaderVersion = 0;
  std::uint32_t firmwareVersion = 0;
  std::uint32_t compatibility = 0;
};

Identity MakeIdentity(const ModuleConfig& config);
std::array<std::uint8_t, 32> HardwareInfoRecord(const Identity& identity);
std::array<std::uint8_t, 8> FirmwareInfoRecord(const Identity& identity);
std::string DefaultSerialNumber(std::uint8_t kind);

// Fills `memory` with the factory image of a module of `kind` (kKindLfc or
// kKindDo5). `widebandModules` is the number of wideband sensor modules the
// "Wideband" block announces; `throttleMethod` is ModuleConfig's.
void BuildFactoryImage(ModuleMemory& memory, std::uint8_t kind, const std::string& serialNumber,
                       int widebandModules, std::uint8_t throttleMethod = 1);

// The 44-byte error record: entry count, then up to five entries of code
// word and time stamp.
std::array<std::uint8_t, 44> ErrorRecord(const std::vector<ErrorEntry>& entries);
std::vector<ErrorEntry> DefaultErrorLog();

// Address of the notes of map position `position` for a module of `kind`,
// or 0 when the module keeps no notes for it.
std::uint32_t NotesAddress(std::uint8_t kind, int position);

}  // namespace vsim
