/*
 * Records channel rows on a thread of its own, fed by a sample listener. PollTaken, on the first
 * module's polling thread, reads that module's values and queues them in polls_. Run takes each
 * row from NextRow, which also makes empty rows when no poll comes in time, adds the other
 * modules' latest values and one pending marker, then writes the row while recording_ or keeps it
 * in the backlog otherwise. mutex_ guards the queue, the markers, the stop flag and the message;
 * writerMutex_ guards the writer, the backlog and the log's time base, and is always taken first.
 * A thread that ended by itself is still joined before another starts.
 */
#include "channels/logging/datalogrecorder.h"

#include <algorithm>
#include <limits>

#include "channels/polling/updatethread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The value a field carries when there is no reading: every field of EmptyValues, and any channel
// ReadModule finds undelivered.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// How often the module's polling thread asks for the values.
constexpr std::chrono::milliseconds kPollPeriod{TUpdateThread::Period};
// Polls that wait for a held-up thread: two seconds of them.
constexpr std::size_t kQueuedPolls = 40;

// Pairs every id with the same device and keeps their order, so the recording's own module is this
// device.
std::vector<TDataLogSource> OfOneModule(const TDeviceID& device, const std::vector<std::uint32_t>& channelIds) {
  std::vector<TDataLogSource> sources;
  sources.reserve(channelIds.size());
  for (const std::uint32_t id : channelIds) sources.push_back({device, id});
  return sources;
}

}  // namespace

// Trailing spaces are trimmed from the kind name; a CAN module then gets its address. For example,
// kind "AF2 " at address 0 gives "AF2 0".
std::string TDataLogRecorder::ModuleName(const TDeviceID& device) {
  std::string name = device.KindName();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (device.IsCAN()) name += ' ' + std::to_string(device.Address);
  return name;
}

TDataLogRecorder::TDataLogRecorder(TChanManager& channels, const TDeviceID& device,
                                   std::vector<std::uint32_t> channelIds)
    : TDataLogRecorder(channels, OfOneModule(device, channelIds)) {}

TDataLogRecorder::TDataLogRecorder(TChanManager& channels, std::vector<TDataLogSource> sources)
    : channels_(channels), sources_(std::move(sources)) {}

TDataLogRecorder::~TDataLogRecorder() {
  // Cleared first so that Stop also ends the thread and unsubscribes, rather than leaving a
  // watching thread running on a destroyed object.
  watching_ = false;
  (void)Stop();
}

TDataLogStatus TDataLogRecorder::Watch() {
  // Run breaks out when a recording ends by itself (MaxRows or a write failure) and nothing
  // watches. That thread has finished but is still joinable, so it is joined and its listener
  // removed before a new one starts.
  if (thread_.joinable() && !recording_ && !watching_) EndThread();  // a recording that ended by itself
  if (!thread_.joinable()) {
    if (const TDataLogStatus started = StartThread(); started != DataLogOk) return started;
  }
  watching_ = true;
  return DataLogOk;
}

void TDataLogRecorder::StopWatching() {
  watching_ = false;
  // While recording, the thread stays; the later Stop ends it, because watching_ is now false.
  if (!recording_) EndThread();
}

TDataLogStatus TDataLogRecorder::Start(const std::string& path) {
  (void)Stop();
  // Counters and the status restart with each file; the Stop above has already returned any
  // earlier recording's status.
  rows_ = 0;
  skipped_ = 0;
  (void)Fail(DataLogOk, "");
  if (!thread_.joinable()) {
    if (const TDataLogStatus started = StartThread(); started != DataLogOk) return started;
  }
  // The thread leaves the writer alone until recording_ is set.
  const datalog::TDataLogHeaderExtras extras{
      .Markers = MarkerColumn, .MapHash = MapHash, .MapSections = MapSections, .AccelPump = AccelPump};
  // On failure the message is copied before EndThread. The thread is ended only if this call
  // started it, that is, when not watching.
  if (const TDataLogStatus opened = writer_.Open(path, columns_, extras); opened != DataLogOk) {
    const std::string message = writer_.Message();
    if (!watching_) EndThread();
    return Fail(opened, message);
  }
  // writerMutex_ stays held until recording_ is set, so Run cannot write or keep a row between the
  // backlog and the live rows.
  std::unique_lock hold(writerMutex_);
  // Kept rows all ran on MapHash, which the header names, because MapChanged drops the backlog on
  // a change before Start.
  mapChange_.clear();
  TDataLogStatus written = DataLogOk;
  for (TKeptRow& row : backlog_) {
    // The first row written, the oldest kept, fixes logStart_, so the log begins at time 0.
    written = WriteRow(row.Seconds, row.Values, std::move(row.Marker));
    if (written != DataLogOk) break;
    ++rows_;
  }
  backlog_.clear();
  recording_ = written == DataLogOk;
  hold.unlock();
  if (written != DataLogOk) {
    const std::string message = writer_.Message();
    if (!watching_) EndThread();
    return Fail(written, message);
  }
  return DataLogOk;
}

