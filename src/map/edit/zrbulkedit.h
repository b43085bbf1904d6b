// Edits over a rectangle of a table's cells at once: set, add, scale by a
// percentage, interpolate between the rectangle's edges by the axes'
// breakpoint values, and smooth. Planning computes the wanted value of each
// cell from the values as they are; applying stores them through the
// table's SetValue, so quantisation is the table's, after keeping each
// value inside what a cell can hold and counting the cells that had to be
// limited.
#pragma once

#include <span>
#include <vector>

#include "map/model/zrcellchange.h"

class TZRTableData;

// Cells Left..Right and Top..Bottom of a table, both ends included.
struct TZRCellRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool operator==(const TZRCellRect&) const = default;
};

enum class TZRBulkOperation {
  Set,                    // every cell becomes the operand
  Add,                    // the operand is added (a negative one subtracts)
  Scale,                  // multiplied by operand percent (105: 5 % more)
  StepPercent,            // changed by operand percent (1: 1 % more), at least one shown step
  InterpolateHorizontal,  // each row between its left and right cell
  InterpolateVertical,    // each column between its top and bottom cell
  InterpolateBoth,        // bilinear between the four corner cells
  Smooth,                 // average with the neighbours inside the rectangle
};

// Paste Special: how a pasted number meets the cell it lands on.
enum class TZRPasteOperation {
  Add,              // added to the cell
  MultiplyFactor,   // the cell times the number (1.05: 5 % more)
  MultiplyPercent,  // the cell times the number percent (105: 5 % more)
};

// Numbers laid over a table's cells: Values[k][j] belongs to the cell at
// column Left + j, row Top + k. NaN leaves its cell as it is.
struct TZRCellBlock {
  int Left = 0;
  int Top = 0;
  std::vector<std::vector<double>> Values;
};

// Numbers that name their cells by breakpoint values: Values[k][j] belongs
// to the cell at column breakpoint Columns[j] and row breakpoint Rows[k].
// NaN (also for a missing value or breakpoint) leaves its cell as it is.
struct TZRAxisBlock {
  std::vector<double> Columns;
  std::vector<double> Rows;
  std::vector<std::vector<double>> Values;
};

// Changes planned from pasted numbers, and how many numbers found no cell
// to go to: beyond what the cells hold (Paste Special), or at a breakpoint
// the table does not have.
struct TZRPastePlan {
  std::vector<TZRCellChange> Changes;
  int Refused = 0;
};

struct TZRBulkResult {
  int Changed = 0;  // cells whose stored value changed
  int Limited = 0;  // cells whose wanted value lay beyond what they hold
  bool operator==(const TZRBulkResult&) const = default;
};

class TZRBulkEdit {
 public:
  // The tables the tuner edits by hand: fuel and ignition.
  static bool Editable(const TZRTableData& table);

  // Every cell of the table. Cells lie row after row; a table without a
  // column axis keeps its cells in one row, addressed by column. Right or
  // Bottom is -1 for a table without cells.
  static TZRCellRect WholeTable(const TZRTableData& table);
  // The rectangle cut to the table; false when nothing of it is inside.
  static bool Clip(const TZRTableData& table, TZRCellRect& rect);

  // The wanted value of every cell of `rect` (cut to the table), rounded to
  // the table's decimals; OldValue is the cell's value now. Interpolation
  // places a cell by its breakpoints, so unevenly spaced ones weigh as they
  // lie; along an axis whose edge breakpoints coincide (one row or column)
  // the cells keep their values.
  static std::vector<TZRCellChange> Plan(const TZRTableData& table, TZRCellRect rect,
                                         TZRBulkOperation operation, double operand = 0.0);

  // Paste Special: each number of `block` that lands inside `area` (cut to
  // the table) combined with its cell, rounded to the table's decimals. A
  // result beyond what the cell holds is refused: the cell keeps its value.
  static TZRPastePlan PlanPaste(TZRTableData& table, const TZRCellBlock& block, TZRCellRect area,
                                TZRPasteOperation operation);

  // Each number of `block` at the cell whose breakpoints equal its own (at
  // the decimals each axis keeps), as it is: a pasted value or an operand.
  // Numbers at a breakpoint the table lacks are refused.
  static TZRPastePlan PlaceByBreakpoints(const TZRTableData& table, const TZRAxisBlock& block);

  // Stores the changes (ZRWriteCellChanges) and counts the cells changed
  // and limited.
  static TZRBulkResult Apply(TZRTableData& table, std::span<const TZRCellChange> changes);
};
