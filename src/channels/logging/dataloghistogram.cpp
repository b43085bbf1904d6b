#include "channels/logging/dataloghistogram.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "channels/logging/datalogreader.h"

namespace {

// Below this many steps of its resolution between its ends, a channel
// gets a bin per step.
constexpr double kFewSteps = 32;
// Values are logged at a few decimals and read back as the nearest binary
// number: a value on a bin's edge may come out a hair below it. Within
// this share of a bin it counts as on the edge.
constexpr double kOnEdge = 1e-6;

// The bin (from 0) that `value` falls into, in halves so that nothing
// overflows.
double BinOf(double value, double first, double width) {
  return std::floor((value / 2 - first / 2) / (width / 2) + kOnEdge);
}

// The smallest of 1, 2, 2.5, 5 and 10 times a power of ten that is at
// least `width`.
double RoundStep(double width) {
  const double power = std::pow(10.0, std::floor(std::log10(width)));
  for (const double step : std::array{1.0, 2.0, 2.5, 5.0, 10.0})
    if (step * power >= width) return step * power;
  return 10.0 * power;
}

// The value at `share` (0 to 1) of the sorted `values`.
double Quantile(const std::vector<double>& sorted, double share) {
  const auto at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

double Median(const std::vector<double>& sorted) {
  const std::size_t half = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[half] : sorted[half - 1] / 2 + sorted[half] / 2;
}

// A bin width for `sorted` (at least two different values, their
// difference finite) of a channel logged at `resolution`.
double BinWidth(const std::vector<double>& sorted, double resolution) {
  const double range = sorted.back() - sorted.front();
  // Few values a channel can take: a bin for each.
  if (range / resolution < kFewSteps) return resolution;
  const double n = static_cast<double>(sorted.size());
  const double spread = Quantile(sorted, 0.75) - Quantile(sorted, 0.25);
  double width = spread > 0 ? 2 * spread / std::cbrt(n) : range / (std::log2(n) + 1);
  width = std::max({width, range / TDataLogHistogram::kMaxBins, resolution});
  width = RoundStep(width);
  // Rounded edges may need one bin more than the range does.
  while (BinOf(sorted.back(), std::floor(sorted.front() / width + kOnEdge) * width, width) + 1 >
         TDataLogHistogram::kMaxBins)
    width = RoundStep(width * 1.01);
  return width;
}

}  // namespace

std::size_t TDataLogHistogram::Largest() const {
  return Counts.empty() ? 0 : *std::max_element(Counts.begin(), Counts.end());
}

TDataLogHistogram DataLogHistogram(const TDataLogReader& log, int column, int firstRow, int endRow,
                                   std::span<const std::uint8_t> mask) {
  TDataLogHistogram histogram;
  if (column < 0 || column >= log.ColumnCount()) return histogram;
  firstRow = std::clamp(firstRow, 0, log.RowCount());
  endRow = std::clamp(endRow, firstRow, log.RowCount());
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(endRow - firstRow));
  for (int row = firstRow; row < endRow; ++row) {
    if (!mask.empty() && (static_cast<std::size_t>(row) >= mask.size() || mask[static_cast<std::size_t>(row)] == 0))
      continue;
    const double value = log.Value(row, column);
    if (std::isfinite(value)) values.push_back(value);
  }
  if (values.empty()) return histogram;
  std::sort(values.begin(), values.end());
  histogram.Total = values.size();
  histogram.Min = values.front();
  histogram.Max = values.back();
  histogram.Median = Median(values);
  // A running mean: no sum to overflow.
  double mean = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) mean += (values[i] - mean) / static_cast<double>(i + 1);
  histogram.Mean = mean;

  const int decimals = std::clamp(log.Columns()[static_cast<std::size_t>(column)].Decimals, 0, 9);
  const double resolution = std::pow(10.0, -decimals);
  const double range = histogram.Max - histogram.Min;
  if (!std::isfinite(range)) {
    // Values across most of what a number holds: even bins from the
    // smallest, taken in halves so that nothing overflows.
    histogram.First = histogram.Min;
    histogram.Width = (histogram.Max / 2 - histogram.Min / 2) / TDataLogHistogram::kMaxBins * 2;
  } else if (range == 0) {
    histogram.Width = resolution;
    histogram.First = histogram.Min - resolution / 2;
  } else {
    histogram.Width = BinWidth(values, resolution);
    histogram.First = std::floor(histogram.Min / histogram.Width + kOnEdge) * histogram.Width;
  }
  const double last = BinOf(histogram.Max, histogram.First, histogram.Width);
  const int bins = static_cast<int>(std::clamp(last + 1, 1.0, double(TDataLogHistogram::kMaxBins)));
  histogram.Counts.assign(static_cast<std::size_t>(bins), 0);
  for (const double value : values) {
    const double at = BinOf(value, histogram.First, histogram.Width);
    ++histogram.Counts[static_cast<std::size_t>(std::clamp(at, 0.0, double(bins - 1)))];
  }
  return histogram;
}
