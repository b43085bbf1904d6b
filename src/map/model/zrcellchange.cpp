/*
 * Writes lists of cell changes through the table's own SetValue. The cell limits are probed first
 * by saturating cell (0,0) and then putting its bytes back. Each change inside the table is then
 * clamped to those limits, written, and counted as written, changed or limited.
 */
#include "map/model/zrcellchange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "map/model/zrtabledata.h"

bool TZRValueLimits::Holds(double value, int decimals) const {
  // With 1 decimal the slack is 0.05: when High is 25.5, a value of 25.54 is held and 25.56 counts
  // as limited.
  const double slack = 0.5 / std::pow(10.0, decimals);
  return value >= Low - slack && value <= High + slack;
}

TZRValueLimits ZRCellLimits(TZRTableData& table) {
  if (table.CellCount() == 0) return {};
  const int size = ZRElementSize(table.ElementType());
  // Saves the first cell's bytes (one element size), so the two probes below leave that cell as it
  // was.
  const std::vector<std::uint8_t> kept(table.Data().begin(), table.Data().begin() + size);
  table.SetValue(0, 0, 1e12);
  const double high = table.GetValue(0, 0);
  table.SetValue(0, 0, -1e12);
  const double low = table.GetValue(0, 0);
  std::copy(kept.begin(), kept.end(), table.MutableData().begin());
  return {low, high};
}

int ZRCellColumns(const TZRTableData& table) {
  return table.ColumnCount() > 0 ? table.ColumnCount() : table.CellCount();
}

int ZRCellRows(const TZRTableData& table) {
  const int columns = ZRCellColumns(table);
  return columns > 0 ? table.CellCount() / columns : 0;
}

double ZRRoundToDecimals(double value, int decimals) {
  // Every cell of a paste or a bulk edit is rounded: the tables' few
  // decimals come from a table, not from pow.
  static constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  // Decimals from 0 to 4 use the table. Any other count, negative included, falls back to pow.
  const double scale = decimals >= 0 && decimals < static_cast<int>(std::size(kScales))
                           ? kScales[decimals]
                           : std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

TZRCellWrite ZRWriteCellChanges(TZRTableData& table, std::span<const TZRCellChange> changes) {
  TZRCellWrite result;
  if (table.CellCount() == 0 || changes.empty()) return result;
  const TZRValueLimits limits = ZRCellLimits(table);
  const int columns = ZRCellColumns(table), rows = ZRCellRows(table);
  for (const TZRCellChange& change : changes) {
    // Changes outside the table and NaN changes count in none of the three totals.
    if (change.Column < 0 || change.Row < 0 || change.Column >= columns || change.Row >= rows) continue;
    if (std::isnan(change.NewValue)) continue;
    ++result.Written;
    if (!limits.Holds(change.NewValue, table.Decimals())) ++result.Limited;
    const double before = table.GetValue(change.Column, change.Row);
    table.SetValue(change.Column, change.Row, std::clamp(change.NewValue, limits.Low, limits.High));
    // Changed compares the values read back, so a value that quantises to what was already stored
    // is written but not counted as changed.
    if (table.GetValue(change.Column, change.Row) != before) ++result.Changed;
  }
  return result;
}