TDataLogStatus TDataLogRecorder::Stop() {
  {
    std::lock_guard hold(writerMutex_);
    // Pending markers and the clearing of recording_ happen under one hold, so Run cannot write a
    // row after the markers' rows.
    if (recording_) (void)WritePendingMarkers();
    // The markers' rows are the last: the thread writes none after them.
    recording_ = false;
  }
  if (!watching_) EndThread();
  std::unique_lock hold(writerMutex_);
  // Reset so that the next Start's first row is time 0 again.
  logStart_.reset();
  // Counts as closed when no file is open, so a second Stop changes nothing.
  const bool closed = !writer_.IsOpen() || writer_.Close() == DataLogOk;
  hold.unlock();
  if (!closed) (void)Fail(DataLogWriteFailed, writer_.Message());
  // May be DataLogWriteFailed set earlier by Run through Finish, not only by the close above.
  return status_;
}

bool TDataLogRecorder::AddMarker(std::string word) { return AddMarker(std::move(word), Clock::now()); }

bool TDataLogRecorder::AddMarker(std::string word, Clock::time_point when) {
  if (!MarkerColumn || !thread_.joinable() || (!recording_ && !watching_)) return false;
  // Converted to thread seconds now; WriteRow later moves it onto the log's axis. Queued markers
  // go one per row, oldest first.
  const double seconds = SecondsSinceStart(when);
  std::lock_guard hold(mutex_);
  markers_.push_back({seconds, std::move(word)});
  return true;
}

void TDataLogRecorder::MapChanged(std::string hash) {
  std::lock_guard hold(writerMutex_);
  // Under writerMutex_ so that Run cannot write or keep a row while the map field or the backlog
  // changes.
  if (hash == MapHash) return;
  if (recording_)
    mapChange_ = datalog::RowMapField(hash);
  else
    backlog_.clear();
  MapHash = std::move(hash);
}

std::string TDataLogRecorder::Message() const {
  std::lock_guard hold(mutex_);
  return message_;
}

// Groups the sources by device in order of first appearance, so devices_.front() is the first
// source's module. On failure devices_ is emptied and nothing is subscribed yet.
TDataLogStatus TDataLogRecorder::FindColumns() {
  columns_.clear();
  devices_.clear();
  for (std::size_t place = 0; place < sources_.size(); ++place) {
    const TDataLogSource& source = sources_[place];
    TChannelDevice* device = channels_.DeviceOf(source.Device);
    if (device == nullptr) {
      devices_.clear();
      return Fail(DataLogNoModule, DataLogStatusText(DataLogNoModule) + " (" + ModuleName(source.Device) + ")");
    }
    auto found = std::find_if(devices_.begin(), devices_.end(), [device](const TDeviceColumns& d) { return d.Device == device; });
    if (found == devices_.end()) found = devices_.insert(devices_.end(), {device, {}});
    found->Places.push_back(place);
    // The channel table lock is held while the channel is looked up and its name and decimals are
    // copied.
    auto hold = device->Channels.Hold();
    const TRawChannel* channel = device->Channels.FindById(source.Id);
    if (channel == nullptr) {
      devices_.clear();
      return Fail(DataLogUnknownChannel, "the module has no channel " + std::to_string(source.Id));
    }
    // Only the first module's columns keep the channel's name and id; any other module's columns
    // get the module-name prefix and id -1.
    if (device == devices_.front().Device)
      columns_.push_back({channel->Name, channel->Id, channel->Decimals});
    else
      columns_.push_back({ModuleName(source.Device) + " - " + channel->Name, -1, channel->Decimals});
  }
  return DataLogOk;
}

TDataLogStatus TDataLogRecorder::StartThread() {
  if (const TDataLogStatus found = FindColumns(); found != DataLogOk) return found;
  {
    std::lock_guard hold(mutex_);
    // The queue and markers are reset before the listener is added, since PollTaken may queue rows
    // before Run has begun.
    stopRequested_ = false;
    markers_.clear();
    polls_.clear();
    lastRow_.reset();
  }
  // A Period under 1 ms is raised to 1 ms, so NextRow's deadlines always move forward.
  if (Period < std::chrono::milliseconds(1)) Period = std::chrono::milliseconds(1);
  for (const TDataLogSource& source : sources_) channels_.Subscribe(source.Device, source.Id);
  subscribed_ = true;
  backlog_.clear();
  kept_ = 0;
  logStart_.reset();
  // The base of SecondsSinceStart and of NextRow's first deadline; it is set before any poll can
  // be queued.
  threadStart_ = Clock::now();
  listener_ = channels_.AddSampleListener([this](TChannelDevice& device) { PollTaken(device); });
  thread_ = std::thread([this] { Run(); });
  return DataLogOk;
}

