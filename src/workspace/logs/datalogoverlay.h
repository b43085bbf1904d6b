// What a data log shows over a map table in the grid (TZRCellOverlay): per
// cell one figure of one logged channel (how many rows fell into it, their
// average, minimum, maximum or spread), or what the fuel corrections found
// there (the suggested values, the weighted hits or the error, the latter
// two as heat maps).
//
// The statistics and corrections themselves come from the log-to-cells
// library (logmaps/logfuelsuggestion.h).
#pragma once

#include "common/coretext.h"
#include "map/build/zrcellstatistics.h"
#include "map/build/zrfuelcorrection.h"
#include "workspace/map/zrtablemodel.h"

#include <optional>
#include <utility>
#include <vector>

class TZRTableData;

// Why the corrector refused, in the window's language.
QString RefusalText(const TZRFuelCorrection& correction);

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
  // Marks a cell edited since the log was recorded: its suggestion is
  // shown on FlaggedColor().
  void Flag(int column, int row);
  static QColor FlaggedColor();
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
  std::vector<std::pair<int, int>> flagged_;
  double lowest_ = 0.0, highest_ = 0.0;  // the ramp's ends
};
