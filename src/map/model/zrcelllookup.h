// Which cell of a table an operating point falls into: the breakpoint
// nearest to each input, as the live cell trace marks it. The cell
// statistics of a data log use the same lookup, so a logged row counts in
// the cell the trace showed while it was recorded.
#pragma once

#include <span>
#include <vector>

class TZRAxis;
class TZRTableData;

// Index of the breakpoint nearest to `value` among breakpoints in rising
// order: a value up to the midpoint between breakpoints p and p+1 gives p,
// one beyond the last midpoint the last index. Equal neighbours have the
// midpoint 0. -1 with fewer than two breakpoints, or when a breakpoint
// before any decision is missing (NaN: an empty grid label).
int ZRLookupBreakpoint(std::span<const double> breakpoints, double value);

// The breakpoints of an axis in display units (RPM, percent, kPa); empty
// for a null axis.
std::vector<double> ZRAxisBreakpoints(const TZRAxis* axis);

struct TZRCell {
  int Column = -1;
  int Row = -1;
  [[nodiscard]] bool Valid() const { return Column >= 0 && Row >= 0; }
  bool operator==(const TZRCell&) const = default;
};

// The lookup over one table's two axes. Keeps a copy of the breakpoints, so
// it stays valid while the table is reshaped (it then describes the old
// shape) and costs no lock per lookup.
class TZRCellLookup {
 public:
  explicit TZRCellLookup(const TZRTableData& table);

  // Column for the column axis input (TPS, pressure), row for the row axis
  // input (RPM); either -1 when it cannot be looked up.
  [[nodiscard]] TZRCell Find(double columnValue, double rowValue) const;
  [[nodiscard]] int Column(double columnValue) const { return ZRLookupBreakpoint(columns_, columnValue); }
  [[nodiscard]] int Row(double rowValue) const { return ZRLookupBreakpoint(rows_, rowValue); }
  [[nodiscard]] int ColumnCount() const { return static_cast<int>(columns_.size()); }
  [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }
  [[nodiscard]] double ColumnBreakpoint(int column) const { return columns_[static_cast<std::size_t>(column)]; }
  [[nodiscard]] double RowBreakpoint(int row) const { return rows_[static_cast<std::size_t>(row)]; }

 private:
  std::vector<double> columns_;
  std::vector<double> rows_;
};
