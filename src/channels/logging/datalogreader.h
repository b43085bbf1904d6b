// Reads a whole data log file (datalogformat.h) for playback, graphs and
// cell statistics. A header that breaks the format makes the file
// unreadable; a row that breaks it is left out, and the reader says which
// lines it left out and why, with the column of the first bad field. A
// file whose every row is left out is unreadable. The
// reader's limits (datalog::kMax...) bound what a file can make it
// allocate: a file is refused from its length, or from its number of lines,
// before its rows are read.
//
// Values are kept column by column, as single-precision numbers where that
// gives back every value as written (at the column's decimals), and as
// double-precision numbers in a column where it does not; a ten-hour log
// of 30 channels needs less memory than its file's length.
//
// Also reads logs that other programs wrote in the same shape: header
// fields without a channel id are read as names alone, blanks around
// fields and a byte-order mark are ignored, lines may end in CR LF.
//
// Not thread-safe; once read, the rows do not change and may be read from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/logging/datalogformat.h"

// A line the reader left out: where its first bad field is (both counted
// from 1) and what is wrong with it.
struct TDataLogLineError {
  std::size_t Line = 0;
  std::size_t Column = 0;
  std::string Reason;
};

class TDataLogReader {
 public:
  // The left-out lines that are kept with their reason; the rest are
  // counted only.
  static constexpr std::size_t kMaxLineErrors = 100;

  // Replaces what was read before. On any status but DataLogOk the reader
  // is left empty and Message() says what is wrong and where; DataLogOk
  // may have left lines out (LeftOut()).
  TDataLogStatus Read(const std::string& path);

  [[nodiscard]] const std::vector<TDataLogColumn>& Columns() const { return columns_; }
  [[nodiscard]] int ColumnCount() const { return static_cast<int>(columns_.size()); }
  [[nodiscard]] int RowCount() const { return static_cast<int>(times_.size()); }
  // Seconds since the recording started; rows are in time order.
  [[nodiscard]] double Time(int row) const { return times_[static_cast<std::size_t>(row)]; }
  // The value of channel column `column` (0 is the first after the time)
  // as written; NaN where the log has none.
  [[nodiscard]] double Value(int row, int column) const;
  // The column of a channel id, or of a name (compared exactly); -1 when
  // the log has none.
  [[nodiscard]] int FindColumn(std::int64_t channelId) const;
  [[nodiscard]] int FindColumn(std::string_view name) const;
  // The log's markers in time order, each with the row it stands in.
  [[nodiscard]] const std::vector<TDataLogMarker>& Markers() const { return markers_; }
  [[nodiscard]] const std::vector<int>& MarkerRows() const { return markerRows_; }
  // Whether the file has the marker column (empty or not).
  [[nodiscard]] bool HasMarkerColumn() const { return markerField_ != kNoField; }
  // A column computed from the others (a formula channel) after the logged
  // ones: it reads as any column, but is no part of the file and is never
  // written back. `values` holds one value a row. Returns its column.
  int AddComputedColumn(TDataLogColumn column, std::vector<double> values);
  // Leaves the logged columns alone.
  void RemoveComputedColumns();
  // The columns read from the file; those after them are computed.
  [[nodiscard]] int LoggedColumnCount() const { return static_cast<int>(loggedColumns_); }

  // Takes `marker` into row `row` (a row of the log) as the file written
  // back with it (SaveDataLogWithMarker) reads: among the others in row
  // order, with the marker column.
  void AddMarker(int row, const TDataLogMarker& marker);

  // Failures and left-out lines in words.
  [[nodiscard]] const std::string& Message() const { return message_; }
  // The lines left out, the first kMaxLineErrors of them, in file order.
  [[nodiscard]] const std::vector<TDataLogLineError>& LeftOut() const { return leftOut_; }
  [[nodiscard]] std::size_t LeftOutCount() const { return leftOutCount_; }
  // The content hash of the map the module held while the log was
  // recorded (datalogformat.h); "" for a log that names none.
  [[nodiscard]] const std::string& MapHash() const { return mapHash_; }
  // The maps the rows ran on, in row order: the first section begins at
  // row 0 under the header's hash, each change of the module's map begins
  // another; empty for a log without rows.
  [[nodiscard]] const std::vector<TDataLogMapSection>& MapSections() const { return sections_; }
  // Whether the file has the map's field (named or not).
  [[nodiscard]] bool HasMapField() const { return mapField_ != kNoField; }
  // The module's Accel Pump settings the header carries.
  [[nodiscard]] const std::optional<TDataLogAccelPump>& AccelPump() const { return accelPump_; }
  // Bytes the rows take in memory.
  [[nodiscard]] std::size_t MemoryUse() const;

 private:
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

  // One channel's values: single precision until a value needs more.
  struct TValues {
    std::vector<float> Single;
    std::vector<double> Double;
    int Decimals = 0;
    bool Wide = false;
  };

  void Clear();
  TDataLogStatus ReadHeader(std::string_view line, std::size_t lineNumber);
  // Empty when the row was taken, else why it was left out.
  TDataLogLineError ReadRow(std::string_view line, std::size_t lineNumber);
  void Reserve(std::size_t rows);
  void Store(TValues& column, double value, int decimals);
  void LeaveOut(TDataLogLineError error);
  TDataLogStatus Fail(TDataLogStatus status, const std::string& detail);

  std::vector<TDataLogColumn> columns_;
  std::vector<double> times_;
  std::vector<TValues> values_;  // one per column
  std::vector<TDataLogMarker> markers_;
  std::vector<int> markerRows_;
  std::vector<TDataLogLineError> leftOut_;
  std::size_t leftOutCount_ = 0;
  std::string message_;
  std::string mapHash_;
  std::size_t loggedColumns_ = 0;
  std::vector<TDataLogMapSection> sections_;
  std::optional<TDataLogAccelPump> accelPump_;
  std::size_t mapField_ = kNoField;
  std::size_t accelPumpField_ = kNoField;
  std::size_t fieldCount_ = 0;             // fields a row has
  std::vector<std::size_t> channelField_;  // the field of each column
  std::size_t markerField_ = kNoField;
  // Kept between rows: no allocation per row.
  std::vector<std::string> fields_;
  std::vector<std::string_view> views_;
  std::vector<double> parsed_;
};
