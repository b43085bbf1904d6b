// Maps built in memory the way a module keeps them, for the tests, the
// example map and the fuzzing seeds.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "map/model/zrmap.h"

namespace mapfixtures {

// Sets the layout record: channel counts, the associated cylinder and the
// channel type of output channels 0 to 3.
void SetLayout(TZRDeviceMap& deviceMap, std::uint8_t channels, std::uint8_t cylinders, std::uint8_t gears,
               std::array<std::uint8_t, 4> cylinderOfChannel, std::array<std::uint8_t, 4> channelType);

// Appends an axis with these breakpoints (display units) and a fresh address.
TZRAxis* AddAxis(TZRDeviceMap& deviceMap, std::int32_t position, std::uint8_t axisId,
                 std::initializer_list<double> values);
// An RPM axis first, first + step, ... up to and including last.
TZRAxis* AddRpmAxis(TZRDeviceMap& deviceMap, std::int32_t position, int first, int last, int step);

// Adds a table of the kind over the axes to the position (created when
// missing), with a fresh address.
TZRTableData* AddTable(TZRDeviceMap& deviceMap, std::int32_t position, std::uint8_t kind, TZRAxis* columnAxis,
                       TZRAxis* rowAxis);

// Appends a header for the table (its kind, position and axes) with the
// channel code and gear mask, and marks the table from it.
TZRHeader* AddHeader(TZRDeviceMap& deviceMap, TZRTableData& table, std::uint8_t channelCode,
                     std::uint8_t gearMask = 0);

// Sets every cell to f(column, row).
template <typename F>
void Fill(TZRTableData& table, F f) {
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < table.ColumnCount(); ++c) table.SetValue(c, r, f(c, r));
  }
}

// The shipped example: a tuner device map (module 6) for a four-cylinder
// engine with a fuel table over ten throttle breakpoints and an RPM axis,
// shared by all four fuel outputs, and a target AFR table for auto-tune.
std::unique_ptr<TZRMap> MakeExampleMap();

// A primary device map only (so it saves as format 2): fuel and ignition
// tables on shared axes, a cylinder-specific fuel table, notes.
std::unique_ptr<TZRMap> MakePrimaryMap();

// Content in the primary, secondary and tuner device maps (format 3), with
// shared tables, a Pressure-axis table, an O2 offset table, SFM mode and
// different wideband records.
std::unique_ptr<TZRMap> MakeMultiModuleMap();

}  // namespace mapfixtures
