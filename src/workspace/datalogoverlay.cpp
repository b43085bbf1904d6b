/*
 * Counts a data log's rows into a map table's cells and turns the counts, or a list of suggested
 * cell changes, into overlay text for the grid. DataLogCellStatistics places each row by the log
 * columns of the table's two axis channels; the overlays only format what they are given.
 */
#include "workspace/datalogoverlay.h"

#include "channels/logging/datalogreader.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"

#include <algorithm>
#include <cmath>

namespace {

// -1 for a missing axis, the same as a channel the log lacks.
int AxisColumn(const TDataLogReader& log, const TZRAxis* axis) {
  return axis ? log.FindColumn(static_cast<std::int64_t>(axis->AxisId())) : -1;
}

}  // namespace

TZRCellStatistics DataLogCellStatistics(const TDataLogReader& log, const TZRTableData& table, int valueColumn) {
  TZRCellStatistics statistics(table);
  const int rowColumn = AxisColumn(log, table.RowAxis());
  const int columnColumn = AxisColumn(log, table.ColumnAxis());
  if (rowColumn < 0 || columnColumn < 0 || valueColumn < 0 || valueColumn >= log.ColumnCount()) return statistics;
  for (int row = 0; row < log.RowCount(); ++row)
    statistics.Add(log.Value(row, rowColumn), log.Value(row, columnColumn), log.Value(row, valueColumn));
  return statistics;
}

QString TDataLogStatisticsOverlay::CellText(int column, int row) const {
  const int count = statistics_.Count(column, row);
  if (count == 0) return QString();
  const double average = statistics_.Average(column, row);
  // Two decimals below 100 and none from 100 up: an average of 13.1234 over 24 rows reads "13.12
  // (24)", and 150.6 over 3 rows reads "151 (3)".
  return QString::number(average, 'f', std::abs(average) < 100 ? 2 : 0) + QStringLiteral(" (") +
         QString::number(count) + QLatin1Char(')');
}

QString TCellChangesOverlay::CellText(int column, int row) const {
  const auto change = std::find_if(changes_.begin(), changes_.end(), [column, row](const TZRCellChange& c) {
    return c.Column == column && c.Row == row;
  });
  return change == changes_.end() ? QString() : TZRTableModel::FormatValue(change->NewValue, decimals_);
}
