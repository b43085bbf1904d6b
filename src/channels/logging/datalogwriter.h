// Writes a data log file (datalogformat.h): the header when opened, then
// one line per row, each pushed to the file at once, so a full disk shows
// at the row that meets it and a crash loses no row already written. A
// failed write leaves the file holding the complete rows before it.
//
// Not thread-safe: one thread opens, writes and closes (the recorder's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "channels/logging/datalogformat.h"

class TDataLogWriter {
 public:
  TDataLogWriter() = default;
  ~TDataLogWriter();
  TDataLogWriter(const TDataLogWriter&) = delete;
  TDataLogWriter& operator=(const TDataLogWriter&) = delete;

  // Creates (or empties) the file and writes the header line, with the
  // marker column when `markers`, naming the module's map by its content
  // hash when `mapHash` is one. Returns
  // DataLogCreateFailed when the file cannot be created, DataLogWriteFailed
  // when the header cannot be written; the file is then closed.
  TDataLogStatus Open(const std::string& path, std::vector<TDataLogColumn> columns, std::string mapHash = {},
                      bool markers = false);
  // The same with the Accel Pump field and map sections as `extras` asks.
  TDataLogStatus Open(const std::string& path, std::vector<TDataLogColumn> columns,
                      const datalog::TDataLogHeaderExtras& extras);
  // One line: the time, and one value per column in column order (NaN for
  // a missing value; values beyond the columns are ignored, missing ones
  // are empty), and `marker` in the marker column (ignored without one).
  // DataLogWriteFailed closes the file.
  // `mapChange` (datalog::RowMapField) goes into the map's field of a log
  // that has one: the module runs another map from this row on.
  TDataLogStatus WriteRow(double seconds, std::span<const double> values, const TDataLogMarker* marker = nullptr,
                          std::string_view mapChange = {});
  // Closes the file; DataLogWriteFailed when what was left could not be
  // written. Closing a closed writer does nothing.
  TDataLogStatus Close();

  [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
  // The last failure in words, with the file and the system's reason.
  [[nodiscard]] const std::string& Message() const { return message_; }

 private:
  TDataLogStatus WriteLine(const std::string& line);
  TDataLogStatus Fail(TDataLogStatus status, int error);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<TDataLogColumn> columns_;
  datalog::TDataLogRowShape shape_;  // the fields after the channels
  std::uintmax_t written_ = 0;  // bytes of the complete lines in the file
  std::string line_;            // kept between rows: no allocation per row
  std::string message_;
};
