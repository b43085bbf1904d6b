// Per cell of a table: how many rows of a data log fell into it and the
// average, minimum, maximum and spread of one logged quantity there (any
// channel: the wide-band air/fuel ratio, knock, injector duty). Rows are
// placed with the cell trace's lookup (zrcelllookup.h): the row axis input
// (RPM) picks the row, the column axis input (TPS or pressure) the column.
//
// The caller hands in plain numbers, one sample per log row, so the
// statistics know nothing of where the log came from. Not thread-safe: one
// owner fills and reads it.
#pragma once

#include <vector>

#include "map/model/zrcelllookup.h"

class TZRTableData;

class TZRCellStatistics {
 public:
  // The grid of `table`'s axes as they are now; every cell starts empty.
  explicit TZRCellStatistics(const TZRTableData& table);

  // Counts one log row. A row with a missing input or value (NaN, an empty
  // field of the log) or inputs outside the lookup is not counted.
  void Add(double rowValue, double columnValue, double value);

  [[nodiscard]] int ColumnCount() const { return lookup_.ColumnCount(); }
  [[nodiscard]] int RowCount() const { return lookup_.RowCount(); }
  [[nodiscard]] const TZRCellLookup& Lookup() const { return lookup_; }
  // Rows counted in the cell; 0 outside the grid.
  [[nodiscard]] int Count(int column, int row) const;
  // Average value of the cell's rows; NaN when it has none.
  [[nodiscard]] double Average(int column, int row) const;
  // Smallest and largest value of the cell's rows; NaN when it has none.
  [[nodiscard]] double Minimum(int column, int row) const;
  [[nodiscard]] double Maximum(int column, int row) const;
  // The standard deviation of the cell's values around their average (0
  // for one row); NaN when it has none.
  [[nodiscard]] double Spread(int column, int row) const;
  // Rows counted in all cells.
  [[nodiscard]] long long Total() const { return total_; }

 private:
  [[nodiscard]] bool Inside(int column, int row) const;
  [[nodiscard]] std::size_t Index(int column, int row) const;

  TZRCellLookup lookup_;
  std::vector<int> counts_;
  std::vector<double> sums_;
  std::vector<double> minimums_;
  std::vector<double> maximums_;
  // Running mean and sum of squared deviations (Welford), so the spread of
  // a cell with a large average keeps its digits.
  std::vector<double> means_;
  std::vector<double> squares_;
  long long total_ = 0;
};
