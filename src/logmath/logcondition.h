// Find by condition: a formula (logformula.h) read as true where it is
// non-zero and false where it is zero or has no value, and the spans of
// rows where it holds.
//
//   {Engine RPM} > 6000 && {TPS (%)} > 90
//
// A span runs from its first row to its last; its time lasts until the row
// after its last (where the condition stopped holding), or to its last row
// at the log's end. The row mask (one flag a row) lets other views count
// only the rows where the condition holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TDataLogReader;

struct TLogSpan {
  double From = 0.0;  // the time of its first row
  double To = 0.0;    // the time of its last row
  int FirstRow = 0;
  int LastRow = 0;
  [[nodiscard]] int Rows() const { return LastRow - FirstRow + 1; }
};

class TLogFind {
 public:
  TLogFind() = default;
  // The spans of `values` (one a row, with the log's `times`) where the
  // condition holds.
  TLogFind(std::span<const double> times, std::span<const double> values);

  [[nodiscard]] const std::vector<TLogSpan>& Spans() const { return spans_; }
  // One flag a row: 1 where the condition holds.
  [[nodiscard]] const std::vector<std::uint8_t>& Mask() const { return mask_; }
  // Rows where it holds, and the time they cover.
  [[nodiscard]] int Rows() const { return rows_; }
  [[nodiscard]] double Seconds() const { return seconds_; }
  // The first span that starts after `seconds`, or the last one that starts
  // before it; -1 when there is none.
  [[nodiscard]] int Next(double seconds) const;
  [[nodiscard]] int Previous(double seconds) const;

 private:
  std::vector<TLogSpan> spans_;
  std::vector<std::uint8_t> mask_;
  int rows_ = 0;
  double seconds_ = 0.0;
};
