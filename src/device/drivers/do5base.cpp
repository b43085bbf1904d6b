#include "device/drivers/do5base.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/bytes.h"

using blocks::BlockId;

namespace {

constexpr int SizeField = 4;  // bytes of the size a block stores first

// Large enough for every record that lists a block address.
constexpr int DirectoryBufferSize =
    std::max({TZR5::HardwareInfoSize, blocks::SizeOf(BlockId::BootBlock), blocks::SizeOf(BlockId::ROTable),
              blocks::SizeOf(BlockId::RWTable), blocks::SizeOf(BlockId::FramTable), blocks::SizeOf(BlockId::Feature)});

std::uint32_t U32At(const std::uint8_t* record, int recordSize, int offset) {
  std::uint32_t value = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(record, static_cast<std::size_t>(recordSize)),
                   static_cast<std::size_t>(offset), value);
  return value;
}

// Clears what lies past the size the module stores in a directory's first
// u32, so that an older module's shorter directory reads as if the missing
// entries were 0.
void ZeroFill(std::uint8_t* buffer, int size) {
  const std::uint32_t stored = U32At(buffer, size, 0);
  if (stored < static_cast<std::uint32_t>(size)) std::fill(buffer + stored, buffer + size, std::uint8_t{0});
}

}  // namespace

bool TZR5Base::Has(TCapability capability) const {
  switch (capability) {
    case TCapability::Records:
    case TCapability::MapMemory:
    case TCapability::Channels:
    case TCapability::ErrorLog:
      return true;
    case TCapability::BootApplication:
    case TCapability::WidebandFrames:
      return false;
  }
  return false;
}

int TZR5Base::ReadDirectory(blocks::Directory directory, std::uint8_t* buffer) {
  if (directory == blocks::Directory::HardwareInfo) return ReadHardwareInfo(buffer);
  const BlockId id = *blocks::BlockOf(directory);
  return ReadBlock(id, std::span<std::uint8_t>(buffer, static_cast<std::size_t>(blocks::SizeOf(id))));
}

int TZR5Base::AddressOf(const blocks::BlockDescriptor& block, std::uint32_t& address) {
  std::array<std::uint8_t, DirectoryBufferSize> directory{};
  if (const int status = ReadDirectory(block.directory, directory.data()); status != 0) return status;
  const std::uint32_t stored = U32At(directory.data(), DirectoryBufferSize, block.entryOffset);
  return blocks::TakeAddress(block, stored, address) ? 0 : DriverOutOfWindow;
}

int TZR5Base::ReadBlock(BlockId id, std::span<std::uint8_t> buffer) {
  const blocks::BlockDescriptor& block = blocks::Of(id);
  if (buffer.size() != static_cast<std::size_t>(block.size)) return DriverBadRequest;
  std::uint32_t address = 0;
  if (const int status = AddressOf(block, address); status != 0) return status;
  const int status = block.memory == blocks::Memory::Flash ? ReadFlash(address, buffer.data(), block.size)
                                                           : ReadMemory(address, buffer.data(), block.size);
  if (status == 0 && block.zeroFilled) ZeroFill(buffer.data(), block.size);
  return status;
}

int TZR5Base::WriteBlock(BlockId id, std::span<std::uint8_t> buffer) {
  const blocks::BlockDescriptor& block = blocks::Of(id);
  if (!blocks::Writable(id)) return DriverUnsupported;
  if (buffer.size() != static_cast<std::size_t>(block.size)) return DriverBadRequest;
  std::uint32_t address = 0;
  if (const int status = AddressOf(block, address); status != 0) return status;
  const int status = id == BlockId::Feature ? WriteFeature(address, buffer)
                                            : WriteMemory(address, buffer.data(), block.size);
  if (status != 0) return status;
  return ReloadConfig();
}

// The module decides how much of the Feature block it holds: the write takes
// its stored size (at most the block size we know) and puts it into the
// caller's buffer, so a module with an older, shorter block is never written
// past its end.
int TZR5Base::WriteFeature(std::uint32_t address, std::span<std::uint8_t> buffer) {
  std::array<std::uint8_t, SizeField> sizeField{};
  if (const int status = ReadMemory(address, sizeField.data(), SizeField); status != 0) return status;
  std::copy(sizeField.begin(), sizeField.end(), buffer.begin());
  const std::uint32_t stored = U32At(sizeField.data(), SizeField, 0);
  const int length = static_cast<int>(std::min<std::uint32_t>(stored, static_cast<std::uint32_t>(buffer.size())));
  return WriteMemory(address, buffer.data(), length);
}

int TZR5Base::ReadSerialNumber(std::uint8_t* b) { return ReadFlash(SerialNumberAddress, b, SerialNumberSize); }
int TZR5Base::ReadGuid(std::uint8_t* b) { return ReadFlash(GuidAddress, b, GuidSize); }
int TZR5Base::ReadModelInfo(std::uint8_t* b) { return ReadFlash(ModelInfoAddress, b, ModelInfoSize); }
