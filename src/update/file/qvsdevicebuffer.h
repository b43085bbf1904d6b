// The working image of one configuration block while setup records edit it,
// and the list of the blocks of one memory group.
#pragma once

#include <cstdint>
#include <vector>

#include "common/locklist.h"

class TQVSDeviceBuffer {
 public:
  explicit TQVSDeviceBuffer(std::uint8_t blockType, std::int32_t size = 0) : BlockType(blockType) {
    SetSize(size);
  }

  // Replaces the image by a new one of n bytes when n differs from Size;
  // the old contents are lost.
  void SetSize(std::int32_t n);
  [[nodiscard]] bool HasChanges() const { return ChangeCount > 0; }
  // Counts one change, or clears the count when `changed` is false.
  void CountChange(bool changed) { ChangeCount = changed ? ChangeCount + 1 : 0; }

  std::uint8_t BlockType;
  std::vector<std::uint8_t> Image;
  std::int32_t Size = 0;
  bool Valid = false;  // the image holds the block (read or created)
  std::int32_t ChangeCount = 0;
  bool Created = false;
  bool Deleted = false;
  bool ReadFailed = false;
};

class TQVSDeviceBufferList : public TLockList<std::unique_ptr<TQVSDeviceBuffer>> {
 public:
  explicit TQVSDeviceBufferList(std::uint8_t group) : Group(group) {}

  // The first buffer of that block type, or null.
  [[nodiscard]] TQVSDeviceBuffer* FindByType(std::uint8_t blockType) const;

  std::uint8_t Group;  // 1 read-only flash, 2 read-write flash, 3 data memory
  // A block that the module lists could not be read: rewriting the group's
  // directory would lose it.
  bool Incomplete = false;
};
