#include "map/build/zrcellcorrections.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "map/build/zrcellstatistics.h"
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

// The target air/fuel ratio of the fuel cell (column, row); 0 when the
// target table has no cell there.
double CellTarget(const TZRCellLookup& fuelGrid, int column, int row, const TZRTableData* target,
                  const TZRCellLookup* targetGrid, double constant) {
  if (target == nullptr) return constant;
  const TZRCell cell = targetGrid->Find(fuelGrid.ColumnBreakpoint(column), fuelGrid.RowBreakpoint(row));
  return cell.Valid() ? target->GetValue(cell.Column, cell.Row) : 0.0;
}

}  // namespace

const TZRTableData* TZRCellCorrections::TargetAfrTable(const TZRDeviceMap& deviceMap, const TZRTableData& fuel) {
  const TZRPosition* position = deviceMap.Positions.Find(fuel.Position);
  if (position == nullptr) return nullptr;
  const TZRTableData* first = nullptr;
  for (const TZRTableData* table : position->Tables.Hold()) {
    if (table->Kind() != ZRKindTargetAfr) continue;
    if (SharesCylinder(*table, fuel)) return table;
    if (first == nullptr) first = table;
  }
  return first;
}

std::vector<TZRCellChange> TZRCellCorrections::Suggest(const TZRTableData& fuel, const TZRCellStatistics& afr,
                                                       const TZRTableData* target,
                                                       const TZRCorrectionOptions& options) {
  std::vector<TZRCellChange> changes;
  if (afr.ColumnCount() != fuel.ColumnCount() || afr.RowCount() != fuel.RowCount()) return changes;
  const TZRCellLookup& grid = afr.Lookup();
  const std::optional<TZRCellLookup> targetGrid =
      target != nullptr ? std::optional<TZRCellLookup>(*target) : std::nullopt;
  const ValueRange range = KindRange(fuel.Kind());
  for (int row = 0; row < fuel.RowCount(); ++row) {
    for (int column = 0; column < fuel.ColumnCount(); ++column) {
      if (afr.Count(column, row) < std::max(options.MinRows, 1)) continue;
      const double measured = afr.Average(column, row);
      const double aim = CellTarget(grid, column, row, target, targetGrid ? &*targetGrid : nullptr, options.TargetAfr);
      if (!(measured > 0.0) || !(aim > 0.0)) continue;
      const double current = fuel.GetValue(column, row);
      const double ideal = (100.0 + current) * measured / aim - 100.0;
      const double limited = std::clamp(ideal, current - options.MaxChange, current + options.MaxChange);
      const double suggested = ZRRoundToDecimals(std::clamp(limited, range.low, range.high), fuel.Decimals());
      if (suggested != current) changes.push_back({column, row, current, suggested});
    }
  }
  return changes;
}

int TZRCellCorrections::Apply(TZRTableData& table, std::span<const TZRCellChange> changes) {
  return ZRWriteCellChanges(table, changes).Written;
}
