/*
 * Turns one value a row into a find result. A row holds when its value is non-zero and not NaN,
 * and consecutive holding rows merge into spans whose covered time is summed. Next and Previous
 * binary-search the spans by start time, which works because spans are made in row order.
 */
#include "logmath/logcondition.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN counts as false although it is non-zero; infinities count as true.
bool Holds(double value) { return value != 0.0 && !std::isnan(value); }

}  // namespace

TLogFind::TLogFind(std::span<const double> times, std::span<const double> values) {
  // The shorter input sets the row count, and the mask has exactly that many flags.
  const std::size_t count = std::min(times.size(), values.size());
  mask_.assign(count, 0);
  for (std::size_t row = 0; row < count; ++row) {
    if (!Holds(values[row])) continue;
    mask_[row] = 1;
    ++rows_;
    // A row joins the open span only when the row just before it held.
    const bool continues = row > 0 && mask_[row - 1] != 0;
    if (continues) {
      spans_.back().LastRow = static_cast<int>(row);
      spans_.back().To = times[row];
    } else {
      spans_.push_back({times[row], times[row], static_cast<int>(row), static_cast<int>(row)});
    }
  }
  for (const TLogSpan& span : spans_) {
    const auto after = static_cast<std::size_t>(span.LastRow) + 1;
    // E.g. times 0, 1, 2, 3 with rows 1 and 2 holding: From 1, next row at 3, so 2 seconds; a span
    // ending at the last row adds only To minus From, 0 for a single row.
    seconds_ += (after < count ? times[after] : span.To) - span.From;
  }
}

// Strictly after: a span starting exactly at `seconds` is skipped.
int TLogFind::Next(double seconds) const {
  const auto next = std::upper_bound(spans_.begin(), spans_.end(), seconds,
                                     [](double time, const TLogSpan& span) { return time < span.From; });
  return next == spans_.end() ? -1 : static_cast<int>(next - spans_.begin());
}

// Strictly before: a span starting exactly at `seconds` is not returned.
int TLogFind::Previous(double seconds) const {
  const auto next = std::lower_bound(spans_.begin(), spans_.end(), seconds,
                                     [](const TLogSpan& span, double time) { return span.From < time; });
  return next == spans_.begin() ? -1 : static_cast<int>(next - spans_.begin()) - 1;
}
