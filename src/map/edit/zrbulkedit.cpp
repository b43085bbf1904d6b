/*
 * Plans and applies edits over a rectangle of one table's cells. Plan clips the rectangle, reads
 * both axes' breakpoint lists once and asks Wanted for each cell, so every wanted value comes from
 * the table as it stands before any change. PlanPaste and PlaceByBreakpoints turn pasted numbers
 * into the same TZRCellChange records and count the numbers that fit nowhere. Nothing is written
 * until Apply hands the changes to ZRWriteCellChanges.
 */
#include "map/edit/zrbulkedit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "map/model/zraxis.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrtabledata.h"

namespace {

// Position of `at` between breakpoints `from` and `to`, 0 to 1; 0 when the
// two coincide or a breakpoint is missing.
double Fraction(const std::vector<double>& breakpoints, int from, int to, int at) {
  // Example: breakpoints 0, 10, 40 with from 0, to 2 and at 1 give (10 - 0) / 40 = 0.25, so the
  // cell lies a quarter of the way along.
  const auto size = static_cast<int>(breakpoints.size());
  if (from == to || from >= size || to >= size || at >= size) return 0.0;
  const double span = breakpoints[static_cast<std::size_t>(to)] - breakpoints[static_cast<std::size_t>(from)];
  if (span == 0.0) return 0.0;
  return (breakpoints[static_cast<std::size_t>(at)] - breakpoints[static_cast<std::size_t>(from)]) / span;
}

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

double Wanted(const TZRTableData& table, const TZRCellRect& r, TZRBulkOperation operation, double operand,
              const std::vector<double>& columns, const std::vector<double>& rows, int c, int row) {
  const double value = table.GetValue(c, row);
  switch (operation) {
    case TZRBulkOperation::Set:
      return operand;
    case TZRBulkOperation::Add:
      return value + operand;
    case TZRBulkOperation::Scale:
      return value * operand / 100.0;
    case TZRBulkOperation::StepPercent: {
      // A percent of a small value is less than the step the table shows;
      // a step key must still move the cell.
      const double scaled = value * (100.0 + operand) / 100.0;
      // Example with one decimal: the step is 0.1. A value of 2.0 at operand 1 scales to 2.02, a
      // change smaller than one step, so the cell moves to 2.1. A zero value scales to itself and
      // moves one step in the operand's sign; a zero operand leaves the value as it is.
      const double step = std::pow(10.0, -table.Decimals());
      if (operand == 0.0 || std::abs(scaled - value) >= step) return scaled;
      const bool upward = scaled != value ? scaled > value : operand > 0.0;
      return value + (upward ? step : -step);
    }
    case TZRBulkOperation::InterpolateHorizontal:
      if (r.Left == r.Right) return value;
      return Lerp(table.GetValue(r.Left, row), table.GetValue(r.Right, row),
                  Fraction(columns, r.Left, r.Right, c));
    case TZRBulkOperation::InterpolateVertical:
      if (r.Top == r.Bottom) return value;
      return Lerp(table.GetValue(c, r.Top), table.GetValue(c, r.Bottom),
                  Fraction(rows, r.Top, r.Bottom, row));
    case TZRBulkOperation::InterpolateBoth: {
      if (r.Left == r.Right && r.Top == r.Bottom) return value;
      const double tx = Fraction(columns, r.Left, r.Right, c);
      const double ty = Fraction(rows, r.Top, r.Bottom, row);
      const double top = Lerp(table.GetValue(r.Left, r.Top), table.GetValue(r.Right, r.Top), tx);
      const double bottom = Lerp(table.GetValue(r.Left, r.Bottom), table.GetValue(r.Right, r.Bottom), tx);
      // With one row the result is the horizontal blend, and with one column the vertical one;
      // only a true rectangle blends the two edge rows.
      if (r.Top == r.Bottom) return top;
      if (r.Left == r.Right) return Lerp(table.GetValue(c, r.Top), table.GetValue(c, r.Bottom), ty);
      return Lerp(top, bottom, ty);
    }
    case TZRBulkOperation::Smooth: {
      double sum = 0.0;
      int count = 0;
      // The window is at most 3 by 3 around the cell and is cut to the rectangle, not to the
      // table, so a corner cell of the rectangle averages 4 values. The cell itself is always
      // inside, so count is at least 1.
      for (int y = std::max(r.Top, row - 1); y <= std::min(r.Bottom, row + 1); ++y) {
        for (int x = std::max(r.Left, c - 1); x <= std::min(r.Right, c + 1); ++x) {
          sum += table.GetValue(x, y);
          ++count;
        }
      }
      // Neighbours are read from the unedited table, so an earlier smoothed cell never feeds a
      // later one.
      return sum / count;
    }
  }
  // Reached only for a value outside the listed enumerators.
  return value;
}

double Combined(double cell, double number, TZRPasteOperation operation) {
  switch (operation) {
    case TZRPasteOperation::Add:
      return cell + number;
    case TZRPasteOperation::MultiplyFactor:
      return cell * number;
    case TZRPasteOperation::MultiplyPercent:
      return cell * number / 100.0;
  }
  return cell;
}

// For each of `wanted`, the index of the axis breakpoint equal to it at the
// axis's decimals; -1 where there is none. A table without that axis has
// its cells at index 0 alone.
std::vector<int> BreakpointIndexes(const TZRAxis* axis, const std::vector<double>& wanted) {
  // Each entry starts at -1, so a NaN or unmatched breakpoint ends up as a refused number.
  std::vector<int> indexes(wanted.size(), -1);
  if (axis == nullptr) {
    // Without the axis only a single wanted value can land, at index 0; two or more values all
    // stay -1.
    if (wanted.size() == 1) indexes[0] = 0;
    return indexes;
  }
  const int decimals = axis->Decimals();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (std::isnan(wanted[i])) continue;
    // Both sides are rounded to the axis's decimals before the exact comparison; with repeated
    // breakpoints the first index wins.
    const double key = ZRRoundToDecimals(wanted[i], decimals);
    for (int b = 0; b < axis->Count(); ++b) {
      if (ZRRoundToDecimals(axis->GetValue(b), decimals) == key) {
        indexes[i] = b;
        break;
      }
    }
  }
  return indexes;
}

}  // namespace

