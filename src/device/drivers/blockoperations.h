// The driver operation that reads or writes each block of the memory-block
// table, for code that handles blocks by table row (the setup loader, the
// record jobs of the module session) or by typed record rather than by name. The operations are
// the drivers' own virtual ones (ReadTPS, WriteTPS, ...), so a call here
// behaves exactly as calling them by name.
#pragma once

#include <cstdint>

#include "device/blocks/configblocks.h"
#include "device/blocks/memoryblocks.h"
#include "device/drivers/do5.h"

namespace blocks {

using ReadOperation = int (TZR5::*)(std::uint8_t*);
using WriteOperation = int (TZR5::*)(const std::uint8_t*);

// The read operation of a block; every block of the table has one.
ReadOperation ReadOperationOf(BlockId id);
// The write operation of a data-memory block; null for the flash blocks and
// for the directories ("Feature" is written by WriteFeature, which takes a
// buffer it changes).
WriteOperation WriteOperationOf(BlockId id);

// Reads the block into `buffer` (its size from the table). Driver status.
int ReadBlock(TZR5& driver, BlockId id, std::uint8_t* buffer);
// Writes the block from `buffer`: "Feature" through WriteFeature, which
// puts the module's stored size into the buffer's first u32. -1 for a block
// without a write operation, otherwise the driver's status.
int WriteBlock(TZR5& driver, BlockId id, std::uint8_t* buffer);

// Reads a configuration record from the module. On failure `record` is
// left as it was and the driver's status is returned.
template <class Record>
int ReadRecord(TZR5& driver, Record& record) {
  typename Record::Bytes bytes{};
  if (const int status = ReadBlock(driver, Record::Id, bytes.data()); status != 0) return status;
  record = Record::Decode(bytes);
  return 0;
}

}  // namespace blocks
