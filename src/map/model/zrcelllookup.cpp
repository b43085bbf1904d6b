/*
 * Picks the nearest breakpoint by walking neighbouring pairs and stopping at the first midpoint
 * the value does not exceed. A lookup object copies both axes' breakpoints once, so each Find is
 * two such walks.
 */
#include "map/model/zrcelllookup.h"

#include <cmath>

#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"

int ZRLookupBreakpoint(std::span<const double> breakpoints, double value) {
  const int count = static_cast<int>(breakpoints.size());
  int result = -1;
  for (int p = 0; p + 1 < count; ++p) {
    const double low = breakpoints[static_cast<std::size_t>(p)];
    const double high = breakpoints[static_cast<std::size_t>(p + 1)];
    if (std::isnan(low) || std::isnan(high)) break;
    const double mid = low == high ? 0.0 : low + (high - low) / 2;
    if (value <= mid) {
      result = p;
      break;
    }
    // This is the case past the last pair's midpoint: with breakpoints 500, 1000 and 1500, a value
    // of 1300 exceeds 750 and 1250 and gives 2.
    if (p + 2 == count) result = count - 1;
  }
  return result;
}

std::vector<double> ZRAxisBreakpoints(const TZRAxis* axis) {
  std::vector<double> breakpoints;
  if (axis == nullptr) return breakpoints;
  for (int i = 0; i < axis->Count(); ++i) breakpoints.push_back(axis->GetValue(i));
  return breakpoints;
}

TZRCellLookup::TZRCellLookup(const TZRTableData& table)
    : columns_(ZRAxisBreakpoints(table.ColumnAxis())), rows_(ZRAxisBreakpoints(table.RowAxis())) {}

TZRCell TZRCellLookup::Find(double columnValue, double rowValue) const {
  return {Column(columnValue), Row(rowValue)};
}