void TDataLogRecorder::EndThread() {
  // The listener is removed first so that no poll is queued while the thread is stopping. This is
  // harmless when no thread runs.
  if (listener_ != 0) {
    channels_.RemoveSampleListener(listener_);
    listener_ = 0;
  }
  {
    std::lock_guard hold(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  recording_ = false;
  watching_ = false;
  backlog_.clear();
  if (subscribed_) {
    for (const TDataLogSource& source : sources_) channels_.Unsubscribe(source.Device, source.Id);
    subscribed_ = false;
  }
}

void TDataLogRecorder::Run() {
  for (std::optional<TRow> row = NextRow(); row; row = NextRow()) {
    ReadOtherModules(row->Values);
    const double seconds = SecondsSinceStart(row->Taken);
    // A marker is taken for kept rows too; it then travels with the row in the backlog.
    std::optional<TDataLogMarker> marker = TakeMarker();
    std::unique_lock hold(writerMutex_);
    if (!recording_) {
      Keep(seconds, row->Values, std::move(marker));
      continue;
    }
    const bool written = WriteRow(seconds, row->Values, std::move(marker)) == DataLogOk;
    // rows_ grows only on a successful write; MaxRows 0 never fills. For example, with MaxRows
    // 100, the 100th written row ends the recording.
    const bool full = written && ++rows_ >= MaxRows && MaxRows > 0;
    if (written && !full) continue;
    TDataLogStatus status = written ? DataLogOk : DataLogWriteFailed;
    if (written && writer_.Close() != DataLogOk) status = DataLogWriteFailed;
    const std::string message = status == DataLogOk ? std::string() : writer_.Message();
    recording_ = false;
    logStart_.reset();
    // The lock is released before Finish, so OnStopped runs without writerMutex_ held.
    hold.unlock();
    Finish(status, message);
    // While watching, the loop goes on and keeps rows into the backlog again.
    if (!watching_) break;
  }
  // Polls that come until the owner ends the thread are not queued.
  std::lock_guard hold(mutex_);
  // Set so PollTaken stops queueing into a queue nobody reads until EndThread.
  stopRequested_ = true;
}

// The values are read here, on the polling thread, so that they are the
// poll's own: the next poll cannot begin before this returns.
void TDataLogRecorder::PollTaken(TChannelDevice& device) {
  const TDeviceColumns& own = devices_.front();
  // Polls of other modules make no row; their values are read when a row is made.
  if (&device != own.Device) return;
  TRow row{{}, EmptyValues()};
  ReadModule(own, row.Values);
  {
    std::lock_guard hold(mutex_);
    if (stopRequested_) return;
    // Taken under the lock, so that a row without a poll, decided under
    // it, never comes after a poll handed over before it.
    row.Taken = Clock::now();
    // At most kQueuedPolls rows wait; the oldest is dropped and counted in skipped_.
    if (polls_.size() == kQueuedPolls) {
      polls_.pop_front();
      ++skipped_;
    }
    polls_.push_back(std::move(row));
  }
  wake_.notify_all();
}

std::optional<TDataLogRecorder::TRow> TDataLogRecorder::NextRow() {
  std::unique_lock hold(mutex_);
  for (;;) {
    const Clock::time_point last = lastRow_.value_or(threadStart_);
    // Waits until a poll arrives or until a period plus one polling period has passed since the
    // last row.
    const bool polled =
        wake_.wait_until(hold, last + Period + kPollPeriod, [this] { return stopRequested_ || !polls_.empty(); });
    if (stopRequested_) return std::nullopt;
    if (!polled) {
      // A row without a poll sits exactly one Period after the last, and moves the next deadline
      // on. For example, with a 100 ms Period and a 50 ms polling period, silence after a row at t
      // makes rows at t+100, t+200 and so on.
      lastRow_ = last + Period;
      return TRow{*lastRow_, EmptyValues()};
    }
    TRow row = std::move(polls_.front());
    polls_.pop_front();
    if (!IsDue(row)) continue;
    // A poll queued before an empty row was made is moved up to that row's time, so times never go
    // back.
    row.Taken = std::max(row.Taken, last);
    lastRow_ = row.Taken;
    return row;
  }
}

bool TDataLogRecorder::IsDue(const TRow& row) const {
  if (Period <= kPollPeriod || !lastRow_) return true;
  // A slower log takes the first poll no more than half a polling period early. For example, with
  // a 200 ms Period and 50 ms polls, the threshold is 175 ms: polls at 50, 100 and 150 ms are
  // dropped and the one at about 200 ms is written.
  return row.Taken - *lastRow_ >= Period - kPollPeriod / 2;
}

std::vector<double> TDataLogRecorder::EmptyValues() const { return std::vector<double>(sources_.size(), kNoValue); }

double TDataLogRecorder::SecondsSinceStart(Clock::time_point when) const {
  return std::chrono::duration<double>(when - threadStart_).count();
}

// Under one hold of the module's channel lock, so that its polling thread
// cannot store a poll half-way through them.
void TDataLogRecorder::ReadModule(const TDeviceColumns& columns, std::vector<double>& values) const {
  TChannelDevice& device = *columns.Device;
  auto hold = device.Channels.Hold();
  const bool updating = device.Updating;
  for (const std::size_t place : columns.Places) {
    const std::uint32_t id = sources_[place].Id;
    const bool delivered = device.HasValue(id) || device.IsSourceless(id);
    values[place] = updating && delivered ? device.GetValue(id) : kNoValue;
  }
}

// Their latest values: their polls keep a pace of their own.
void TDataLogRecorder::ReadOtherModules(std::vector<double>& values) const {
  // Index 0 is the first module, whose values come from its poll in PollTaken, or stay empty in a
  // row without one.
  for (std::size_t module = 1; module < devices_.size(); ++module) ReadModule(devices_[module], values);
}

std::optional<TDataLogMarker> TDataLogRecorder::TakeMarker() {
  std::lock_guard hold(mutex_);
  if (markers_.empty()) return std::nullopt;
  TDataLogMarker marker = std::move(markers_.front());
  markers_.pop_front();
  return marker;
}

// Rows older than the backlog are dropped, and their storage reused.
void TDataLogRecorder::Keep(double seconds, const std::vector<double>& values,
                            std::optional<TDataLogMarker> marker) {
  // For example, with a 60 s Backlog, a row at 75 s evicts every kept row at or before 15 s. The
  // last evicted row's vector is reused.
  const double oldest = seconds - std::chrono::duration<double>(Backlog).count();
  TKeptRow row;
  while (!backlog_.empty() && backlog_.front().Seconds <= oldest) {
    row = std::move(backlog_.front());
    backlog_.pop_front();
  }
  // With a Backlog of 0 or less, the loop above has already dropped every kept row and nothing is
  // kept.
  if (Backlog.count() <= 0) return;
  row.Seconds = seconds;
  row.Values.assign(values.begin(), values.end());
  row.Marker = std::move(marker);
  backlog_.push_back(std::move(row));
  ++kept_;
}

TDataLogStatus TDataLogRecorder::WriteRow(double seconds, std::span<const double> values,
                                          std::optional<TDataLogMarker> marker) {
  // The first row written fixes the log's time 0. A marker set before it gets its time clamped to
  // 0.
  if (!logStart_) logStart_ = seconds;
  lastWritten_ = seconds;
  if (marker) marker->Time = std::max(0.0, marker->Time - *logStart_);
  const TDataLogStatus status = writer_.WriteRow(seconds - *logStart_, values, marker ? &*marker : nullptr, mapChange_);
  if (status == DataLogOk && OnRow) OnRow(seconds - *logStart_, values, mapChange_);
  // A map field belongs to one row only.
  mapChange_.clear();
  return status;
}

// A marker set after the last row was taken would be lost with the stop:
// it gets a row of its own, a period after the row before or now, with no
// poll of the first module behind it (that poll's row is written already).
TDataLogStatus TDataLogRecorder::WritePendingMarkers() {
  const double period = std::chrono::duration<double>(Period).count();
  double seconds = SecondsSinceStart(Clock::now());
  // Each row comes at least a Period after the last written. For example, with the last row at
  // 10.00 s, a 50 ms Period and now at 10.02 s, the markers go at 10.05 s, 10.10 s and so on.
  if (logStart_) seconds = std::max(seconds, lastWritten_ + period);
  for (std::optional<TDataLogMarker> marker = TakeMarker(); marker; marker = TakeMarker(), seconds += period) {
    std::vector<double> values = EmptyValues();
    ReadOtherModules(values);
    if (WriteRow(seconds, values, std::move(marker)) != DataLogOk) return Fail(DataLogWriteFailed, writer_.Message());
    ++rows_;
  }
  return DataLogOk;
}

void TDataLogRecorder::Finish(TDataLogStatus status, const std::string& message) {
  (void)Fail(status, message);
  if (OnStopped) OnStopped(status, message);
}

TDataLogStatus TDataLogRecorder::Fail(TDataLogStatus status, const std::string& message) {
  // Fail(DataLogOk, "") clears both. The status is returned so callers can return Fail(...)
  // directly.
  status_ = status;
  std::lock_guard hold(mutex_);
  message_ = message;
  return status;
}
