// Where a module's firmware lives in its flash: the sectors a firmware update
// erases and rewrites, and so the largest image an update can carry.
//
// The boot loader numbers the flash in sectors of 4 KiB (0 to 7, from 0), of
// 32 KiB (8 to 21, from 0x8000) and of 4 KiB again (22 to 26, from 0x78000);
// sector 26, at 0x7C000, holds the boot loader itself and cannot be
// written. The firmware occupies sectors 12 to 25: 0x28000 to 0x7BFFF.
#pragma once

#include <cstdint>
#include <string>

namespace firmwarearea {

inline constexpr int FirstSector = 12;
inline constexpr int LastSector = 25;

constexpr std::uint32_t SectorSize(int sector) { return sector >= 8 && sector <= 21 ? 0x8000 : 0x1000; }

constexpr std::uint32_t SectorAddress(int sector) {
  std::uint32_t address = 0;
  for (int below = 0; below < sector; ++below) address += SectorSize(below);
  return address;
}

inline constexpr std::uint32_t Address = SectorAddress(FirstSector);
inline constexpr std::uint32_t Size = SectorAddress(LastSector + 1) - Address;
static_assert(Address == 0x28000 && Size == 0x54000);

// True when an image of `size` bytes fits the area.
constexpr bool Fits(std::uint64_t size) { return size <= Size; }
// Why an image of `size` bytes cannot be flashed, for the user.
std::string TooLargeText(std::uint64_t size);

}  // namespace firmwarearea
