// One table of an older ".vqm" map: integer values over an RPM axis of its
// own and the file's TPS axis.
#pragma once

#include <cstdint>
#include <vector>

#include "map/model/zrmapobj.h"

class TVQMTable {
 public:
  // Kind keys of the file.
  static constexpr std::uint8_t KindFuel = 1;
  static constexpr std::uint8_t KindIgnition = 2;

  std::int32_t ValueCount = 0;  // TPS breakpoints × RpmCount
  std::vector<std::int32_t> Values;
  std::vector<std::int32_t> RpmBreakpoints;
  std::int32_t RpmCount = 0;
  std::uint8_t KindKey = 0;

  // Entry `index`; 0 beyond the array.
  [[nodiscard]] std::int32_t Value(int index) const { return At(Values, index); }
  [[nodiscard]] std::int32_t RpmBreakpoint(int index) const { return At(RpmBreakpoints, index); }
  // Writes beyond the array are ignored.
  void SetValue(int index, std::int32_t value) { Put(Values, index, value); }
  void SetRpmBreakpoint(int index, std::int32_t value) { Put(RpmBreakpoints, index, value); }

 private:
  static std::int32_t At(const std::vector<std::int32_t>& values, int index);
  static void Put(std::vector<std::int32_t>& values, int index, std::int32_t value);
};

class TVQMTableList : public TZRList<TVQMTable> {
 public:
  // The `ordinal`-th (from 0) table with that kind key; null when none.
  [[nodiscard]] TVQMTable* FindByKind(std::uint8_t kindKey, int ordinal) const;
};
