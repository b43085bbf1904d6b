#include "channels/logging/datalogcut.h"

#include <cstdint>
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
  std::string text = datalog::HeaderLine(header, log.MapHash(), log.HasMarkerColumn()) + '\n';
  const datalog::TDataLogRowShape shape{log.HasMarkerColumn(), !log.MapHash().empty()};
  std::vector<double> values(kept.size());
  const std::vector<int>& markerRows = log.MarkerRows();
  std::size_t marker = 0;
  for (int row = 0; row < log.RowCount(); ++row) {
    while (marker < markerRows.size() && markerRows[marker] < row) ++marker;
    if (log.Time(row) < from || log.Time(row) > to) continue;
    for (std::size_t i = 0; i < kept.size(); ++i) values[i] = log.Value(row, kept[i]);
    const bool marked = marker < markerRows.size() && markerRows[marker] == row;
    datalog::AppendRow(text, log.Time(row), header, values, shape, marked ? &log.Markers()[marker] : nullptr);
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
