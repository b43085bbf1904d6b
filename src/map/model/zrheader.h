// A 16-byte table header record and the objects its addresses name.
#pragma once

#include <array>
#include <cstdint>

#include "map/model/zrmapobj.h"

class TZRAxis;
class TZRTableData;

class TZRHeader : public TZRMapObj {
 public:
  // Record layout: byte 0 bits 0-5 position, bits 6-7 flags kept as read;
  // byte 1 table kind; byte 2 gear mask; byte 3 output-channel code;
  // bytes 4, 8, 12: addresses of column axis, row axis and table values,
  // stored with bit 31 set.
  static constexpr std::size_t RecordSize = 16;
  static constexpr std::uint32_t AddressMask = 0x7FFFFFFF;
  static constexpr std::uint32_t AddressFlag = 0x80000000;

  TZRHeader() = default;
  // Copies the record, Position and Address; the links start null.
  TZRHeader(const TZRHeader& source);
  TZRHeader& operator=(const TZRHeader&) = delete;

  std::array<std::uint8_t, RecordSize> Record{};
  TZRAxis* ColumnAxis = nullptr;
  TZRAxis* RowAxis = nullptr;
  TZRTableData* Table = nullptr;  // may be null

  [[nodiscard]] std::uint8_t PositionBits() const { return Record[0] & 0x3F; }
  [[nodiscard]] std::uint8_t Kind() const { return Record[1]; }
  [[nodiscard]] std::uint8_t GearMask() const { return Record[2]; }
  [[nodiscard]] std::uint8_t ChannelCode() const { return Record[3]; }

  // The three addresses of the record with bit 31 cleared.
  [[nodiscard]] std::uint32_t ColumnAxisAddress() const { return RecordAddress(4); }
  [[nodiscard]] std::uint32_t RowAxisAddress() const { return RecordAddress(8); }
  [[nodiscard]] std::uint32_t TableAddress() const { return RecordAddress(12); }
  // Writes the three addresses into the record, each with bit 31 set.
  void SetRecordAddresses(std::uint32_t columnAxis, std::uint32_t rowAxis, std::uint32_t table);
  // Sets bits 0-5 of byte 0 to `position`, keeping the two flag bits.
  void SetPositionBits(std::uint8_t position);

 private:
  [[nodiscard]] std::uint32_t RecordAddress(std::size_t offset) const;
};

class TZRHeaderList : public TZRList<TZRHeader> {};
