/*
 * Pairs a second log with the first: it finds the second log's column for each channel and the
 * seconds that shift its times so that both logs line up. Nothing is stored between calls.
 */
#include "channels/logging/datalogpair.h"

#include "channels/logging/datalogreader.h"

namespace datalog {

int MatchingColumn(const TDataLogReader& other, const TDataLogColumn& column) {
  if (column.ChannelId >= 0) {
    const int byId = other.FindColumn(column.ChannelId);
    if (byId >= 0) return byId;
  }
  return other.FindColumn(column.Name);
}

double AlignTime(const TDataLogReader& log, TAlignPoint point) {
  if (point.Marker >= 0 && static_cast<std::size_t>(point.Marker) < log.Markers().size())
    return log.Markers()[static_cast<std::size_t>(point.Marker)].Time;
  return log.RowCount() > 0 ? log.Time(0) : 0.0;
}

double AlignOffset(const TDataLogReader& first, TAlignPoint firstAt, const TDataLogReader& second,
                   TAlignPoint secondAt) {
  // For example, with a marker at 12 s in the first log and one at 5 s in the second, the offset
  // is 7, so the second log's 5 s lands on 12 s.
  return AlignTime(first, firstAt) - AlignTime(second, secondAt);
}

}  // namespace datalog
