#include "channels/logging/datalogrecorder.h"

#include <limits>

#include "channels/devices/channelmanager.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

TDataLogRecorder::TDataLogRecorder(TChanManager& channels, const TDeviceID& device,
                                   std::vector<std::uint32_t> channelIds)
    : channels_(channels), device_(device), channelIds_(std::move(channelIds)) {}

TDataLogRecorder::~TDataLogRecorder() { (void)Stop(); }

TDataLogStatus TDataLogRecorder::Start(const std::string& path) {
  (void)Stop();
  {
    std::lock_guard hold(mutex_);
    stopRequested_ = false;
  }
  rows_ = 0;
  skipped_ = 0;
  (void)Fail(DataLogOk, "");
  if (Period < std::chrono::milliseconds(1)) Period = std::chrono::milliseconds(1);
  std::vector<TDataLogColumn> columns;
  if (const TDataLogStatus found = FindColumns(columns); found != DataLogOk) return found;
  for (const std::uint32_t id : channelIds_) channels_.Subscribe(device_, id);
  subscribed_ = true;
  if (const TDataLogStatus opened = writer_.Open(path, std::move(columns), MapHash); opened != DataLogOk) {
    (void)Stop();
    return Fail(opened, writer_.Message());
  }
  recording_ = true;
  thread_ = std::thread([this] { Run(); });
  return DataLogOk;
}

TDataLogStatus TDataLogRecorder::Stop() {
  {
    std::lock_guard hold(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  recording_ = false;
  if (writer_.IsOpen() && writer_.Close() != DataLogOk) (void)Fail(DataLogWriteFailed, writer_.Message());
  if (subscribed_) {
    for (const std::uint32_t id : channelIds_) channels_.Unsubscribe(device_, id);
    subscribed_ = false;
  }
  return status_;
}

std::string TDataLogRecorder::Message() const {
  std::lock_guard hold(mutex_);
  return message_;
}

TDataLogStatus TDataLogRecorder::FindColumns(std::vector<TDataLogColumn>& columns) {
  channelDevice_ = channels_.DeviceOf(device_);
  if (channelDevice_ == nullptr) return Fail(DataLogNoModule, DataLogStatusText(DataLogNoModule));
  auto hold = channelDevice_->Channels.Hold();
  for (const std::uint32_t id : channelIds_) {
    const TRawChannel* channel = channelDevice_->Channels.FindById(id);
    if (channel == nullptr) return Fail(DataLogUnknownChannel, "the module has no channel " + std::to_string(id));
    columns.push_back({channel->Name, channel->Id, channel->Decimals});
  }
  return DataLogOk;
}

// Rows fall on the multiples of the period since the start. A row is
// written at the period the thread woke in; periods it slept through are
// skipped rather than caught up with rows of the same values.
void TDataLogRecorder::Run() {
  const Clock::time_point start = Clock::now();
  std::vector<double> values(channelIds_.size());
  for (std::int64_t period = 0;; ++period) {
    if (!WaitUntil(start + period * Period)) return;
    const std::int64_t now = (Clock::now() - start) / Period;
    if (now > period) {
      skipped_ += now - period;
      period = now;
    }
    ReadRow(values);
    const double seconds = std::chrono::duration<double>(period * Period).count();
    if (writer_.WriteRow(seconds, values) != DataLogOk) return Finish(DataLogWriteFailed, writer_.Message());
    if (++rows_ == MaxRows) return Finish(DataLogOk, "");
  }
}

bool TDataLogRecorder::WaitUntil(Clock::time_point when) {
  std::unique_lock hold(mutex_);
  return !wake_.wait_until(hold, when, [this] { return stopRequested_; });
}

// Under one hold of the channel lock, so that the polling thread cannot
// store a poll half-way through the row.
void TDataLogRecorder::ReadRow(std::vector<double>& values) const {
  auto hold = channelDevice_->Channels.Hold();
  const bool updating = channelDevice_->Updating;
  for (std::size_t i = 0; i < channelIds_.size(); ++i) {
    const std::uint32_t id = channelIds_[i];
    const bool delivered = channelDevice_->HasValue(id) || channelDevice_->IsSourceless(id);
    values[i] = updating && delivered ? channelDevice_->GetValue(id) : std::numeric_limits<double>::quiet_NaN();
  }
}

void TDataLogRecorder::Finish(TDataLogStatus status, std::string message) {
  if (status == DataLogOk && writer_.Close() != DataLogOk) {
    status = DataLogWriteFailed;
    message = writer_.Message();
  }
  (void)Fail(status, message);
  recording_ = false;
  if (OnStopped) OnStopped(status, message);
}

TDataLogStatus TDataLogRecorder::Fail(TDataLogStatus status, const std::string& message) {
  status_ = status;
  std::lock_guard hold(mutex_);
  message_ = message;
  return status;
}
