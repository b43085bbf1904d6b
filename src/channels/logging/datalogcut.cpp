#include "channels/logging/datalogcut.h"

#include <cstdint>
#include <string>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "common/safefile.h"

std::string DataLogCutText(const TDataLogReader& log, double from, double to, std::span<const int> columns) {
  std::vector<int> kept;
  std::vector<TDataLogColumn> header;
  for (const int column : columns)
    if (column >= 0 && column < log.ColumnCount()) {
      kept.push_back(column);
      header.push_back(log.Columns()[static_cast<std::size_t>(column)]);
    }
  // The map sections and the Accel Pump settings go with the rows.
  const datalog::TDataLogHeaderExtras extras{.Markers = log.HasMarkerColumn(),
                                             .MapHash = log.MapHash(),
                                             .MapSections = log.HasMapField(),
                                             .AccelPump = log.AccelPump()};
  std::string text = datalog::HeaderLine(header, extras) + '\n';
  const datalog::TDataLogRowShape shape{extras.Markers, extras.MapField(), extras.AccelPump.has_value()};
  const std::vector<TDataLogMapSection>& sections = log.MapSections();
  std::size_t section = 0;
  // The map a reader of the cut takes the next row to have run on: a row
  // that ran on another names its map, so a cut that starts in a later
  // section is not read as rows of the header's map.
  std::string assumed = log.MapHash();
  std::vector<double> values(kept.size());
  const std::vector<int>& markerRows = log.MarkerRows();
  std::size_t marker = 0;
  for (int row = 0; row < log.RowCount(); ++row) {
    while (marker < markerRows.size() && markerRows[marker] < row) ++marker;
    while (section < sections.size() && sections[section].FirstRow <= row) ++section;
    if (log.Time(row) < from || log.Time(row) > to) continue;
    for (std::size_t i = 0; i < kept.size(); ++i) values[i] = log.Value(row, kept[i]);
    const bool marked = marker < markerRows.size() && markerRows[marker] == row;
    const std::string& ran = section == 0 ? log.MapHash() : sections[section - 1].Hash;
    std::string change;
    if (shape.MapField && ran != assumed) {
      change = datalog::RowMapField(ran);
      assumed = ran;
    }
    datalog::AppendRow(text, log.Time(row), header, values, shape, marked ? &log.Markers()[marker] : nullptr, change);
    text += '\n';
  }
  return text;
}

bool SaveDataLogCut(const std::string& path, const std::string& source, const TDataLogReader& log, double from,
                    double to, std::span<const int> columns, std::string& message) {
  // The cut never replaces the log it is cut from.
  const safefile::InputFile guard(source, "the log being cut");
  const std::string text = DataLogCutText(log, from, to, columns);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return safefile::Replace(path, std::span(bytes, text.size()), message);
}
