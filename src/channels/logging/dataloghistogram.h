// The distribution of one channel of a data log: how many rows fall into
// each of a row of equal bins, with the mean and the median, over the whole
// log, a run of rows (a range of time) and, optionally, only the rows a
// mask picks (rows where a condition holds).
//
// The bins are chosen from the values: about 2 IQR / cbrt(n) wide
// (Freedman-Diaconis; Sturges' rule where half the values are one), widened
// to a round step (1, 2, 2.5 or 5 times a power of ten) and never narrower
// than the channel's resolution, so that a channel logged in whole numbers
// has no empty bins between its values; at most kMaxBins of them. A
// channel that takes few values in its range (knock counts, a gear) gets a
// bin for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

class TDataLogReader;

struct TDataLogHistogram {
  static constexpr int kMaxBins = 100;

  // The first bin's lower edge and the bins' width; bin i holds the values
  // from First + i Width up to (not with) the next edge, the last bin also
  // its upper edge.
  double First = 0.0;
  double Width = 1.0;
  std::vector<std::size_t> Counts;
  // Rows counted (those with a value); the figures are NaN without any.
  std::size_t Total = 0;
  double Mean = std::numeric_limits<double>::quiet_NaN();
  double Median = std::numeric_limits<double>::quiet_NaN();
  double Min = std::numeric_limits<double>::quiet_NaN();
  double Max = std::numeric_limits<double>::quiet_NaN();

  [[nodiscard]] int BinCount() const { return static_cast<int>(Counts.size()); }
  [[nodiscard]] double Lower(int bin) const { return First + bin * Width; }
  [[nodiscard]] std::size_t Largest() const;
};

// Channel column `column` (0 is the first after the time) over rows
// [firstRow, endRow) kept inside the log; with a `mask` (one flag a log
// row) only the rows whose flag is set. Rows without a value are left out.
TDataLogHistogram DataLogHistogram(const TDataLogReader& log, int column, int firstRow, int endRow,
                                   std::span<const std::uint8_t> mask = {});
