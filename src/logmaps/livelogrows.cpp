#include "logmaps/livelogrows.h"

#include <limits>

TLogRowsInMemory::TLogRowsInMemory(std::vector<TDataLogColumn> columns, std::optional<TDataLogAccelPump> accelPump,
                                   std::string mapHash)
    : columns_(std::move(columns)), accelPump_(std::move(accelPump)), mapHash_(std::move(mapHash)) {}

void TLogRowsInMemory::Add(double seconds, std::span<const double> values, std::string_view mapChange) {
  const std::optional<std::string> change = datalog::ParseRowMapField(mapChange);
  if (times_.empty())
    sections_.push_back({0, change.value_or(mapHash_)});
  else if (change)
    sections_.push_back({RowCount(), *change});
  if (times_.empty()) width_ = values.size();
  times_.push_back(seconds);
  for (std::size_t c = 0; c < width_; ++c)
    values_.push_back(c < values.size() ? values[c] : std::numeric_limits<double>::quiet_NaN());
}

double TLogRowsInMemory::Value(int row, int column) const {
  const auto at = static_cast<std::size_t>(column);
  return at < width_ ? values_[static_cast<std::size_t>(row) * width_ + at] : std::numeric_limits<double>::quiet_NaN();
}

int TLogRowsInMemory::FindColumn(std::int64_t channelId) const { return datalog::FindColumn(columns_, channelId); }

int TLogRowsInMemory::FindColumn(std::string_view name) const { return datalog::FindColumn(columns_, name); }

void TLiveLogRows::Add(double seconds, std::span<const double> values, std::string_view mapChange) {
  std::lock_guard hold(mutex_);
  rows_.Add(seconds, values, mapChange);
}

void TLiveLogRows::SetColumns(std::vector<TDataLogColumn> columns) {
  std::lock_guard hold(mutex_);
  rows_.SetColumns(std::move(columns));
}

TLogRowsInMemory TLiveLogRows::Copy() const {
  std::lock_guard hold(mutex_);
  return rows_;
}

int TLiveLogRows::RowCount() const {
  std::lock_guard hold(mutex_);
  return rows_.RowCount();
}
