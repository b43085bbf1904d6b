// Images of the module's configuration flash sectors kept in files when an
// update erased a sector and could not write it again ("Configuration_0x7000.bin",
// then "_x2", "_x3"... before the extension), found again later and checked
// before anything is written back. Also the check of a sector as the module
// holds it: its directory and the size word of every block it lists.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace keptconfiguration {

// Largest image a configuration sector can hold.
inline constexpr std::size_t SectorSize = 0x1000;

struct TKeptImage {
  std::uint32_t Address = 0;  // 0x7000 or 0x8000
  int Sector = 0;             // 7 or 8
  std::vector<std::uint8_t> Image;
  std::string Path;
};

// The flash sector whose start is `address`, or 0 for an address that is
// not a configuration sector's.
int SectorAt(std::uint32_t address);

// Writes `image` (for the sector at `address`) into `folder` under the
// first free name, through a temporary file renamed into place. The path,
// or empty when it could not be written.
std::string Keep(const std::string& folder, std::uint32_t address, std::span<const std::uint8_t> image);

// The newest kept image of each configuration sector in `folder` (the
// highest "_xN"). A file that is too large or is no sector image is left
// out and named in `problems`.
std::vector<TKeptImage> Find(const std::string& folder, std::vector<std::string>& problems);

// Whether `image`, the start of the sector at `address`, holds a directory
// of the right size whose entries lie inside the image and point at blocks
// with their own size words. `why` says what is wrong.
bool IsSectorImage(std::uint32_t address, std::span<const std::uint8_t> image, std::string& why);

// How many bytes from the sector's start the directory and the blocks it
// lists take, as far as the directory tells (at least the directory).
std::size_t ListedExtent(std::uint32_t address, std::span<const std::uint8_t> directory);

}  // namespace keptconfiguration
