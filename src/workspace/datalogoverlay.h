// What a data log shows over a map table in the grid (TZRCellOverlay): per
// cell how many log rows fell into it and the average of one logged
// channel there, or the values a correction suggests.
//
// Log rows are placed in cells by the channels that measure the table's
// axes (an axis id is the id of its live channel) with the cell trace's
// lookup, so a row counts in the cell the trace showed when it was logged.
#pragma once

#include "map/build/zrcellcorrections.h"
#include "map/build/zrcellstatistics.h"
#include "workspace/zrtablemodel.h"

#include <vector>

class TDataLogReader;
class TZRTableData;

// The statistics of `log`'s column `valueColumn` over `table`'s cells. A
// log without one of the axes' channels, or a column outside the log,
// counts nothing.
TZRCellStatistics DataLogCellStatistics(const TDataLogReader& log, const TZRTableData& table, int valueColumn);

// "13.12 (24)": the average and the row count; blank for a cell without rows.
class TDataLogStatisticsOverlay : public TZRCellOverlay {
 public:
  explicit TDataLogStatisticsOverlay(TZRCellStatistics statistics) : statistics_(std::move(statistics)) {}
  [[nodiscard]] const TZRCellStatistics& Statistics() const { return statistics_; }
  QString CellText(int column, int row) const override;

 private:
  TZRCellStatistics statistics_;
};

// The new value of every changed cell with the table's decimals; blank
// where nothing changes.
class TCellChangesOverlay : public TZRCellOverlay {
 public:
  TCellChangesOverlay(std::vector<TZRCellChange> changes, int decimals)
      : changes_(std::move(changes)), decimals_(decimals) {}
  [[nodiscard]] const std::vector<TZRCellChange>& Changes() const { return changes_; }
  QString CellText(int column, int row) const override;

 private:
  std::vector<TZRCellChange> changes_;
  int decimals_;
};
