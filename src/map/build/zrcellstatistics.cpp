/*
 * Bins log samples into a table's cells and keeps a per-cell count, sum, extremes and Welford
 * running moments, which the getters read back by column and row. Storage is row-major and sized
 * once at construction, so later changes to the axes are not seen.
 */
#include "map/build/zrcellstatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

TZRCellStatistics::TZRCellStatistics(const TZRTableData& table)
    : lookup_(table),
      counts_(static_cast<std::size_t>(lookup_.ColumnCount() * lookup_.RowCount())),
      sums_(counts_.size()),
      minimums_(counts_.size()),
      maximums_(counts_.size()),
      means_(counts_.size()),
      squares_(counts_.size()) {}

void TZRCellStatistics::Add(double rowValue, double columnValue, double value) {
  // Infinite values are skipped as well as NaN ones, while infinite inputs are left to the lookup.
  if (std::isnan(rowValue) || std::isnan(columnValue) || !std::isfinite(value)) return;
  const TZRCell cell = lookup_.Find(columnValue, rowValue);
  if (!cell.Valid()) return;
  const std::size_t at = Index(cell.Column, cell.Row);
  const int count = ++counts_[at];
  sums_[at] += value;
  // The first sample sets both extremes, so their zero start never leaks into the results.
  minimums_[at] = count == 1 ? value : std::min(minimums_[at], value);
  maximums_[at] = count == 1 ? value : std::max(maximums_[at], value);
  const double before = value - means_[at];
  means_[at] += before / count;
  // Example: values 2 then 4 give mean 3 and squares 2, so Spread is sqrt(2 / 2) = 1, a population
  // deviation.
  squares_[at] += before * (value - means_[at]);
  ++total_;
}

// Average and the other getters call Count first, so Index is reached only for cells inside the
// grid.
int TZRCellStatistics::Count(int column, int row) const { return Inside(column, row) ? counts_[Index(column, row)] : 0; }

double TZRCellStatistics::Average(int column, int row) const {
  const int count = Count(column, row);
  return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sums_[Index(column, row)] / count;
}

double TZRCellStatistics::Minimum(int column, int row) const {
  return Count(column, row) == 0 ? std::numeric_limits<double>::quiet_NaN() : minimums_[Index(column, row)];
}

double TZRCellStatistics::Maximum(int column, int row) const {
  return Count(column, row) == 0 ? std::numeric_limits<double>::quiet_NaN() : maximums_[Index(column, row)];
}

double TZRCellStatistics::Spread(int column, int row) const {
  const int count = Count(column, row);
  return count == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(squares_[Index(column, row)] / count);
}

bool TZRCellStatistics::Inside(int column, int row) const {
  return column >= 0 && row >= 0 && column < ColumnCount() && row < RowCount();
}

std::size_t TZRCellStatistics::Index(int column, int row) const {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(ColumnCount()) + static_cast<std::size_t>(column);
}
