/*
 * Writes a data log back with one marker added. The log must have been read whole, and the row
 * must exist. The existing markers are placed on their rows, and the new marker goes on the
 * nearest free row at or after the requested one, else before it. The header and every row are
 * then rewritten through safefile::Replace, with the map section changes restored. Returns the row
 * used, or -1 with a message.
 */
#include "channels/logging/datalogsave.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "common/safefile.h"

namespace {

// The row nearest after (else before) `row` whose marker field is free.
int FreeRow(const std::vector<bool>& taken, int row) {
  // For example, with taken = [false, true, true] and row 1, nothing after is free and the search
  // back finds row 0; -1 means every row is taken.
  const int rows = static_cast<int>(taken.size());
  for (int r = row; r < rows; ++r)
    if (!taken[static_cast<std::size_t>(r)]) return r;
  for (int r = row - 1; r >= 0; --r)
    if (!taken[static_cast<std::size_t>(r)]) return r;
  return -1;
}

bool WriteLine(std::FILE* file, const std::string& line) {
  return std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
}

}  // namespace

int SaveDataLogWithMarker(const std::string& path, const TDataLogReader& log, int row, const TDataLogMarker& marker,
                          std::string& message) {
  message.clear();
  if (log.LeftOutCount() > 0) {
    message = "the log was read without " + std::to_string(log.LeftOutCount()) +
              " of its lines; writing it back would lose them";
    return -1;
  }
  const int rows = log.RowCount();
  if (row < 0 || row >= rows) {
    // The message counts rows from 1.
    message = "the log has no row " + std::to_string(row + 1);
    return -1;
  }
  std::vector<const TDataLogMarker*> markers(static_cast<std::size_t>(rows), nullptr);
  std::vector<bool> taken(static_cast<std::size_t>(rows), false);
  for (std::size_t i = 0; i < log.Markers().size(); ++i) {
    const auto at = static_cast<std::size_t>(log.MarkerRows()[i]);
    markers[at] = &log.Markers()[i];
    taken[at] = true;
  }
  const int markerRow = FreeRow(taken, row);
  if (markerRow < 0) {
    message = "every row of the log holds a marker";
    return -1;
  }
  markers[static_cast<std::size_t>(markerRow)] = &marker;

  // Formula channels are the viewer's, not the log's.
  const std::span<const TDataLogColumn> columns(log.Columns().data(),
                                                static_cast<std::size_t>(log.LoggedColumnCount()));
  // The map sections and the Accel Pump settings go back as they came.
  const datalog::TDataLogHeaderExtras extras{
      .Markers = true, .MapHash = log.MapHash(), .MapSections = log.HasMapField(), .AccelPump = log.AccelPump()};
  // The rows are shaped from the same extras as the header, so every row has the header's marker,
  // map and Accel Pump fields.
  const datalog::TDataLogRowShape shape{true, extras.MapField(), extras.AccelPump.has_value()};
  const std::vector<TDataLogMapSection>& sections = log.MapSections();
  const auto write = [&](std::FILE* file) {
    if (!WriteLine(file, datalog::HeaderLine(columns, extras))) return false;
    std::vector<double> values(columns.size());
    std::string line;
    // A first section under another hash than the header's is marked in
    // the first row, as it came.
    std::size_t section = sections.empty() || sections.front().Hash == log.MapHash() ? 1 : 0;
    for (int r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns.size(); ++c) values[c] = log.Value(r, static_cast<int>(c));
      line.clear();
      // A section's map field goes only into its first row.
      const bool changes = section < sections.size() && sections[section].FirstRow == r;
      const std::string change = changes ? datalog::RowMapField(sections[section++].Hash) : std::string();
      datalog::AppendRow(line, log.Time(r), columns, values, shape, markers[static_cast<std::size_t>(r)], change);
      if (!WriteLine(file, line)) return false;
    }
    return true;
  };
  // The file is only replaced if every line was written; otherwise -1 is returned.
  if (!safefile::Replace(path, write, message)) return -1;
  return markerRow;
}
