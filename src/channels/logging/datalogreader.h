// Reads a whole data log file (datalogformat.h) for playback and cell
// statistics. A file that breaks the format is refused as a whole, with the
// line that breaks it; the reader's limits (datalog::kMax...) bound what a
// file can make it allocate.
//
// Also reads logs that other programs wrote in the same shape: header
// fields without a channel id are read as names alone, blanks around
// fields and a byte-order mark are ignored, lines may end in CR LF.
//
// Not thread-safe; once read, the rows do not change and may be read from
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "channels/logging/datalogformat.h"

class TDataLogReader {
 public:
  // Replaces what was read before. On any status but DataLogOk the reader
  // is left empty and Message() says what is wrong and where.
  TDataLogStatus Read(const std::string& path);

  [[nodiscard]] const std::vector<TDataLogColumn>& Columns() const { return columns_; }
  [[nodiscard]] int ColumnCount() const { return static_cast<int>(columns_.size()); }
  [[nodiscard]] int RowCount() const { return static_cast<int>(times_.size()); }
  // Seconds since the recording started; rows are in time order.
  [[nodiscard]] double Time(int row) const { return times_[static_cast<std::size_t>(row)]; }
  // The value of channel column `column` (0 is the first after the time);
  // NaN where the log has none.
  [[nodiscard]] double Value(int row, int column) const {
    return values_[static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column)];
  }
  // The column of a channel id, or of a name (compared exactly); -1 when
  // the log has none.
  [[nodiscard]] int FindColumn(std::int64_t channelId) const;
  [[nodiscard]] int FindColumn(std::string_view name) const;

  [[nodiscard]] const std::string& Message() const { return message_; }
  // The content hash of the map the module held while the log was
  // recorded (datalogformat.h); "" for a log that names none.
  [[nodiscard]] const std::string& MapHash() const { return mapHash_; }

 private:
  TDataLogStatus ReadHeader(std::string_view line, std::size_t lineNumber);
  TDataLogStatus ReadRow(std::string_view line, std::size_t lineNumber);
  TDataLogStatus Fail(TDataLogStatus status, const std::string& detail);

  std::vector<TDataLogColumn> columns_;
  std::vector<double> times_;
  std::vector<double> values_;  // row after row, ColumnCount() per row
  std::string message_;
  std::string mapHash_;
  bool mapField_ = false;  // the header's last field names the map
};
