// A second data log laid over the first, to compare two drives (before and
// after a change of the map): which of its channels is which of the
// first's, and how far its times are moved so that both line up.
#pragma once

#include <cstddef>

#include "channels/logging/datalogformat.h"

class TDataLogReader;

namespace datalog {

// The column of `other` that holds the same channel as `column`: the same
// channel id where both name one, else the same name; -1 when none does.
int MatchingColumn(const TDataLogReader& other, const TDataLogColumn& column);

// What a log is lined up at: its first row, or one of its markers.
struct TAlignPoint {
  static constexpr int kStart = -1;
  int Marker = kStart;  // index into the log's markers
};

// The time of `point` in `log`: its first row's time, or the marker's own
// time; the first row's for a marker the log does not have.
double AlignTime(const TDataLogReader& log, TAlignPoint point);

// Seconds to add to a time of `second` to place it on `first`'s axis, so
// that `secondAt` falls on `firstAt`.
double AlignOffset(const TDataLogReader& first, TAlignPoint firstAt, const TDataLogReader& second,
                   TAlignPoint secondAt);

}  // namespace datalog
