/*
 * Accesses fields of the 16-byte header record in place; the three addresses are stored with bit
 * 31 set and read back with it cleared.
 */
#include "map/model/zrheader.h"

#include "common/bytes.h"

TZRHeader::TZRHeader(const TZRHeader& source) : TZRMapObj(source), Record(source.Record) {}

std::uint32_t TZRHeader::RecordAddress(std::size_t offset) const {
  std::uint32_t address = 0;
  (void)bytes::Get(Record, offset, address);
  return address & AddressMask;
}

void TZRHeader::SetRecordAddresses(std::uint32_t columnAxis, std::uint32_t rowAxis, std::uint32_t table) {
  (void)bytes::Put(Record, 4, columnAxis | AddressFlag);
  (void)bytes::Put(Record, 8, rowAxis | AddressFlag);
  (void)bytes::Put(Record, 12, table | AddressFlag);
}

void TZRHeader::SetPositionBits(std::uint8_t position) {
  // Example: byte 0xC5 with position 7 gives 0xC7; only the two flag bits of the old byte survive.
  Record[0] = static_cast<std::uint8_t>((Record[0] & 0xC0) | (position & 0x3F));
}
