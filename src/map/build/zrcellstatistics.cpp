#include "map/build/zrcellstatistics.h"

#include <cmath>
#include <limits>

TZRCellStatistics::TZRCellStatistics(const TZRTableData& table)
    : lookup_(table),
      counts_(static_cast<std::size_t>(lookup_.ColumnCount() * lookup_.RowCount())),
      sums_(counts_.size()) {}

void TZRCellStatistics::Add(double rowValue, double columnValue, double value) {
  if (std::isnan(rowValue) || std::isnan(columnValue) || !std::isfinite(value)) return;
  const TZRCell cell = lookup_.Find(columnValue, rowValue);
  if (!cell.Valid()) return;
  const std::size_t at = Index(cell.Column, cell.Row);
  ++counts_[at];
  sums_[at] += value;
  ++total_;
}

int TZRCellStatistics::Count(int column, int row) const { return Inside(column, row) ? counts_[Index(column, row)] : 0; }

double TZRCellStatistics::Average(int column, int row) const {
  const int count = Count(column, row);
  return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sums_[Index(column, row)] / count;
}

bool TZRCellStatistics::Inside(int column, int row) const {
  return column >= 0 && row >= 0 && column < ColumnCount() && row < RowCount();
}

std::size_t TZRCellStatistics::Index(int column, int row) const {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(ColumnCount()) + static_cast<std::size_t>(column);
}
