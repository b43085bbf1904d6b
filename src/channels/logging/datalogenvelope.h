// The envelope of one channel of a read data log: the smallest, largest
// and average value over any run of rows, in a few steps however long the
// run. Graphs draw a log by the smallest and largest value of each pixel
// column, so a one-row spike stays visible at any zoom, and show the
// statistics of the visible span; on a ten-hour log both must be quick.
//
// The rows are summed up in blocks of kBlockRows, and the blocks in pairs,
// pairs of pairs and so on (a pyramid); a run is covered by the largest
// whole blocks that fit it and the rows at its two ends are read one by one.
// The pyramid takes about half the memory of a double-precision copy of
// the channel (2.9 MB for 720,000 rows).
//
// The envelope reads the log it was built on, which must outlive it and
// not be read again while it is used. Rows without a value (NaN) are left
// out of the figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TDataLogReader;

// Figures over a run of rows; Count 0 (and the others NaN) when none of
// them has a value.
struct TDataLogSpan {
  double Min = 0.0;
  double Max = 0.0;
  double Average = 0.0;
  std::size_t Count = 0;
};

class TDataLogEnvelope {
 public:
  static constexpr int kBlockRows = 16;

  // Sums up channel column `column` (0 is the first after the time) of
  // `log`; an empty envelope for a column the log does not have.
  TDataLogEnvelope(const TDataLogReader& log, int column);

  [[nodiscard]] int Column() const { return column_; }
  // Rows [first, end), kept inside the log.
  [[nodiscard]] TDataLogSpan Span(int first, int end) const;
  // The whole log.
  [[nodiscard]] TDataLogSpan Whole() const { return whole_; }
  [[nodiscard]] std::size_t MemoryUse() const;

 private:
  struct TNode {
    double Min;
    double Max;
    double Sum;
    std::uint32_t Count;
  };
  static TNode Empty();
  static void Merge(TNode& into, const TNode& node);
  void AddRow(TNode& into, int row) const;

  const TDataLogReader* log_;
  int column_;
  int rows_ = 0;
  // levels_[k][i] covers rows [i, i + 1) * kBlockRows << k.
  std::vector<std::vector<TNode>> levels_;
  TDataLogSpan whole_;
};

namespace datalog {

// The number of rows before `seconds`: the first row at or after it, or
// the row count when none is.
int RowsBefore(const TDataLogReader& log, double seconds);
// The row whose time is nearest to `seconds`; 0 for an empty log.
int NearestRow(const TDataLogReader& log, double seconds);

}  // namespace datalog
