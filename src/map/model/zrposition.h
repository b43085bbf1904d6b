// A numbered map position: its tables and the tuner's notes on it.
#pragma once

#include <cstdint>
#include <string>

#include "map/model/zrmapobj.h"
#include "map/model/zrtabledata.h"

class TZRPosition {
 public:
  TZRPosition() = default;
  // Copies Number, Notes and SfmMode; the copy has no tables.
  TZRPosition(const TZRPosition& source);
  TZRPosition& operator=(const TZRPosition&) = delete;

  std::int32_t Number = 0;  // 0 to 63 in header records
  std::string Notes;
  TZRTableDataList Tables;
  // The position's bit in the primary module's SFM mask: 0 not read,
  // 1 bit clear, 2 bit set.
  std::uint8_t SfmMode = 0;

  // "Map Position <Number>".
  [[nodiscard]] std::string DisplayName() const;
  // Mode merged over the tables of this kind with both axes set and these
  // axis ids; 0 when there is none.
  [[nodiscard]] std::uint8_t Mode(std::uint8_t kind, std::int32_t columnAxisId, std::int32_t rowAxisId) const;
  [[nodiscard]] bool HasTable(std::uint8_t kind, std::int32_t columnAxisId, std::int32_t rowAxisId) const;

 private:
  [[nodiscard]] bool Matches(const TZRTableData& table, std::uint8_t kind, std::int32_t columnAxisId,
                             std::int32_t rowAxisId) const;
};

class TZRPositionList : public TZRList<TZRPosition> {
 public:
  [[nodiscard]] TZRPosition* Find(std::int32_t number) const;
  // Find, or else a new position with that number appended. Not one locked
  // step: callers that race on the same number hold the device map's lock.
  TZRPosition* FindOrAdd(std::int32_t number);
  void SortByNumber();
};
