// The arithmetic of fuel table corrections (TZRFuelCorrector), and writing
// a list of cell changes into a table.
//
// A fuel cell is a percent trim t. Where the log measured the air/fuel ratio
// m in a cell and the tuner aims at the target a, the trim that would have
// given the target is (100 + t) × m / a − 100: the injected fuel scales with
// 100 + t, and the ratio with the inverse of the fuel. A change is limited
// so that one bad log cannot swing the map far.
#pragma once

#include <span>
#include <vector>

#include "map/model/zrcellchange.h"

class TZRDeviceMap;
class TZRTableData;

struct TZRCorrectionOptions {
  // Cells with fewer (weighted) log rows get no suggestion.
  int MinRows = 20;
  // Largest change of a cell either way, in the table's units (percent).
  double MaxChange = 10.0;
  // The air/fuel ratio aimed at when no Target AFR table is given.
  double TargetAfr = 13.0;
};

class TZRCellCorrections {
 public:
  // The Target AFR table of the fuel table's position: the first one that
  // serves a cylinder of the fuel table, else the first one of the position;
  // null when the position has none.
  static const TZRTableData* TargetAfrTable(const TZRDeviceMap& deviceMap, const TZRTableData& fuel);

  // The trim that would have given the target: (100 + current) × measured
  // / aim − 100.
  static double IdealValue(double current, double measured, double aim);
  // `ideal` kept within `maxChange` of `current` and inside what a cell of
  // `fuel`'s kind holds, rounded to the table's resolution.
  static double LimitedValue(const TZRTableData& fuel, double current, double ideal, double maxChange);
  // The target of every cell of `fuel`'s grid, row after row: the `target`
  // table's value at the cell's breakpoints (NaN where it has no cell
  // there), or `constant` when no table is given.
  static std::vector<double> CellTargets(const TZRTableData& fuel, const TZRTableData* target, double constant);

  // Writes the changes (ZRWriteCellChanges: through the table's SetValue,
  // kept inside what a cell holds, a fuel cell -100 to 250 percent).
  // Returns the number of cells written.
  static int Apply(TZRTableData& table, std::span<const TZRCellChange> changes);
};
