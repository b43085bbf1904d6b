// The rows of a recording as they are written, for corrections made while
// the drive goes on: the recorder hands each row over on its own thread
// (TDataLogRecorder::OnRow), and the window takes a copy of the rows so far
// whenever it recomputes, so that neither waits on the other for longer
// than a copy.
//
// TLogRowsInMemory reads as a TDataLogReader does (the same calls the
// log-to-cells library makes), so the corrections of a recording so far
// and of its file are made by the same code.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channels/logging/datalogformat.h"

class TLogRowsInMemory {
 public:
  TLogRowsInMemory() = default;
  TLogRowsInMemory(std::vector<TDataLogColumn> columns, std::optional<TDataLogAccelPump> accelPump,
                   std::string mapHash);

  // One row: its time and one value per column (missing ones NaN); a
  // `mapChange` (datalog::RowMapField) begins a new map section here.
  // Every row has the first row's number of values.
  void Add(double seconds, std::span<const double> values, std::string_view mapChange = {});
  // The columns, where they are known only after the first rows came.
  void SetColumns(std::vector<TDataLogColumn> columns) { columns_ = std::move(columns); }

  [[nodiscard]] const std::vector<TDataLogColumn>& Columns() const { return columns_; }
  [[nodiscard]] int ColumnCount() const { return static_cast<int>(columns_.size()); }
  [[nodiscard]] int RowCount() const { return static_cast<int>(times_.size()); }
  [[nodiscard]] double Time(int row) const { return times_[static_cast<std::size_t>(row)]; }
  [[nodiscard]] double Value(int row, int column) const;
  [[nodiscard]] int FindColumn(std::int64_t channelId) const;
  [[nodiscard]] int FindColumn(std::string_view name) const;
  [[nodiscard]] const std::vector<TDataLogMapSection>& MapSections() const { return sections_; }
  [[nodiscard]] const std::optional<TDataLogAccelPump>& AccelPump() const { return accelPump_; }

 private:
  std::vector<TDataLogColumn> columns_;
  std::optional<TDataLogAccelPump> accelPump_;
  std::string mapHash_;
  std::vector<double> times_;
  std::vector<double> values_;  // row after row, width_ a row
  std::size_t width_ = 0;
  std::vector<TDataLogMapSection> sections_;
};

// The rows so far of one recording, added on the recording thread and
// copied on any other.
class TLiveLogRows {
 public:
  TLiveLogRows(std::vector<TDataLogColumn> columns, std::optional<TDataLogAccelPump> accelPump, std::string mapHash)
      : rows_(std::move(columns), std::move(accelPump), std::move(mapHash)) {}

  void Add(double seconds, std::span<const double> values, std::string_view mapChange = {});
  void SetColumns(std::vector<TDataLogColumn> columns);
  [[nodiscard]] TLogRowsInMemory Copy() const;
  [[nodiscard]] int RowCount() const;

 private:
  mutable std::mutex mutex_;
  TLogRowsInMemory rows_;  // guarded by mutex_
};
