/*
 * Works out the text and colour of each grid cell for two overlays, one for log statistics and one
 * for fuel corrections. The statistics overlay reads one figure per cell from its statistics, or
 * the difference of two logs' averages. The fuel correction overlay copies the correction's cells
 * and builds a row-major index from grid position to cell. It also fixes the ends of its colour
 * ramp once, in the constructor, from the cells with enough hits. CellText and CellColor then
 * reach cells through Find, and Flag only changes colours in Suggested mode.
 */
#include "workspace/logs/datalogoverlay.h"

#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"

#include <algorithm>
#include <cmath>

namespace {

// Two decimals for small figures, none for large ones, so that a cell
// holds the text at the grid's width.
QString Compact(double value) { return QString::number(value, 'f', std::abs(value) < 100 ? 2 : 0); }

// An error map of cells all within this (percent) stays pale.
constexpr double kSmallestErrorReach = 5.0;

}  // namespace

QString RefusalText(const TZRFuelCorrection& correction) {
  return Tr(TCoreText(correction.RefusalFormat, correction.RefusalValues));
}

QString TDataLogStatisticsOverlay::CellText(int column, int row) const {
  const int count = statistics_.Count(column, row);
  // A cell without rows is blank for every figure, AverageDifference included.
  if (count == 0) return QString();
  switch (figure_) {
    case Figure::Count: return QString::number(count);
    case Figure::Average: return Compact(statistics_.Average(column, row));
    case Figure::Minimum: return Compact(statistics_.Minimum(column, row));
    case Figure::Maximum: return Compact(statistics_.Maximum(column, row));
    case Figure::Spread: return Compact(statistics_.Spread(column, row));
    case Figure::AverageDifference: {
      // The difference needs rows in both logs, so a cell that only one log reached stays blank.
      if (!after_ || after_->Count(column, row) == 0) return QString();
      const double difference = after_->Average(column, row) - statistics_.Average(column, row);
      // Only a positive difference gets a "+"; a negative one keeps the minus from
      // QString::number. For example, averages of 14.60 after and 14.18 before give "+0.42".
      return (difference > 0 ? QStringLiteral("+") : QString()) + Compact(difference);
    }
  }
  return QString();
}

// columns_ is at least 1 and is 1 without a table, so the row-major position row * columns_ +
// column stays defined; decimals_ is 0 without a table.
TFuelCorrectionOverlay::TFuelCorrectionOverlay(const TZRFuelCorrection& correction, Figure figure, double minHits,
                                               const TZRTableData* table)
    : cells_(correction.Cells), figure_(figure), minHits_(minHits),
      columns_(table ? std::max(table->ColumnCount(), 1) : 1), decimals_(table ? table->Decimals() : 0) {
  // values_ is filled only for Suggested with a table, row after row, so it shares index_'s
  // position arithmetic.
  if (table != nullptr && figure_ == Figure::Suggested) {
    for (int row = 0; row < table->RowCount(); ++row)
      for (int column = 0; column < table->ColumnCount(); ++column) values_.push_back(table->GetValue(column, row));
  }
  std::vector<double> figures;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const TZRFuelCell& cell = cells_[i];
    const auto at = static_cast<std::size_t>(cell.Row) * static_cast<std::size_t>(columns_) +
                    static_cast<std::size_t>(cell.Column);
    // index_ grows only as far as the highest occupied position, filling gaps with -1, so Find has
    // to check its size. A second cell at the same position replaces the first.
    if (at >= index_.size()) index_.resize(at + 1, -1);
    index_[at] = static_cast<int>(i);
    // Only cells with enough hits shape the ramp; thinner cells are painted grey anyway.
    if (Enough(cell)) figures.push_back(Figured(cell));
  }
  // The ramp spans the grid's percentiles, so that one cell the engine sat
  // in for long (idle) does not flatten the rest.
  if (figures.empty()) return;
  std::sort(figures.begin(), figures.end());
  // Nearest-rank lookup in the sorted figures. With 21 figures, share 0.05 gives lround(1.0) = 1,
  // so figures[1] is used, and 0.95 gives figures[19].
  const auto at = [&figures](double share) {
    return figures[static_cast<std::size_t>(std::lround(share * static_cast<double>(figures.size() - 1)))];
  };
  lowest_ = at(TZRTableModel::ColourLowPercentile);
  highest_ = at(TZRTableModel::ColourHighPercentile);
}

