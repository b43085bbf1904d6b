// What a data log shows over a map table in the grid (TZRCellOverlay): per
// cell one figure of one logged channel (how many rows fell into it, their
// average, minimum, maximum or spread), or what the fuel corrections found
// there (the suggested values, the weighted hits or the error, the latter
// two as heat maps).
//
// Log rows are placed in cells by the channels that measure the table's
// axes (an axis id is the id of its live channel) with the cell trace's
// lookup, so a row counts in the cell the trace showed when it was logged.
#pragma once

#include "map/build/zrcellstatistics.h"
#include "map/build/zrfuelcorrection.h"
#include "workspace/map/zrtablemodel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class TDataLogReader;
class TZRTableData;

// The statistics of `log`'s column `valueColumn` over `table`'s cells. A
// log without one of the axes' channels, or a column outside the log,
// counts nothing. With `rows` (one flag a row) only the rows flagged count.
TZRCellStatistics DataLogCellStatistics(const TDataLogReader& log, const TZRTableData& table, int valueColumn,
                                        std::span<const std::uint8_t> rows = {});

// The columns the fuel corrections read from a log: its times, the
// channels of `fuel`'s axes, the wide-band column `readingColumn` and the
// coolant temperature where the log has it. Valid() is false when the log
// lacks an axis channel or the reading column.
class TDataLogFuelColumns {
 public:
  // "Engine Temp", for the warm-up filter.
  static constexpr std::int64_t CoolantChannel = 113;

  TDataLogFuelColumns(const TDataLogReader& log, const TZRTableData& fuel, int readingColumn);
  [[nodiscard]] bool Valid() const { return valid_; }
  // Spans into this object: valid while it lives.
  [[nodiscard]] TZRFuelLog Log() const { return {time_, rpm_, load_, reading_, coolant_}; }

 private:
  bool valid_ = false;
  std::vector<double> time_, rpm_, load_, reading_, coolant_;
};

// One figure of the statistics per cell, short enough for a grid column
// ("15.04", "164"); blank for a cell without rows. AverageDifference
// compares two logs (before and after a change): the average of the
// `after` log's statistics minus this one's ("+0.42"), blank unless both
// have rows in the cell.
class TDataLogStatisticsOverlay : public TZRCellOverlay {
 public:
  enum class Figure { Count, Average, Minimum, Maximum, Spread, AverageDifference };

  TDataLogStatisticsOverlay(TZRCellStatistics statistics, Figure figure,
                            std::optional<TZRCellStatistics> after = std::nullopt)
      : statistics_(std::move(statistics)), after_(std::move(after)), figure_(figure) {}
  [[nodiscard]] const TZRCellStatistics& Statistics() const { return statistics_; }
  QString CellText(int column, int row) const override;

 private:
  TZRCellStatistics statistics_;
  std::optional<TZRCellStatistics> after_;
  Figure figure_;
};

// The fuel corrections over the grid. Suggested: the new value of every
// suggested cell, and the table's own value on grey in every other cell;
// Hits: the cell's weighted hits on the grid's heat-map ramp between the
// 5th and 95th percentile of the cells with enough hits; Error: its error
// in percent of the target on a diverging scale, white on target, rich and
// lean apart. In Hits and Error cells with hits below the minimum show
// their figure on grey and cells without hits stay blank.
class TFuelCorrectionOverlay : public TZRCellOverlay {
 public:
  enum class Figure { Suggested, Hits, Error };

  // `minHits`: the hits a cell needs for a suggestion; `columns`: the
  // table's column count.
  // `table` (or null) gives the values of the cells without a suggestion.
  TFuelCorrectionOverlay(const TZRFuelCorrection& correction, Figure figure, double minHits,
                         const TZRTableData* table);
  QString CellText(int column, int row) const override;
  QColor CellColor(int column, int row) const override;
  // The grey of a cell below the minimum of hits.
  static QColor TooFewHitsColor();
  // "+3.2", "-0.4", and "0.0" for what rounds to zero.
  static QString ErrorText(double percent);

 private:
  [[nodiscard]] const TZRFuelCell* Find(int column, int row) const;
  [[nodiscard]] double Figured(const TZRFuelCell& cell) const;
  [[nodiscard]] bool Enough(const TZRFuelCell& cell) const { return cell.Hits >= minHits_; }

  std::vector<TZRFuelCell> cells_;
  // Index into cells_ per grid cell, row after row; -1 without hits.
  std::vector<int> index_;
  Figure figure_;
  double minHits_;
  int columns_;
  int decimals_;
  // The table's values row after row, for the cells without a suggestion.
  std::vector<double> values_;
  double lowest_ = 0.0, highest_ = 0.0;  // the ramp's ends
};
