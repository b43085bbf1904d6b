// The data log file: comma-separated text that a spreadsheet opens as it is.
//
//   Time (s),Engine RPM [28],TPS (%) [197],AF2 - AFR 0 [224]
//   0.000,2500,45.0,13.12
//   0.050,2510,45.2,
//
// One header line: the time column, then per channel its name as the
// module's channel table gives it (with the unit in parentheses where the
// channel has one, "TPS (%)") and its channel id in square brackets, so a
// log can be played back onto the same channels. Then one line per poll: the time in
// seconds since the recording started, in steps of the polling period, and
// each channel's value with the channel's decimals; an empty field where the
// module did not deliver the value. A name that holds a comma or a quote is
// quoted as CSV quotes it; values never are.
//
// A log recorded while the module held a map the history knows ends its
// header with one more field naming that map's content hash, and its rows
// with one more, always empty, field:
//
//   Time (s),Engine RPM [28],Map [sha256:9f86d0...0a08]
//   0.000,2500,
//
// Spreadsheets show an empty column under it; a reader that does not know
// the field reads a channel without values. Logs without it read as before.
//
// Map sections: when the module's map changes during a recording (a send,
// a restore), the row from which on the module ran the new map carries that
// map's hash in the map's field ("sha256:<hash>", or "unknown" for a map
// whose hash is not known), and the rows from there on are a new section.
// A recording that began on a map of unknown hash names the field
// "Map [sha256:unknown]".
// A log without sections is one section under its header's hash.
//
//   Time (s),Engine RPM [28],Map [sha256:9f86d0...0a08]
//   0.000,2500,
//   0.050,2510,sha256:4e07408...9b5a
//
// The module's Accel Pump settings at the recording's start, where they
// were read, are one more header field before the map's field (quoted, as it
// holds commas), under which the rows hold an empty field:
//
//   Time (s),Engine RPM [28],"Accel Pump [trigger 125, revolutions 40, adjustment 10]"
//
// A log may have a "Marker" column after the channels (before the map's
// field): empty where no marker was set, else the marker's own time in
// seconds and, after a space, its word, quoted as CSV quotes it:
//
//   Time (s),Engine RPM [28],Marker
//   12.300,2500,
//   12.350,2510,12.341 lean
//
// The marker stands in the first row written after it was set. A field
// that does not start with a time (written by another program) is a word
// alone, at the row's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum TDataLogStatus : int {
  DataLogOk = 0,
  DataLogNoModule,        // recorder: the module has no live channels (not connected, no channel device)
  DataLogUnknownChannel,  // recorder: the module's channel table has no such id
  DataLogCreateFailed,    // the file cannot be created: missing or unwritable folder
  DataLogWriteFailed,     // a write failed: disk full, file too large, device gone
  DataLogReadFailed,      // the file cannot be opened or read
  DataLogMalformed,       // not a data log, or a line breaks the format
  DataLogTooLarge,        // beyond the reader's limits (see datalog::kMax...)
};

// The module's Accel Pump block as a log's header carries it: the trigger
// in tenths of a percent of throttle change per 100 ms (the unit of the
// throttle's rate channel), the revolutions the extra fuel lasts and the
// extra fuel in percent.
struct TDataLogAccelPump {
  int Trigger = 0;
  int Revolutions = 0;
  int Adjustment = 0;

  bool operator==(const TDataLogAccelPump&) const = default;
};

// The rows from `FirstRow` on ran on the map `Hash` ("" when not known).
struct TDataLogMapSection {
  int FirstRow = 0;
  std::string Hash;
};

// A moment of a log that the tuner marked, with an optional word ("lean").
struct TDataLogMarker {
  double Time = 0.0;  // seconds, on the log's time axis
  std::string Word;
};

// The status as a phrase for the user ("the disk is full or the log cannot
// be written"); the recorder, writer and reader add the details.
std::string DataLogStatusText(TDataLogStatus status);

struct TDataLogColumn {
  std::string Name;
  // -1 when the header names no id (a log written by another program).
  std::int64_t ChannelId = -1;
  // Digits after the point: as written, or as many as the reader met in
  // the column.
  int Decimals = 0;
};

