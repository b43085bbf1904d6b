// Where configuration blocks live in a module: the directory of each memory
// group, the blocks it lists and the order in which they are packed behind
// it (both from the memory-block table, device/blocks/memoryblocks.h), and
// the driver operation that reads or writes each block type.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "update/file/qvsdevicebuffer.h"

class TZR5;

namespace qvsdirectory {

// Address of a group's directory in the module (0x7000, 0x8000, 0x6800).
std::uint32_t AddressOf(int group);
// The directory block type of a group (1, 5, 9).
std::uint8_t DirectoryTypeOf(int group);

// Clears the group's directory (and, for the data memory, the "Feature"
// directory, keeping its flags word) and lists every held (Valid) block,
// packed one after the other right behind the directory. The directory
// becomes held. Changes are not counted here.
void Rebuild(TQVSDeviceBufferList& group);

// The address the group's directories (and, for the data memory, "Feature")
// list for a block type; 0 when they list none.
std::uint32_t ListedAddress(const TQVSDeviceBufferList& group, std::uint8_t blockType);
// The address that a directory image (one as the module holds it) lists
// for a block type; 0 when it is not the block's directory or lists none.
std::uint32_t ListedAddress(std::span<const std::uint8_t> directory, std::uint8_t blockType);

// The image of a directory block with every entry cleared that lists
// another address than the same entry of `held` (that directory as the
// module holds it): it lists only the blocks that stay where they are.
std::vector<std::uint8_t> KeepUnmoved(const TQVSDeviceBuffer& directory, std::span<const std::uint8_t> held);

// True when the module may list a block of `blockType` that the group does
// not hold: its directory, as read from the module, names it, or the
// directory itself could not be read. Such a block would be lost by
// rewriting the directory.
bool MayBeListed(const TQVSDeviceBufferList& group, std::uint8_t blockType);

// The block's read operation; -1 for a type without one.
int ReadBlock(TZR5& driver, std::uint8_t blockType, std::uint8_t* buffer);
// The block's write operation through the main application: data-memory
// types 10 to 32, and the "Fram Table" directory as a plain memory write.
// -1 for a type without one.
int WriteBlock(TZR5& driver, std::uint8_t blockType, std::uint8_t* buffer);

}  // namespace qvsdirectory