bool TZRBulkEdit::Editable(const TZRTableData& table) {
  return table.Kind() == ZRKindFuel || table.Kind() == ZRKindIgnition;
}

TZRCellRect TZRBulkEdit::WholeTable(const TZRTableData& table) {
  return {0, 0, ZRCellColumns(table) - 1, ZRCellRows(table) - 1};
}

bool TZRBulkEdit::Clip(const TZRTableData& table, TZRCellRect& rect) {
  // Reversed corners are swapped first, so Left 5 and Right 2 become 2 to 5, and then each side is
  // clamped. A table without columns or rows gives Right or Bottom -1, and the result is false.
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
  rect.Right = std::min(rect.Right, ZRCellColumns(table) - 1);
  rect.Bottom = std::min(rect.Bottom, ZRCellRows(table) - 1);
  return rect.Left <= rect.Right && rect.Top <= rect.Bottom;
}

std::vector<TZRCellChange> TZRBulkEdit::Plan(const TZRTableData& table, TZRCellRect rect,
                                             TZRBulkOperation operation, double operand) {
  std::vector<TZRCellChange> changes;
  if (!Clip(table, rect)) return changes;
  const std::vector<double> columns = ZRAxisBreakpoints(table.ColumnAxis());
  const std::vector<double> rows = ZRAxisBreakpoints(table.RowAxis());
  changes.reserve(static_cast<std::size_t>(rect.Right - rect.Left + 1) *
                  static_cast<std::size_t>(rect.Bottom - rect.Top + 1));
  for (int row = rect.Top; row <= rect.Bottom; ++row) {
    for (int c = rect.Left; c <= rect.Right; ++c) {
      const double wanted = Wanted(table, rect, operation, operand, columns, rows, c, row);
      // Every cell of the rectangle gets an entry, even when its wanted value equals the old one;
      // keeping the value in the cell's range is left to Apply.
      changes.push_back({c, row, table.GetValue(c, row), ZRRoundToDecimals(wanted, table.Decimals())});
    }
  }
  return changes;
}

TZRBulkResult TZRBulkEdit::Apply(TZRTableData& table, std::span<const TZRCellChange> changes) {
  const TZRCellWrite written = ZRWriteCellChanges(table, changes);
  return {written.Changed, written.Limited};
}

TZRPastePlan TZRBulkEdit::PlanPaste(TZRTableData& table, const TZRCellBlock& block, TZRCellRect area,
                                    TZRPasteOperation operation) {
  TZRPastePlan plan;
  if (!Clip(table, area)) return plan;
  const TZRValueLimits limits = ZRCellLimits(table);
  for (std::size_t k = 0; k < block.Values.size(); ++k) {
    // Block row k lands on table row Top + k and column Left + j; numbers outside the clipped area
    // are skipped without being counted as refused.
    const int row = block.Top + static_cast<int>(k);
    for (std::size_t j = 0; j < block.Values[k].size(); ++j) {
      const int column = block.Left + static_cast<int>(j);
      const double number = block.Values[k][j];
      if (std::isnan(number) || column < area.Left || column > area.Right || row < area.Top || row > area.Bottom)
        continue;
      const double old = table.GetValue(column, row);
      const double wanted = ZRRoundToDecimals(Combined(old, number, operation), table.Decimals());
      // Unlike in Plan, a result that is not finite or lies beyond the cell's limits is refused
      // here, so the cell keeps its value.
      if (!std::isfinite(wanted) || !limits.Holds(wanted, table.Decimals())) {
        ++plan.Refused;
        continue;
      }
      plan.Changes.push_back({column, row, old, wanted});
    }
  }
  return plan;
}

TZRPastePlan TZRBulkEdit::PlaceByBreakpoints(const TZRTableData& table, const TZRAxisBlock& block) {
  TZRPastePlan plan;
  const std::vector<int> columns = BreakpointIndexes(table.ColumnAxis(), block.Columns);
  const std::vector<int> rows = BreakpointIndexes(table.RowAxis(), block.Rows);
  const int cellColumns = ZRCellColumns(table), cellRows = ZRCellRows(table);
  for (std::size_t k = 0; k < block.Values.size(); ++k) {
    for (std::size_t j = 0; j < block.Values[k].size(); ++j) {
      const double number = block.Values[k][j];
      if (std::isnan(number)) continue;
      // Values beyond the Columns or Rows lists have no breakpoint and are refused, as are
      // breakpoints whose index lies past the table's cells.
      const int column = j < columns.size() ? columns[j] : -1;
      const int row = k < rows.size() ? rows[k] : -1;
      if (column < 0 || row < 0 || column >= cellColumns || row >= cellRows) {
        ++plan.Refused;
        continue;
      }
      // The number goes in as given, neither rounded nor combined with the cell.
      plan.Changes.push_back({column, row, table.GetValue(column, row), number});
    }
  }
  return plan;
}
