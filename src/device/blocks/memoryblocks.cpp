#include "device/blocks/memoryblocks.h"

namespace blocks {
namespace {

constexpr bool RowsStandInIdOrder() {
  for (std::size_t i = 0; i < Blocks.size(); ++i) {
    if (static_cast<std::size_t>(Blocks[i].id) != i) return false;
  }
  return true;
}
static_assert(RowsStandInIdOrder(), "Of() indexes the table by BlockId");

// Each of the 32 section types names exactly one block.
constexpr bool SectionTypesAreOneToOne() {
  for (int type = 1; type <= 32; ++type) {
    int count = 0;
    for (const BlockDescriptor& block : Blocks) count += block.sectionType == type ? 1 : 0;
    if (count != 1) return false;
  }
  for (const BlockDescriptor& block : Blocks) {
    if (block.sectionType < 0 || block.sectionType > 32) return false;
  }
  return true;
}
static_assert(SectionTypesAreOneToOne());

// Every entry lies inside its directory, and a directory's window and memory
// hold the blocks it lists.
constexpr bool BlocksLieWhereTheirDirectoryLies() {
  for (const BlockDescriptor& block : Blocks) {
    const std::optional<BlockId> directory = BlockOf(block.directory);
    if (!directory) continue;
    const BlockDescriptor& parent = Of(*directory);
    if (block.entryOffset < 4 || block.entryOffset + 4 > parent.size) return false;
    // The boot block points into the other windows.
    if (parent.id == BlockId::BootBlock) continue;
    if (parent.memory != block.memory || parent.window.low != block.window.low ||
        parent.window.high != block.window.high)
      return false;
  }
  return true;
}
static_assert(BlocksLieWhereTheirDirectoryLies());

}  // namespace

bool TakeAddress(const BlockDescriptor& block, std::uint32_t stored, std::uint32_t& address) {
  address = block.memory == Memory::Data ? stored & ~DataAddressFlag : stored;
  return address >= block.window.low && address <= block.window.high;
}

}  // namespace blocks
