/*
 * Maps the three memory groups onto their directory blocks and keeps those directories consistent
 * with the blocks a group holds. The memory-block table gives each block its listing directory,
 * its entry offset in that directory, its size and, by its order, the packing order. Rebuild
 * clears a directory and lists the held blocks one after another behind it; for group 3 it then
 * rebuilds "Feature" behind those blocks. ListedAddress, KeepUnmoved and MayBeListed read entries
 * back from held or module images, and ReadBlock and WriteBlock turn a block type into a driver
 * call.
 */
#include "update/apply/qvsdirectory.h"

#include <algorithm>
#include <optional>

#include "common/bytes.h"
#include "device/blocks/memoryblocks.h"
#include "device/drivers/do5.h"
#include "update/file/qvscatalogue.h"

namespace qvsdirectory {
namespace {

// Offset of the flags word in the "Feature" block, which Rebuild keeps across clearing.
constexpr std::size_t kFeatureFlags = 4;

// Calls `visit` with every block that the setup files can address and that
// the directory of `directoryType` (1, 5, 9 or 17) lists, in packing order.
template <class Visit>
void ForEachEntry(std::uint8_t directoryType, Visit&& visit) {
  // A type without a table entry, or one that is not a directory, visits nothing.
  const blocks::BlockDescriptor* directoryBlock = blocks::BySectionType(directoryType);
  const std::optional<blocks::Directory> directory =
      directoryBlock != nullptr ? blocks::DirectoryOf(directoryBlock->id) : std::nullopt;
  if (!directory) return;
  for (const blocks::BlockDescriptor& block : blocks::Blocks)
    if (block.directory == *directory && block.sectionType != 0) visit(block);
}

// The block type of the directory that lists `block`; 0 for the directories
// themselves, which the boot block lists.
std::uint8_t ListingDirectoryType(const blocks::BlockDescriptor& block) {
  const std::optional<blocks::BlockId> directory = blocks::BlockOf(block.directory);
  return directory ? static_cast<std::uint8_t>(blocks::Of(*directory).sectionType) : 0;
}

// The directory that lists `blockType` and the entry's offset in it; false
// for a block no setup-file directory lists.
bool FindEntry(std::uint8_t blockType, std::uint8_t& directoryType, std::size_t& offset) {
  const blocks::BlockDescriptor* block = blocks::BySectionType(blockType);
  if (block == nullptr) return false;
  directoryType = ListingDirectoryType(*block);
  offset = static_cast<std::size_t>(block->entryOffset);
  // Both out-values are set even when the result is false.
  return directoryType != 0;
}

// A failed Put, as for an offset past the image, is dropped without notice.
void PutWord(TQVSDeviceBuffer& buffer, std::size_t offset, std::uint32_t value) {
  (void)bytes::Put(std::span<std::uint8_t>(buffer.Image), offset, value);
}

// Lists the held blocks of a directory from `address` on; returns the
// address after the last one.
std::uint32_t Pack(TQVSDeviceBufferList& group, TQVSDeviceBuffer& directory, std::uint32_t address) {
  // A block that is missing or not Valid gets no entry and takes no space, so the blocks after it
  // move up: with a directory of 0x14 bytes at 0x7000 and a first block of 0x40 bytes, that block
  // is listed at 0x7014 and the next at 0x7054.
  ForEachEntry(directory.BlockType, [&](const blocks::BlockDescriptor& entry) {
    const TQVSDeviceBuffer* block = group.FindByType(static_cast<std::uint8_t>(entry.sectionType));
    if (block == nullptr || !block->Valid) return;
    PutWord(directory, static_cast<std::size_t>(entry.entryOffset), address);
    address += static_cast<std::uint32_t>(entry.size);
  });
  return address;
}

void ClearTo(TQVSDeviceBuffer& directory) {
  // Sizes the buffer to its catalogue size, zeroes it and puts that size in the first word, so
  // every entry reads 0, as not listed.
  directory.SetSize(TQVSCatalogue::BlockSize(directory.BlockType));
  std::fill(directory.Image.begin(), directory.Image.end(), 0);
  PutWord(directory, 0, static_cast<std::uint32_t>(directory.Size));
}

// The caller's buffer holds the whole block.
std::span<std::uint8_t> BlockBuffer(const blocks::BlockDescriptor& block, std::uint8_t* buffer) {
  // The span has the table's block size, not the buffer's own.
  return {buffer, static_cast<std::size_t>(block.size)};
}

}  // namespace

// The loader lays each directory at the start of its window.
std::uint32_t AddressOf(int group) { return blocks::BySectionType(DirectoryTypeOf(group))->window.low; }

std::uint8_t DirectoryTypeOf(int group) {
  // Every group other than 1 and 2, group 3 included, maps to the "Fram Table" directory.
  switch (group) {
    case 1:
      return BlockROFlashTable;
    case 2:
      return BlockRWFlashTable;
    default:
      return BlockFramTable;
  }
}

void Rebuild(TQVSDeviceBufferList& group) {
  TQVSDeviceBuffer* directory = group.FindByType(DirectoryTypeOf(group.Group));
  if (directory == nullptr) return;
  // The old entries are dropped; Pack lists again only what the group holds as Valid.
  ClearTo(*directory);
  directory->Valid = true;
  // Blocks start right after the directory.
  std::uint32_t address = AddressOf(group.Group) + static_cast<std::uint32_t>(directory->Size);
  address = Pack(group, *directory, address);

  // Only group 3 has "Feature"; its sub-blocks are packed from the address after the data
  // directory's last block.
  TQVSDeviceBuffer* feature = group.Group == 3 ? group.FindByType(BlockFeature) : nullptr;
  if (feature == nullptr || !feature->Valid) return;
  // The flags are read before ClearTo zeroes the block and put back after it.
  std::uint32_t flags = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(feature->Image), kFeatureFlags, flags);
  ClearTo(*feature);
  PutWord(*feature, kFeatureFlags, flags);
  Pack(group, *feature, address);
}