QColor TFuelCorrectionOverlay::TooFewHitsColor() { return QColor(0xd9, 0xd9, 0xd9); }

void TFuelCorrectionOverlay::Flag(int column, int row) { flagged_.emplace_back(column, row); }

QColor TFuelCorrectionOverlay::FlaggedColor() { return QColor(0xff, 0xc8, 0x7a); }

QString TFuelCorrectionOverlay::ErrorText(double percent) {
  // Rounding to a tenth first makes the zero test match what is shown. For example, -0.04 becomes
  // -0.0, which equals 0.0, so the text is "0.0" and not "-0.0".
  const double shown = std::round(percent * 10.0) / 10.0;
  return shown == 0.0 ? QStringLiteral("0.0") : QString::asprintf("%+.1f", shown);
}

const TZRFuelCell* TFuelCorrectionOverlay::Find(int column, int row) const {
  // A column past columns_ would alias into the next row, so it is rejected here; rows past the
  // end fail the size check on index_.
  if (column < 0 || row < 0 || column >= columns_) return nullptr;
  const auto at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  return at < index_.size() && index_[at] >= 0 ? &cells_[static_cast<std::size_t>(index_[at])] : nullptr;
}

// The number each mode places on its ramp.
double TFuelCorrectionOverlay::Figured(const TZRFuelCell& cell) const {
  switch (figure_) {
    case Figure::Suggested: return cell.NewValue;
    case Figure::Hits: return cell.Hits;
    case Figure::Error: return cell.Error;
  }
  return 0.0;
}

QString TFuelCorrectionOverlay::CellText(int column, int row) const {
  const TZRFuelCell* cell = Find(column, row);
  if (figure_ == Figure::Suggested) {
    // A suggested cell shows its new value. Any other position shows the table's own value, or
    // nothing without a table or outside it.
    if (cell != nullptr && cell->Suggested) return TZRTableModel::FormatValue(cell->NewValue, decimals_);
    const auto at = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
    return column < columns_ && at < values_.size() ? TZRTableModel::FormatValue(values_[at], decimals_) : QString();
  }
  if (cell == nullptr) return QString();
  // Hits below 10 keep one decimal, so 3.5 shows as "3.5" and 42.0 as "42".
  return figure_ == Figure::Hits ? QString::number(cell->Hits, 'f', cell->Hits < 10 ? 1 : 0) : ErrorText(cell->Error);
}

// Suggested values keep the grid's own background; a refused correction
// suggests no cell, so all of its cells are grey there.
QColor TFuelCorrectionOverlay::CellColor(int column, int row) const {
  const TZRFuelCell* cell = Find(column, row);
  if (figure_ == Figure::Suggested) {
    // A flagged cell overrides everything else in Suggested mode; the lookup is a linear search
    // over flagged_.
    if (std::find(flagged_.begin(), flagged_.end(), std::pair(column, row)) != flagged_.end()) return FlaggedColor();
    return cell != nullptr && cell->Suggested ? QColor() : TooFewHitsColor();
  }
  if (cell == nullptr) return QColor();
  // In Hits and Error, a cell under the minimum of hits is grey whatever its figure.
  if (!Enough(*cell)) return TooFewHitsColor();
  if (figure_ == Figure::Error) {
    // Symmetric about the target, so that rich and lean of one size look
    // alike in strength and apart in colour.
    const double reach = std::max({std::abs(lowest_), std::abs(highest_), kSmallestErrorReach});
    return TZRTableModel::DivergingColor(cell->Error / reach);
  }
  const double span = highest_ - lowest_;
  // Example: ends 10 and 50 put a cell of 30 at 0.5. When the span is zero, because all figures
  // are equal or there are none, every cell sits at the middle.
  return TZRTableModel::HeatColor(span > 0 ? (Figured(*cell) - lowest_) / span : 0.5);
}
