// The two address spaces of a simulated module: data memory (RAM and FRAM,
// read and written freely) and flash (NOR semantics: erasing a sector sets
// its bytes to 0xFF, programming can only clear bits).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simbus.h"

namespace vsim {

// Flash sectors as the module's boot loader numbers them: 4 KiB sectors 0-7
// (0x0000-0x7FFF), 32 KiB sectors 8-21 (0x8000-0x77FFF), 4 KiB sectors
// 22-26 (0x78000-0x7CFFF). Sector 26 holds the boot loader itself.
struct SectorRange {
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
};
std::optional<SectorRange> FlashSector(int sector);
inline constexpr int kBootLoaderSector = 26;

class ModuleMemory : public MemoryAccess {
 public:
  static constexpr std::uint32_t kDataSize = 0x10000;
  static constexpr std::uint32_t kFlashSize = 0x7D000;

  ModuleMemory();

  [[nodiscard]] std::vector<std::uint8_t> ReadData(std::uint32_t address, std::size_t length) const override;
  bool WriteData(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t length) const override;
  bool WriteFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) override;

  // Sets every byte of the sector to 0xFF. False for an unknown sector.
  bool EraseSector(int sector);
  // Programs flash as the chip does (new = old AND bytes). Returns false
  // when the range is outside flash or when a bit would have had to go
  // from 0 to 1 (the sector was not erased); the AND is applied anyway.
  bool ProgramFlash(std::uint32_t address, std::span<const std::uint8_t> bytes);

  // State file: both spaces with a header and a checksum, written to a
  // temporary file and renamed. Load accepts only a file of this module
  // kind with exactly the expected sizes; it changes nothing otherwise.
  bool Save(const std::string& path, std::uint8_t kind) const;
  bool Load(const std::string& path, std::uint8_t kind);

 private:
  mutable std::mutex lock_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> flash_;
};

// True when [address, address + length) lies inside a space of `size` bytes.
inline bool InRange(std::uint64_t address, std::uint64_t length, std::uint64_t size) {
  return address <= size && length <= size - address;
}

}  // namespace vsim
