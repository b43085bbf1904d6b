/*
 * Implements the module's two byte spaces behind one mutex: data memory starts zeroed and flash
 * starts erased at 0xFF. Direct reads and writes go through Slice and Store, which check bounds
 * with InRange and copy either everything or nothing. ProgramFlash applies the chip's AND rule
 * within the same bounds check. Save and Load move both spaces together with a header and a
 * trailing checksum.
 */
#include "modulememory.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/bytes.h"

namespace vsim {

namespace {

// File header of 17 bytes: magic, version (u32), module kind (u8), data size and flash size (u32
// each); both spaces and the u32 checksum follow it.
constexpr char kStateMagic[4] = {'V', 'S', 'I', 'M'};
constexpr std::uint32_t kStateVersion = 1;
constexpr std::size_t kStateHeaderSize = 4 + 4 + 1 + 4 + 4;

// 32-bit FNV-1a over everything before the checksum, header included, so a change to any stored
// byte or header field is caught on Load.
std::uint32_t Fnv1a(std::span<const std::uint8_t> data) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : data) hash = (hash ^ b) * 16777619u;
  return hash;
}

// Copies [address, address + length), or returns an empty vector when any part falls outside;
// InRange compares against size - address so that a huge address or length cannot wrap around.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& space, std::uint32_t address, std::size_t length) {
  if (!InRange(address, length, space.size())) return {};
  const auto first = space.begin() + static_cast<std::ptrdiff_t>(address);
  return {first, first + static_cast<std::ptrdiff_t>(length)};
}

// An out-of-range write returns false before touching the space.
bool Store(std::vector<std::uint8_t>& space, std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!InRange(address, bytes.size(), space.size())) return false;
  std::copy(bytes.begin(), bytes.end(), space.begin() + static_cast<std::ptrdiff_t>(address));
  return true;
}

}  // namespace

// Example: sector 9 is the second 32 KiB sector, 0x8000 + 1 * 0x8000 = 0x10000, size 0x8000;
// sector 26 is 0x78000 + 4 * 0x1000 = 0x7C000, ending exactly at kFlashSize, so every range
// returned lies inside flash.
std::optional<SectorRange> FlashSector(int sector) {
  if (sector < 0 || sector > kBootLoaderSector) return std::nullopt;
  if (sector < 8) return SectorRange{static_cast<std::uint32_t>(sector) * 0x1000u, 0x1000};
  if (sector < 22) return SectorRange{0x8000u + static_cast<std::uint32_t>(sector - 8) * 0x8000u, 0x8000};
  return SectorRange{0x78000u + static_cast<std::uint32_t>(sector - 22) * 0x1000u, 0x1000};
}

ModuleMemory::ModuleMemory() : data_(kDataSize, 0), flash_(kFlashSize, 0xFF) {}

std::vector<std::uint8_t> ModuleMemory::ReadData(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> guard(lock_);
  return Slice(data_, address, length);
}

bool ModuleMemory::WriteData(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  return Store(data_, address, bytes);
}

std::vector<std::uint8_t> ModuleMemory::ReadFlash(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> guard(lock_);
  return Slice(flash_, address, length);
}

bool ModuleMemory::WriteFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  return Store(flash_, address, bytes);
}

bool ModuleMemory::EraseSector(int sector) {
  const std::optional<SectorRange> range = FlashSector(sector);
  if (!range) return false;
  std::lock_guard<std::mutex> guard(lock_);
  std::fill_n(flash_.begin() + range->begin, range->size, 0xFF);
  return true;
}

bool ModuleMemory::ProgramFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!InRange(address, bytes.size(), flash_.size())) return false;
  bool verified = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t& cell = flash_[address + i];
    // Example: an unerased cell holding 0x0F programmed with 0xF0 becomes 0x00, which differs from
    // 0xF0, so the call returns false; the loop still goes over every byte instead of stopping at
    // the first mismatch.
    cell &= bytes[i];
    verified = verified && cell == bytes[i];
  }
  return verified;
}

bool ModuleMemory::Save(const std::string& path, std::uint8_t kind) const {
  bytes::Writer w;
  for (char c : kStateMagic) w.Write(static_cast<std::uint8_t>(c));
  w.Write(kStateVersion);
  w.Write(kind);
  {
    std::lock_guard<std::mutex> guard(lock_);
    w.Write(static_cast<std::uint32_t>(data_.size()));
    w.Write(static_cast<std::uint32_t>(flash_.size()));
    // Both spaces are copied under one lock, so the file holds one consistent snapshot; hashing
    // and file output run without the lock.
    w.WriteBytes(data_);
    w.WriteBytes(flash_);
  }
  w.Write(Fnv1a(w.Data()));
  // Renaming a finished temporary file over path means an interrupted write leaves any earlier
  // state file as it was.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.Data().data()), static_cast<std::streamsize>(w.Size()));
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool ModuleMemory::Load(const std::string& path, std::uint8_t kind) {
  // A valid file is exactly 17 + 0x10000 + 0x7D000 + 4 bytes.
  constexpr std::size_t kExpected = kStateHeaderSize + kDataSize + kFlashSize + 4;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Read at most one byte more than a valid file holds: a larger file is
  // refused without reading it whole.
  std::vector<std::uint8_t> file(kExpected + 1);
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (static_cast<std::size_t>(in.gcount()) != kExpected) return false;
  file.resize(kExpected);

  bytes::Reader r(file);
  char magic[4];
  for (char& c : magic) c = static_cast<char>(r.Read<std::uint8_t>());
  const auto version = r.Read<std::uint32_t>();
  const auto fileKind = r.Read<std::uint8_t>();
  const auto dataSize = r.Read<std::uint32_t>();
  const auto flashSize = r.Read<std::uint32_t>();
  std::uint32_t checksum = 0;
  if (!r.Ok() || !bytes::Get(std::span<const std::uint8_t>(file), kExpected - 4, checksum)) return false;
  // Every check runs before the lock is taken and before any copy, so a refused file leaves both
  // spaces untouched.
  if (!std::equal(std::begin(magic), std::end(magic), std::begin(kStateMagic)) || version != kStateVersion ||
      fileKind != kind || dataSize != kDataSize || flashSize != kFlashSize ||
      checksum != Fnv1a(std::span<const std::uint8_t>(file).first(kExpected - 4))) {
    return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // The spaces follow the header in the order Save wrote them: data, then flash.
  const auto dataBegin = file.begin() + kStateHeaderSize;
  std::copy(dataBegin, dataBegin + kDataSize, data_.begin());
  std::copy(dataBegin + kDataSize, dataBegin + kDataSize + kFlashSize, flash_.begin());
  return true;
}

}  // namespace vsim