namespace datalog {

inline constexpr std::string_view kTimeHeader = "Time (s)";
inline constexpr std::string_view kMapFieldPrefix = "Map [sha256:";
inline constexpr std::size_t kMapHashLength = 64;
inline constexpr std::string_view kMarkerHeader = "Marker";
// The map's field of a recording that began on a map of unknown hash.
inline constexpr std::string_view kMapHeader = "Map [sha256:unknown]";
// A row's map field: the hash after this prefix, or kUnknownMap.
inline constexpr std::string_view kRowMapPrefix = "sha256:";
inline constexpr std::string_view kUnknownMap = "unknown";
inline constexpr std::string_view kAccelPumpPrefix = "Accel Pump [";
// Limits of the reader, so that a damaged or hostile file cannot make it
// allocate without bound. A recording of ten hours at 20 rows a second with
// 30 channels has 720,000 rows in about 100 MiB; the reader holds it in
// about 90 MiB. A file longer than kMaxFileLength is refused from its
// length, one whose rows would need more than kMaxMemory (counted at 8
// bytes a value) before they are read.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;
inline constexpr std::size_t kMaxColumns = 128;  // channels, besides the time
inline constexpr std::uint64_t kMaxFileLength = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::uint64_t kMaxMemory = std::uint64_t{1} << 30;      // 1 GiB

// "Name [id]", quoted when the name needs it.
std::string HeaderField(const TDataLogColumn& column);
// What a log's header holds besides the time and the channels.
struct TDataLogHeaderExtras {
  bool Markers = false;
  // The map's field: with `MapHash` when it is a map hash, kMapHeader when
  // not but `MapSections`; none otherwise.
  std::string MapHash;
  bool MapSections = false;
  std::optional<TDataLogAccelPump> AccelPump;

  [[nodiscard]] bool MapField() const;
};
// The whole header line: the time column, one field per channel, the
// marker column, the Accel Pump field and the map's field as `extras`
// asks, without the line end.
std::string HeaderLine(std::span<const TDataLogColumn> columns, const TDataLogHeaderExtras& extras);
std::string HeaderLine(std::span<const TDataLogColumn> columns, std::string_view mapHash = {}, bool markers = false);
// "Accel Pump [trigger 125, revolutions 40, adjustment 10]", and read back
// (std::nullopt for any other field).
std::string AccelPumpField(const TDataLogAccelPump& pump);
std::optional<TDataLogAccelPump> ParseAccelPumpField(std::string_view field);
// A row's map field for a change to the map `hash` (kUnknownMap when it is
// no map hash), and read back: the hash, "" for an unknown map, std::nullopt
// for an empty field.
std::string RowMapField(std::string_view hash);
std::optional<std::string> ParseRowMapField(std::string_view field);
// A marker's field, quoted when the word needs it.
std::string MarkerField(const TDataLogMarker& marker);
// A marker field's text (already unquoted and not empty) read back; a text
// that does not start with a time is a word set at `rowTime`.
TDataLogMarker ParseMarkerField(std::string_view field, double rowTime);
// Whether `hash` is a map content hash: 64 lower-case hex digits (SHA-256).
bool IsMapHash(std::string_view hash);
// "Map [sha256:<hash>]".
std::string MapHashField(std::string_view hash);
// The hash a header field (already unquoted) names, or "" when the field
// is not the map's field.
std::string ParseMapHashField(std::string_view field);
// The column of a channel id, or of a name (compared exactly); -1 when
// `columns` have none.
int FindColumn(std::span<const TDataLogColumn> columns, std::int64_t channelId);
int FindColumn(std::span<const TDataLogColumn> columns, std::string_view name);
// Reads a header field (already unquoted) back: a trailing " [digits]" is
// the channel id, the rest the name.
TDataLogColumn ParseHeaderField(std::string_view field);

// What a row line holds besides the time and the values.
struct TDataLogRowShape {
  bool MarkerField = false;
  bool MapField = false;
  bool AccelPumpField = false;
};
// Appends a row line without its end: the time, one value per column with
// the column's decimals (NaN, or a value missing at the end, empty), the
// marker field (empty without `marker`), the Accel Pump field (empty) and
// the map's field (`mapChange`, a RowMapField, or empty) as `shape` asks.
void AppendRow(std::string& line, double seconds, std::span<const TDataLogColumn> columns,
               std::span<const double> values, TDataLogRowShape shape, const TDataLogMarker* marker = nullptr,
               std::string_view mapChange = {});

// Appends `value` with `decimals` digits after the point (0 to 9), without
// regard to the locale.
void AppendNumber(std::string& line, double value, int decimals);

}  // namespace datalog
