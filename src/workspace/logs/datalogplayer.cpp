/*
 * Plays a data log by moving a row position in log time. The player keeps one reader for its whole
 * life and moves each new log into it. A 20 ms timer drives Tick, which advances the played time
 * by the elapsed wall time multiplied by the speed. Every position change goes through MoveTo,
 * which emits PositionChanged. Tick keeps the played time that runs past the current row's own
 * time.
 */
#include "workspace/logs/datalogplayer.h"

#include "channels/logging/datalogenvelope.h"
#include "channels/logging/datalogreader.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

TDataLogPlayer::TDataLogPlayer(QObject* parent)
    : QObject(parent), log_(std::make_unique<TDataLogReader>()), timer_(new QTimer(this)) {
  timer_->setInterval(TickInterval);
  connect(timer_, &QTimer::timeout, this, &TDataLogPlayer::Tick);
}

TDataLogPlayer::~TDataLogPlayer() = default;

bool TDataLogPlayer::Open(const QString& path) {
  TDataLogReader log;
  const TDataLogStatus status = log.Read(path.toStdString());
  return Take(std::move(log), status, path);
}

// The log is moved into the one the views point at, so their pointers stay.
bool TDataLogPlayer::Take(TDataLogReader&& log, TDataLogStatus status, const QString& path) {
  // A newly taken log always starts paused; Pause emits PlayingChanged(false) only if the player
  // was playing.
  Pause();
  fileName_ = path;
  *log_ = std::move(log);
  // Message() is empty after a successful read.
  message_ = status == DataLogOk ? QString() : QString::fromStdString(log_->Message());
  // This also runs for an empty log, where Time() is 0.
  MoveTo(0);
  emit Opened();
  return status == DataLogOk;
}

void TDataLogPlayer::AddMarker(int row, const TDataLogMarker& marker) {
  log_->AddMarker(row, marker);
  emit MarkersChanged();
}

int TDataLogPlayer::RowCount() const { return log_->RowCount(); }

double TDataLogPlayer::Time() const { return IsOpen() ? log_->Time(position_) : 0.0; }

double TDataLogPlayer::Duration() const { return IsOpen() ? log_->Time(RowCount() - 1) : 0.0; }

bool TDataLogPlayer::Playing() const { return timer_->isActive(); }

// Factors below 1 become 1.
void TDataLogPlayer::SetSpeed(int factor) { speed_ = std::max(1, factor); }

void TDataLogPlayer::Play() {
  if (!IsOpen() || Playing()) return;
  if (position_ == RowCount() - 1) MoveTo(0);
  // Restarting the clock makes the first tick measure from now and not from before the pause.
  clock_.start();
  timer_->start();
  emit PlayingChanged(true);
}

void TDataLogPlayer::Pause() {
  if (!Playing()) return;
  timer_->stop();
  emit PlayingChanged(false);
}

void TDataLogPlayer::SetPosition(int row) {
  MoveTo(std::clamp(row, 0, std::max(0, RowCount() - 1)));
  // The clock restarts so that time spent before the seek is not counted on the next tick.
  clock_.start();
}

void TDataLogPlayer::Step(double seconds) {
  if (!IsOpen() || seconds == 0) return;
  int row = datalog::NearestRow(*log_, Time() + seconds);
  // A step shorter than the rows' spacing finds the current row again, so the player moves one row
  // in the step's direction. SetPosition then clamps this at either end of the log.
  if (row == position_) row += seconds > 0 ? 1 : -1;
  SetPosition(row);
}

bool TDataLogPlayer::ToMarker(bool forward) {
  const std::vector<int>& rows = log_->MarkerRows();
  // The binary searches need MarkerRows sorted ascending. Example: with markers {10, 50} at
  // position 50, forward finds none and returns false, while backward stands at 10.
  const auto next = forward ? std::upper_bound(rows.begin(), rows.end(), position_)
                            : std::lower_bound(rows.begin(), rows.end(), position_);
  if (forward ? next == rows.end() : next == rows.begin()) return false;
  SetPosition(forward ? *next : *std::prev(next));
  return true;
}

double TDataLogPlayer::ChannelValue(std::uint32_t channel) const {
  // Gives NaN without a log or for a channel the log has no column for.
  if (!IsOpen()) return NAN;
  const int column = log_->FindColumn(static_cast<std::int64_t>(channel));
  return column < 0 ? NAN : log_->Value(position_, column);
}

// Steps over every row whose time the played time has reached, so a row is
// never shown late and a fast speed skips what it cannot show.
void TDataLogPlayer::Tick() {
  // restart() returns the milliseconds since the last start; for example, 20 ms at x4 adds 0.08 s
  // of log time.
  playTime_ += static_cast<double>(clock_.restart()) / 1000.0 * speed_;
  int row = position_;
  while (row + 1 < RowCount() && log_->Time(row + 1) <= playTime_) ++row;
  if (row != position_) {
    // MoveTo sets playTime_ to the row's own time, and restoring it keeps the remainder. Example:
    // 1.07 s played with the row at 1.05 s keeps 1.07, so later rows do not drift late.
    const double reached = playTime_;
    MoveTo(row);
    playTime_ = reached;
  }
  // Stopping at the last row is what makes the next Play start again from row 0.
  if (position_ == RowCount() - 1) Pause();
}

void TDataLogPlayer::MoveTo(int row) {
  position_ = row;
  playTime_ = Time();
  emit PositionChanged(row);
}
