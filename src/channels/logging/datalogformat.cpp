/*
 * Writes the data log's CSV pieces and reads them back: status phrases, quoting of header fields,
 * the header line, row lines, and the Accel Pump, map hash, row map and marker fields. Each field
 * writer has a parser that accepts what the writer produces and rejects other text or falls back
 * on something. The caller must give HeaderLine and AppendRow the same choice of extras so that
 * row fields line up under the header: channels, then marker, Accel Pump and map, in that order.
 * AppendNumber formats numbers with std::to_chars, so the locale never changes a decimal point.
 */
#include "channels/logging/datalogformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string DataLogStatusText(TDataLogStatus status) {
  switch (status) {
    case DataLogOk: return "no error";
    case DataLogNoModule: return "the module delivers no live values";
    case DataLogUnknownChannel: return "the module has no such channel";
    case DataLogCreateFailed: return "the log file cannot be created";
    case DataLogWriteFailed: return "the log file cannot be written (is the disk full?)";
    case DataLogReadFailed: return "the log file cannot be read";
    case DataLogMalformed: return "not a data log";
    case DataLogTooLarge: return "the data log is too large";
  }
  // Only a value outside the enumerators gets here, because every enumerator returns inside the
  // switch.
  return "unknown data log error";
}

namespace datalog {

namespace {

std::string Quoted(std::string_view text) {
  // A field with a comma, quote or line break is wrapped in quotes with each quote doubled, so a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string HeaderField(const TDataLogColumn& column) {
  // A column without an id is written as its name alone, so ParseHeaderField reads it back with id
  // -1.
  if (column.ChannelId < 0) return Quoted(column.Name);
  return Quoted(column.Name + " [" + std::to_string(column.ChannelId) + "]");
}

bool TDataLogHeaderExtras::MapField() const { return MapSections || IsMapHash(MapHash); }

std::string HeaderLine(std::span<const TDataLogColumn> columns, const TDataLogHeaderExtras& extras) {
  std::string line(kTimeHeader);
  for (const TDataLogColumn& column : columns) line += ',' + HeaderField(column);
  if (extras.Markers) line += ',' + std::string(kMarkerHeader);
  if (extras.AccelPump) line += ',' + Quoted(AccelPumpField(*extras.AccelPump));
  // A known hash takes precedence. kMapHeader is written only when the starting hash is unknown
  // but the rows carry map changes.
  if (IsMapHash(extras.MapHash))
    line += ',' + MapHashField(extras.MapHash);
  else if (extras.MapSections)
    line += ',' + std::string(kMapHeader);
  return line;
}

std::string HeaderLine(std::span<const TDataLogColumn> columns, std::string_view mapHash, bool markers) {
  TDataLogHeaderExtras extras;
  extras.Markers = markers;
  extras.MapHash = mapHash;
  return HeaderLine(columns, extras);
}

std::string AccelPumpField(const TDataLogAccelPump& pump) {
  return std::string(kAccelPumpPrefix) + "trigger " + std::to_string(pump.Trigger) + ", revolutions " +
         std::to_string(pump.Revolutions) + ", adjustment " + std::to_string(pump.Adjustment) + "]";
}

std::optional<TDataLogAccelPump> ParseAccelPumpField(std::string_view field) {
  if (!field.starts_with(kAccelPumpPrefix) || !field.ends_with(']')) return std::nullopt;
  // Strips the prefix and the closing bracket, leaving "trigger 125, revolutions 40, adjustment
  // 10".
  std::string_view rest = field.substr(kAccelPumpPrefix.size(), field.size() - kAccelPumpPrefix.size() - 1);
  TDataLogAccelPump pump;
  // Each setting as "<name> <integer>", in this order, separated by ", ".
  for (const auto& [name, value] : {std::pair<std::string_view, int*>{"trigger ", &pump.Trigger},
                                    {"revolutions ", &pump.Revolutions}, {"adjustment ", &pump.Adjustment}}) {
    if (!rest.starts_with(name)) return std::nullopt;
    rest.remove_prefix(name.size());
    // If a number is missing or does not fit in an int, the whole field is rejected.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), *value);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (rest.starts_with(", ")) rest.remove_prefix(2);
  }
  // Any text after the adjustment's number, such as ", x", rejects the field.
  if (!rest.empty()) return std::nullopt;
  return pump;
}

std::string RowMapField(std::string_view hash) {
  // Any text that is not a hash, including an empty one, is written as kUnknownMap.
  return IsMapHash(hash) ? std::string(kRowMapPrefix) + std::string(hash) : std::string(kUnknownMap);
}

std::optional<std::string> ParseRowMapField(std::string_view field) {
  // An empty field means the map did not change on that row. Any other text that is not a prefixed
  // hash reads as an unknown map ("").
  if (field.empty()) return std::nullopt;
  if (field.starts_with(kRowMapPrefix) && IsMapHash(field.substr(kRowMapPrefix.size())))
    return std::string(field.substr(kRowMapPrefix.size()));
  return std::string();
}

std::string MarkerField(const TDataLogMarker& marker) {
  std::string text;
  // The time gets three decimals, and the word follows after a space: "12.341 lean".
  AppendNumber(text, marker.Time, 3);
  if (!marker.Word.empty()) text += ' ' + marker.Word;
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');  // one line a row
  return Quoted(text);
}

TDataLogMarker ParseMarkerField(std::string_view field, double rowTime) {
  // The whole field counts as the number part when it has no space.
  const std::size_t space = std::min(field.find(' '), field.size());
  double time = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + space, time);
  // "lean" and "12.3x lean" become words at rowTime. "12.341" alone becomes time 12.341 with an
  // empty word.
  if (space == 0 || error != std::errc() || end != field.data() + space || !std::isfinite(time))
    return {rowTime, std::string(field)};
  return {time, std::string(field.substr(std::min(space + 1, field.size())))};
}

bool IsMapHash(std::string_view hash) {
  // Upper-case hex digits are rejected.
  return hash.size() == kMapHashLength && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string MapHashField(std::string_view hash) {
  return std::string(kMapFieldPrefix) + std::string(hash) + "]";
}

std::string ParseMapHashField(std::string_view field) {
  // Returning "" instead of nullopt lets callers test the result with empty().
  if (!field.starts_with(kMapFieldPrefix) || !field.ends_with(']')) return {};
  const std::string_view hash = field.substr(kMapFieldPrefix.size(), field.size() - kMapFieldPrefix.size() - 1);
  return IsMapHash(hash) ? std::string(hash) : std::string();
}

int FindColumn(std::span<const TDataLogColumn> columns, std::int64_t channelId) {
  const auto found = std::find_if(columns.begin(), columns.end(),
                                  [&](const TDataLogColumn& column) { return column.ChannelId == channelId; });
  // With duplicate ids or names, the first column wins.
  return found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
}

int FindColumn(std::span<const TDataLogColumn> columns, std::string_view name) {
  const auto found =
      std::find_if(columns.begin(), columns.end(), [&](const TDataLogColumn& column) { return column.Name == name; });
  return found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
}

TDataLogColumn ParseHeaderField(std::string_view field) {
  TDataLogColumn column{std::string(field)};
  // rfind takes only the last bracket as the id, so "Load [kPa] [12]" becomes the name "Load
  // [kPa]" with id 12.
  const std::size_t open = field.rfind(" [");
  if (open == std::string_view::npos || !field.ends_with(']')) return column;
  // Drops the " [" and the closing "]".
  const std::string_view digits = field.substr(open + 2, field.size() - open - 3);
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // A negative number is rejected, because -1 marks a column without an id.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || id < 0) return column;
  column.Name = std::string(field.substr(0, open));
  column.ChannelId = id;
  return column;
}

void AppendRow(std::string& line, double seconds, std::span<const TDataLogColumn> columns,
               std::span<const double> values, TDataLogRowShape shape, const TDataLogMarker* marker,
               std::string_view mapChange) {
  AppendNumber(line, seconds, 3);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    line += ',';
    // NaN, infinities and columns past the end of values all leave an empty field. Values beyond
    // the column count are ignored.
    if (i < values.size() && std::isfinite(values[i])) AppendNumber(line, values[i], columns[i].Decimals);
  }
  if (shape.MarkerField) {
    line += ',';
    if (marker != nullptr) line += MarkerField(*marker);
  }
  // Rows leave the Accel Pump field empty; its settings appear only in the header.
  if (shape.AccelPumpField) line += ',';
  if (shape.MapField) line += ',' + std::string(mapChange);
}

void AppendNumber(std::string& line, double value, int decimals) {
  // -0.0 compares equal to 0.0, so assigning 0.0 replaces negative zero with positive zero.
  if (value == 0.0) value = 0.0;  // no "-0"
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 9));
  // Only a value beyond about 1e54 does not fit; a channel never holds one.
  if (error == std::errc()) line.append(text, end);
}

}  // namespace datalog
