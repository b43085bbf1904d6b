// Typed configuration records (device/blocks/configblocks.h) read from and
// written to a module through its driver, by the record's block id.
#pragma once

#include "device/blocks/configblocks.h"
#include "device/drivers/do5.h"

namespace blocks {

// Reads a configuration record from the module. On failure `record` is
// left as it was and the driver's status is returned.
template <class Record>
int ReadRecord(TZR5& driver, Record& record) {
  typename Record::Bytes bytes{};
  if (const int status = driver.ReadBlock(Record::Id, bytes); status != 0) return status;
  record = Record::Decode(bytes);
  return 0;
}

// Writes the record: the bytes it was read from with its fields put in.
template <class Record>
int WriteRecord(TZR5& driver, const Record& record) {
  typename Record::Bytes bytes = record.Encode();
  return driver.WriteBlock(Record::Id, bytes);
}

}  // namespace blocks