std::uint32_t ListedAddress(const TQVSDeviceBufferList& group, std::uint8_t blockType) {
  std::uint8_t directoryType = 0;
  std::size_t offset = 0;
  // A type no setup-file directory lists gives 0.
  if (!FindEntry(blockType, directoryType, offset)) return 0;
  const TQVSDeviceBuffer* directory = group.FindByType(directoryType);
  // A directory the group does not hold, or holds unread, gives 0, as if nothing were listed.
  return directory != nullptr && directory->Valid ? ListedAddress(directory->Image, blockType) : 0;
}

std::uint32_t ListedAddress(std::span<const std::uint8_t> directory, std::uint8_t blockType) {
  std::uint8_t directoryType = 0;
  std::size_t offset = 0;
  std::uint32_t address = 0;
  // An entry past the end of the image leaves the address at 0.
  if (FindEntry(blockType, directoryType, offset)) (void)bytes::Get(directory, offset, address);
  return address;
}

std::vector<std::uint8_t> KeepUnmoved(const TQVSDeviceBuffer& directory, std::span<const std::uint8_t> held) {
  // Works on a copy; the buffer passed in is not changed.
  std::vector<std::uint8_t> image = directory.Image;
  ForEachEntry(directory.BlockType, [&](const blocks::BlockDescriptor& entry) {
    const auto offset = static_cast<std::size_t>(entry.entryOffset);
    std::uint32_t listed = 0;
    std::uint32_t before = 0;
    (void)bytes::Get(std::span<const std::uint8_t>(image), offset, listed);
    (void)bytes::Get(held, offset, before);
    // An entry that moved or appeared is cleared; one that matches `held` keeps its address.
    if (listed != before) (void)bytes::Put(std::span<std::uint8_t>(image), offset, std::uint32_t{0});
  });
  return image;
}

bool MayBeListed(const TQVSDeviceBufferList& group, std::uint8_t blockType) {
  const blocks::BlockDescriptor* block = blocks::BySectionType(blockType);
  if (block == nullptr) return false;
  const std::uint8_t directoryType = ListingDirectoryType(*block);
  // A directory block, listed only by the boot block, counts as not listed.
  if (directoryType == 0) return false;
  const TQVSDeviceBuffer* directory = group.FindByType(directoryType);
  if (directory == nullptr) return false;
  // Without a "Feature" block there is nothing to list its sub-blocks; an
  // unreadable "Feature" block is itself reported through the data directory.
  if (!directory->Valid) return directoryType != BlockFeature;
  // With the directory read, the block's own entry decides: any nonzero address means it is
  // listed.
  std::uint32_t address = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(directory->Image), static_cast<std::size_t>(block->entryOffset),
                   address);
  return address != 0;
}

int ReadBlock(TZR5& driver, std::uint8_t blockType, std::uint8_t* buffer) {
  const blocks::BlockDescriptor* block = blocks::BySectionType(blockType);
  // A type the table lacks gives DriverUnsupported without calling the driver.
  return block != nullptr ? driver.ReadBlock(block->id, BlockBuffer(*block, buffer)) : DriverUnsupported;
}

int WriteBlock(TZR5& driver, std::uint8_t blockType, std::uint8_t* buffer) {
  // The "Fram Table" is written as plain memory at group 3's directory address with its catalogue
  // size, not through the block operation.
  if (blockType == BlockFramTable)
    return driver.WriteMemory(AddressOf(3), buffer, TQVSCatalogue::BlockSize(blockType));
  const blocks::BlockDescriptor* block = blocks::BySectionType(blockType);
  return block != nullptr ? driver.WriteBlock(block->id, BlockBuffer(*block, buffer)) : DriverUnsupported;
}

}  // namespace qvsdirectory
