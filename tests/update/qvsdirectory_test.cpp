// The directory packer: each directory lists its group's blocks at their
// entries, packed one behind the other in the designed order.
#include "update/apply/qvsdirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "update/file/qvscatalogue.h"

namespace {

// One slot of a directory: where its address word sits and which block type it names.
struct Entry {
  std::size_t offset;  // of the block's address in the directory
  std::uint8_t type;
};

// The expected layout of one directory block: its group, its own block type, the address AddressOf
// gives, and its slots.
struct Directory {
  int group;
  std::uint8_t type;
  std::uint32_t address;
  std::vector<Entry> entries;  // in packing order
};

// The packing orders as designed.
const Directory kRO{1, BlockROFlashTable, 0x7000, {{4, 2}, {8, 3}, {12, 4}}};
const Directory kRW{2, BlockRWFlashTable, 0x8000, {{4, 6}, {8, 7}, {12, 8}}};
// The packing order is not the slot order: slots 48, 52 and 56 are filled before 36, 40 and 44,
// and 64 before 60.
const Directory kFram{3,
                      BlockFramTable,
                      0x6800,
                      {{4, 17},
                       {8, 10},
                       {12, 11},
                       {16, 12},
                       {20, 14},
                       {24, 15},
                       {28, 13},
                       {32, 16},
                       {48, 25},
                       {52, 27},
                       {56, 26},
                       {36, 28},
                       {40, 29},
                       {44, 30},
                       {64, 31},
                       {60, 32}}};
// The address here is 0 and goes unused; ExpectPacked is given the end of the data directory's
// blocks instead, and word 4 holds flags rather than a slot.
const Directory kFeature{
    3, BlockFeature, 0, {{8, 18}, {12, 19}, {16, 20}, {20, 21}, {24, 22}, {28, 23}, {32, 24}}};

std::uint32_t WordAt(const TQVSDeviceBuffer& buffer, std::size_t offset) {
  std::uint32_t word = 0;
  // Fails the test if the word runs past the image, and then returns 0.
  EXPECT_TRUE(bytes::Get(std::span<const std::uint8_t>(buffer.Image), offset, word));
  return word;
}

// A group that holds its directory and every block the directories list.
std::unique_ptr<TQVSDeviceBufferList> HeldGroup(const Directory& directory, const Directory* sub) {
  auto held = std::make_unique<TQVSDeviceBufferList>(static_cast<std::uint8_t>(directory.group));
  TQVSDeviceBufferList& group = *held;
  group.Add(std::make_unique<TQVSDeviceBuffer>(directory.type, TQVSCatalogue::BlockSize(directory.type)));
  for (const Directory* d : {&directory, sub}) {
    if (d == nullptr) continue;
    for (const Entry& entry : d->entries) {
      // A type listed twice is held once; the sub-directory's own block is not added here, so it
      // has to be one of the main directory's entries for FindByType to find it later.
      if (group.FindByType(entry.type) != nullptr) continue;
      group.Add(std::make_unique<TQVSDeviceBuffer>(entry.type, TQVSCatalogue::BlockSize(entry.type)));
    }
  }
  for (TQVSDeviceBuffer* buffer : group.Hold()) buffer->Valid = true;
  return held;
}

// Checks that `directory` lists its entries from `address` on, one behind
// the other, and nothing else; returns the address after the last block.
std::uint32_t ExpectPacked(const TQVSDeviceBuffer& buffer, const Directory& directory, std::uint32_t address,
                           std::set<std::size_t> kept = {}) {
  // Word 0 of a directory holds its own block size.
  EXPECT_EQ(WordAt(buffer, 0), static_cast<std::uint32_t>(TQVSCatalogue::BlockSize(directory.type)));
  std::set<std::size_t> listed = std::move(kept);
  for (const Entry& entry : directory.entries) {
    EXPECT_EQ(WordAt(buffer, entry.offset), address) << "block type " << int(entry.type);
    address += static_cast<std::uint32_t>(TQVSCatalogue::BlockSize(entry.type));
    listed.insert(entry.offset);
  }
  // Every other whole word from offset 4 on must be zero unless it is listed or in kept; a
  // trailing partial word is not checked.
  for (std::size_t offset = 4; offset + 4 <= buffer.Image.size(); offset += 4) {
    if (listed.count(offset) == 0) {
      EXPECT_EQ(WordAt(buffer, offset), 0u) << "word " << offset;
    }
  }
  return address;
}

TEST(QVSDirectory, FlashDirectoriesListTheirBlocksInOrder) {
  for (const Directory& directory : {kRO, kRW}) {
    const auto group = HeldGroup(directory, nullptr);
    qvsdirectory::Rebuild(*group);
    ASSERT_EQ(qvsdirectory::AddressOf(directory.group), directory.address);
    // The first listed block starts 20 bytes past the directory's address.
    ExpectPacked(*group->FindByType(directory.type), directory, directory.address + 20);
  }
}

TEST(QVSDirectory, DataDirectoryPacksTheFeatureBlocksLastAndKeepsTheFlags) {
  const auto group = HeldGroup(kFram, &kFeature);
  TQVSDeviceBuffer& feature = *group->FindByType(BlockFeature);
  ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(feature.Image), 4, std::uint32_t{0x80000010}));
  // A stray non-zero word in an unlisted feature slot; ExpectPacked below requires Rebuild to
  // clear it, while word 4 is kept.
  ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(feature.Image), 36, std::uint32_t{0x7300}));
  qvsdirectory::Rebuild(*group);

  ASSERT_EQ(qvsdirectory::AddressOf(3), kFram.address);
  // The data directory's blocks start 68 bytes past 0x6800, its last slot being at offset 64; the
  // feature blocks are expected from the point where these end.
  const std::uint32_t end = ExpectPacked(*group->FindByType(BlockFramTable), kFram, kFram.address + 68);
  ExpectPacked(feature, kFeature, end, {4});
  EXPECT_EQ(WordAt(feature, 4), 0x80000010u);
}

}  // namespace
