// An older ".vqm" map file: a fuel and ignition map of one engine with its
// own TPS axis and integer values, read in one pass from its start.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "map/build/vqmtable.h"

class TVQMMap {
 public:
  static constexpr std::int32_t FormatMarker = 202;
  static constexpr std::uint8_t TableModePerCylinder = 1;

  std::vector<std::int32_t> TpsBreakpoints;
  std::int32_t TpsCount = 0;
  std::uint32_t MapVersion = 0;
  std::array<std::uint8_t, 8> KindCounts{};  // by kind key: 1 fuel, 2 ignition
  TVQMTableList Tables;                      // in file order
  std::uint8_t TableMode = 0;                // 1: one table per cylinder
  std::string Notes;

  // Breakpoint `index` in percent; 0 beyond the array.
  [[nodiscard]] std::int32_t TpsBreakpoint(int index) const;

  // Reads the file. 0 on success; -1 when the file cannot be opened, its
  // marker is not 202, or any part (header, notes, breakpoints, a table's
  // header, breakpoints or values) cannot be read in full; -2 when a table
  // cannot be made. Nothing is allocated beyond what the file holds.
  int Load(const std::string& path);
};
