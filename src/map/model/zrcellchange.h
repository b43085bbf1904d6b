// A list of cell changes and writing it into a table: the one path by which
// log corrections and bulk edits store values. Values go through the
// table's SetValue, so quantisation is the table's, after being kept inside
// what a cell of the table can hold.
#pragma once

#include <span>

class TZRTableData;

// One cell's change: its value now and the value to write.
struct TZRCellChange {
  int Column = 0;
  int Row = 0;
  double OldValue = 0.0;
  double NewValue = 0.0;
  bool operator==(const TZRCellChange&) const = default;
};

// What writing a list of changes did.
struct TZRCellWrite {
  int Written = 0;  // changes inside the table with a value to write
  int Changed = 0;  // cells whose stored value changed
  int Limited = 0;  // cells whose wanted value lay beyond what they hold
};

// The table's cells as columns and rows. Cells lie row after row; a table
// without a column axis keeps its cells in one row.
int ZRCellColumns(const TZRTableData& table);
int ZRCellRows(const TZRTableData& table);

// `value` rounded to `decimals` places.
double ZRRoundToDecimals(double value, int decimals);

// The lowest and highest value a cell of a table holds.
struct TZRValueLimits {
  double Low = 0.0;
  double High = 0.0;
  // Whether `value` lies inside, with half a unit of the table's next
  // decimal to spare: what rounds to a limit is not beyond it.
  [[nodiscard]] bool Holds(double value, int decimals) const;
};

// Found by storing the extremes in the first cell and putting its bytes
// back, so the table's own saturation decides, for every kind and element
// type alike. Zero limits for a table without cells.
TZRValueLimits ZRCellLimits(TZRTableData& table);

// Writes every change's NewValue kept inside the lowest and highest value a
// cell of the table holds. Changes outside the table or without a value
// (NaN) are skipped.
TZRCellWrite ZRWriteCellChanges(TZRTableData& table, std::span<const TZRCellChange> changes);
