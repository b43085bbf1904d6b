/*
 * Supplies the pieces of a fuel correction: choosing the Target AFR table, computing an ideal trim
 * from a measured and an aimed ratio, limiting it by step size and by the kind's range, and laying
 * out per-cell targets. CellTargets yields one entry per fuel cell in row-major order, indexed as
 * row × column count + column. Apply passes finished changes to ZRWriteCellChanges.
 */
#include "map/build/zrcellcorrections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "map/model/zrcelllookup.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrtabledata.h"

namespace {

struct ValueRange {
  double low;
  double high;
};

// What a cell of the kind can hold (the element's width and scale); the
// model itself stores the low bytes of anything wider.
ValueRange KindRange(std::uint8_t kind) {
  // Kinds not listed fall back to a signed byte's range.
  switch (kind) {
    case ZRKindFuel: return {-100.0, 250.0};
    case ZRKindTargetAfr: return {0.0, 25.5};
    case ZRKindOffsetVolts: return {-32.768, 32.767};
    default: return {-128.0, 127.0};
  }
}


bool SharesCylinder(const TZRTableData& a, const TZRTableData& b) {
  for (int i = 0; i < TZRTableData::CylinderFlagCount; ++i)
    if (a.CylinderFlag(i) != 0 && b.CylinderFlag(i) != 0) return true;
  return false;
}

}  // namespace

const TZRTableData* TZRCellCorrections::TargetAfrTable(const TZRDeviceMap& deviceMap, const TZRTableData& fuel) {
  const TZRPosition* position = deviceMap.Positions.Find(fuel.Position);
  if (position == nullptr) return nullptr;
  const TZRTableData* first = nullptr;
  for (const TZRTableData* table : position->Tables.Hold()) {
    if (table->Kind() != ZRKindTargetAfr) continue;
    // A table sharing a cylinder wins at once; otherwise the first Target AFR table seen is kept
    // as the fallback.
    if (SharesCylinder(*table, fuel)) return table;
    if (first == nullptr) first = table;
  }
  return first;
}

double TZRCellCorrections::IdealValue(double current, double measured, double aim) {
  // Example: trim 5, measured 14 and aim 13 give 105 × 14 / 13 − 100 ≈ 13.08.
  return (100.0 + current) * measured / aim - 100.0;
}

double TZRCellCorrections::LimitedValue(const TZRTableData& fuel, double current, double ideal, double maxChange) {
  const ValueRange range = KindRange(fuel.Kind());
  // The step limit is applied before the kind range, so the range always has the last word; for
  // example, current 5, ideal 20 and max change 10 give 15.
  const double limited = std::clamp(ideal, current - maxChange, current + maxChange);
  return ZRRoundToDecimals(std::clamp(limited, range.low, range.high), fuel.Decimals());
}

std::vector<double> TZRCellCorrections::CellTargets(const TZRTableData& fuel, const TZRTableData* target,
                                                    double constant) {
  const TZRCellLookup grid(fuel);
  std::vector<double> targets(static_cast<std::size_t>(grid.ColumnCount() * grid.RowCount()), constant);
  if (target == nullptr) return targets;
  const TZRCellLookup targetGrid(*target);
  std::size_t at = 0;
  for (int row = 0; row < grid.RowCount(); ++row) {
    for (int column = 0; column < grid.ColumnCount(); ++column, ++at) {
      const TZRCell cell = targetGrid.Find(grid.ColumnBreakpoint(column), grid.RowBreakpoint(row));
      // Where the target has no cell at the fuel breakpoints, the entry is NaN and callers must
      // skip it.
      targets[at] = cell.Valid() ? target->GetValue(cell.Column, cell.Row) : std::nan("");
    }
  }
  return targets;
}

int TZRCellCorrections::Apply(TZRTableData& table, std::span<const TZRCellChange> changes) {
  return ZRWriteCellChanges(table, changes).Written;
}
