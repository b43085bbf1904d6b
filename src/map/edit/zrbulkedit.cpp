#include "map/edit/zrbulkedit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "map/model/zrcelllookup.h"
#include "map/model/zrtabledata.h"

namespace {

struct ValueLimits {
  double low;
  double high;
};

int Columns(const TZRTableData& table) { return TZRBulkEdit::WholeTable(table).Right + 1; }
int Rows(const TZRTableData& table) { return TZRBulkEdit::WholeTable(table).Bottom + 1; }

double RoundToDecimals(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// What the cells hold, read by storing the extremes in the first cell and
// putting its bytes back: the table's own saturation decides, for every
// kind and element type alike.
ValueLimits TableLimits(TZRTableData& table) {
  const int size = ZRElementSize(table.ElementType());
  const std::vector<std::uint8_t> kept(table.Data().begin(), table.Data().begin() + size);
  table.SetValue(0, 0, 1e12);
  const double high = table.GetValue(0, 0);
  table.SetValue(0, 0, -1e12);
  const double low = table.GetValue(0, 0);
  std::copy(kept.begin(), kept.end(), table.MutableData().begin());
  return {low, high};
}

// Position of `at` between breakpoints `from` and `to`, 0 to 1; 0 when the
// two coincide or a breakpoint is missing.
double Fraction(const std::vector<double>& breakpoints, int from, int to, int at) {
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
      if (r.Top == r.Bottom) return top;
      if (r.Left == r.Right) return Lerp(table.GetValue(c, r.Top), table.GetValue(c, r.Bottom), ty);
      return Lerp(top, bottom, ty);
    }
    case TZRBulkOperation::Smooth: {
      double sum = 0.0;
      int count = 0;
      for (int y = std::max(r.Top, row - 1); y <= std::min(r.Bottom, row + 1); ++y) {
        for (int x = std::max(r.Left, c - 1); x <= std::min(r.Right, c + 1); ++x) {
          sum += table.GetValue(x, y);
          ++count;
        }
      }
      return sum / count;
    }
  }
  return value;
}

}  // namespace

bool TZRBulkEdit::Editable(const TZRTableData& table) {
  return table.Kind() == ZRKindFuel || table.Kind() == ZRKindIgnition;
}

TZRCellRect TZRBulkEdit::WholeTable(const TZRTableData& table) {
  const int columns = table.ColumnCount() > 0 ? table.ColumnCount() : table.CellCount();
  const int rows = columns > 0 ? table.CellCount() / columns : 0;
  return {0, 0, columns - 1, rows - 1};
}

bool TZRBulkEdit::Clip(const TZRTableData& table, TZRCellRect& rect) {
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
  rect.Right = std::min(rect.Right, Columns(table) - 1);
  rect.Bottom = std::min(rect.Bottom, Rows(table) - 1);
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
      changes.push_back({c, row, table.GetValue(c, row), RoundToDecimals(wanted, table.Decimals())});
    }
  }
  return changes;
}

TZRBulkResult TZRBulkEdit::Apply(TZRTableData& table, std::span<const TZRCellChange> changes) {
  TZRBulkResult result;
  if (table.CellCount() == 0 || changes.empty()) return result;
  const ValueLimits limits = TableLimits(table);
  // Values read back with a bias of half a unit of the next decimal: what
  // rounds to a limit is not beyond it.
  const double slack = 0.5 / std::pow(10.0, table.Decimals());
  const int columns = Columns(table), rows = Rows(table);
  for (const TZRCellChange& change : changes) {
    if (change.Column < 0 || change.Row < 0 || change.Column >= columns || change.Row >= rows) continue;
    if (std::isnan(change.NewValue)) continue;
    if (change.NewValue < limits.low - slack || change.NewValue > limits.high + slack) ++result.Limited;
    const double before = table.GetValue(change.Column, change.Row);
    table.SetValue(change.Column, change.Row, std::clamp(change.NewValue, limits.low, limits.high));
    if (table.GetValue(change.Column, change.Row) != before) ++result.Changed;
  }
  return result;
}
