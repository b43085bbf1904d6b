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
#pragma once

#include <cstddef>
#include <cstdint>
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

// The status as a phrase for the user ("the disk is full or the log cannot
// be written"); the recorder, writer and reader add the details.
std::string DataLogStatusText(TDataLogStatus status);

struct TDataLogColumn {
  std::string Name;
  // -1 when the header names no id (a log written by another program).
  std::int64_t ChannelId = -1;
  // Digits after the point when written; the reader leaves it 0.
  int Decimals = 0;
};

namespace datalog {

inline constexpr std::string_view kTimeHeader = "Time (s)";
inline constexpr std::string_view kMapFieldPrefix = "Map [sha256:";
inline constexpr std::size_t kMapHashLength = 64;
// Limits of the reader, so that a damaged or hostile file cannot make it
// allocate without bound. A recording of ten hours at 20 rows a second has
// 720,000 rows.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;
inline constexpr std::size_t kMaxColumns = 128;  // channels, besides the time
inline constexpr std::size_t kMaxRows = 720'000;
inline constexpr std::size_t kMaxValues = 16 * 1024 * 1024;  // rows × channels: 128 MiB of values

// "Name [id]", quoted when the name needs it.
std::string HeaderField(const TDataLogColumn& column);
// The whole header line: the time column, one field per channel and the
// map's field when `mapHash` is a map hash, without the line end.
std::string HeaderLine(std::span<const TDataLogColumn> columns, std::string_view mapHash = {});
// Whether `hash` is a map content hash: 64 lower-case hex digits (SHA-256).
bool IsMapHash(std::string_view hash);
// "Map [sha256:<hash>]".
std::string MapHashField(std::string_view hash);
// The hash a header field (already unquoted) names, or "" when the field
// is not the map's field.
std::string ParseMapHashField(std::string_view field);
// Reads a header field (already unquoted) back: a trailing " [digits]" is
// the channel id, the rest the name.
TDataLogColumn ParseHeaderField(std::string_view field);

// Appends `value` with `decimals` digits after the point (0 to 9), without
// regard to the locale.
void AppendNumber(std::string& line, double value, int decimals);

}  // namespace datalog
