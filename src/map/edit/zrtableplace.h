// Where a table sits in a map: its module's device map, its position and
// its index among the position's tables. A copy of the map holds the
// corresponding table at the same place, so a place outlives the table
// objects that come and go while a map is copied.
#pragma once

#include <cstdint>
#include <optional>

class TZRMap;
class TZRTableData;

struct TZRTablePlace {
  std::uint8_t ModuleId = 0;
  std::int32_t Position = 0;
  int Index = 0;
  bool operator==(const TZRTablePlace&) const = default;

  // The place of `table` in `map`; none when the map does not hold it.
  static std::optional<TZRTablePlace> Of(const TZRMap& map, const TZRTableData* table);
  // The table at this place of `map`, or null.
  [[nodiscard]] TZRTableData* Find(const TZRMap& map) const;
};
