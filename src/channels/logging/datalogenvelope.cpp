/*
 * Builds a pyramid over one column: level 0 holds one Min/Max/Sum/Count node per block of
 * kBlockRows rows, and each level above merges pairs of the level below until one node is left.
 * Span answers a row range in three steps: it reads the rows before the first block boundary one
 * by one, merges pyramid nodes for the whole blocks, then reads the rows after the last boundary.
 * RowsBefore and NearestRow binary-search the log's times, which they take to be ascending.
 */
#include "channels/logging/datalogenvelope.h"

#include "channels/logging/datalogreader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Merging this node into another changes nothing, because the infinite bounds lose every min/max
// comparison and the sum and count add zero.
TDataLogEnvelope::TNode TDataLogEnvelope::Empty() {
  return {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0, 0};
}

void TDataLogEnvelope::Merge(TNode& into, const TNode& node) {
  into.Min = std::min(into.Min, node.Min);
  into.Max = std::max(into.Max, node.Max);
  into.Sum += node.Sum;
  into.Count += node.Count;
}

void TDataLogEnvelope::AddRow(TNode& into, int row) const {
  const double value = log_->Value(row, column_);
  // A NaN row adds nothing, so Count counts only rows with a value and the average divides by that
  // count.
  if (std::isnan(value)) return;
  Merge(into, {value, value, value, 1});
}

TDataLogEnvelope::TDataLogEnvelope(const TDataLogReader& log, int column) : log_(&log), column_(column) {
  if (column < 0 || column >= log.ColumnCount()) return;
  rows_ = log.RowCount();
  // Rounds up, so 33 rows make 3 blocks and the last block holds only row 32.
  std::vector<TNode> blocks(static_cast<std::size_t>((rows_ + kBlockRows - 1) / kBlockRows), Empty());
  for (int row = 0; row < rows_; ++row) AddRow(blocks[static_cast<std::size_t>(row / kBlockRows)], row);
  levels_.push_back(std::move(blocks));
  while (levels_.back().size() > 1) {
    const std::vector<TNode>& below = levels_.back();
    std::vector<TNode> level((below.size() + 1) / 2, Empty());
    // An odd last node is merged into its parent alone: 3 blocks give a level of 2 nodes, then a
    // level of 1.
    for (std::size_t i = 0; i < below.size(); ++i) Merge(level[i / 2], below[i]);
    levels_.push_back(std::move(level));
  }
  whole_ = Span(0, rows_);
}

TDataLogSpan TDataLogEnvelope::Span(int first, int end) const {
  first = std::clamp(first, 0, rows_);
  end = std::clamp(end, first, rows_);
  TNode sum = Empty();
  int row = first;
  while (row < end && row % kBlockRows != 0) AddRow(sum, row++);
  // Whole blocks: at each step the largest pyramid node that starts here
  // and ends inside the run.
  std::size_t block = static_cast<std::size_t>(row / kBlockRows);
  const std::size_t endBlock = static_cast<std::size_t>(end / kBlockRows);
  while (block < endBlock) {
    std::size_t level = 0;
    // A level-k node starts at a block that is a multiple of 2^k. For block 4 and endBlock 9 the
    // level climbs to 2, so one node covers blocks 4-7; block 8 then fits only level 0.
    while (level + 1 < levels_.size() && block % (std::size_t{2} << level) == 0 &&
           block + (std::size_t{2} << level) <= endBlock)
      ++level;
    Merge(sum, levels_[level][block >> level]);
    block += std::size_t{1} << level;
  }
  // When the run ends inside the block it starts in, row is already past endBlock * kBlockRows,
  // and the max keeps those rows from being read twice.
  row = std::max(row, static_cast<int>(endBlock) * kBlockRows);
  while (row < end) AddRow(sum, row++);
  // With no valued rows this returns NaN figures instead of dividing by zero.
  if (sum.Count == 0) return {kNaN, kNaN, kNaN, 0};
  return {sum.Min, sum.Max, sum.Sum / sum.Count, sum.Count};
}

std::size_t TDataLogEnvelope::MemoryUse() const {
  std::size_t bytes = 0;
  for (const std::vector<TNode>& level : levels_) bytes += level.capacity() * sizeof(TNode);
  return bytes;
}

namespace datalog {

// Lower bound: for times 0.00, 0.05 and 0.10 and 0.07 seconds, this gives 2.
int RowsBefore(const TDataLogReader& log, double seconds) {
  int low = 0, high = log.RowCount();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (log.Time(middle) < seconds)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

int NearestRow(const TDataLogReader& log, double seconds) {
  if (log.RowCount() == 0) return 0;
  // The clamp keeps a time past the last row on the last row.
  const int after = std::min(RowsBefore(log, seconds), log.RowCount() - 1);
  // A tie goes to the earlier row: for times 0.00 and 0.10 and 0.05 seconds, this gives row 0.
  if (after > 0 && seconds - log.Time(after - 1) <= log.Time(after) - seconds) return after - 1;
  return after;
}

}  // namespace datalog
