/*
 * Keeps a counted list of watched (module, channel) pairs and a thread that turns channel-manager
 * samples into batches of changed readings for the owner. A sample sets sampled_. Run waits for
 * one while no batch is in flight, sleeps to the interval's end, reads the changes under mutex_
 * and posts them. Deliver, on the owner's thread, records them as Shown, clears inFlight_ and
 * calls OnChanged. The alive_ flag lets posted batches outlive the object without touching it.
 */
#include "session/livevalues.h"

#include <algorithm>
#include <cmath>

#include "channels/devices/channelmanager.h"
#include "device/discovery/dispatcher.h"

namespace {

// A float channel may read NaN; NaN again is no change.
bool Same(const TLiveReading& a, const TLiveReading& b) {
  // An empty reading equals only another empty one.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

}  // namespace

TLiveValues::TLiveValues(TChanManager& channels, TDispatcher& owner, std::chrono::milliseconds interval)
    : channels_(channels), owner_(owner), interval_(interval) {
  thread_ = std::thread([this] { Run(); });
  listener_ = channels_.AddSampleListener([this](TChannelDevice&) { SampleTaken(); });
}

TLiveValues::~TLiveValues() {
  // The listener is removed first, so no SampleTaken runs during teardown; alive_ turns false
  // after the join, so batches posted earlier are dropped when they arrive.
  channels_.RemoveSampleListener(listener_);
  {
    std::lock_guard hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  *alive_ = false;
  for (const TWatched& watched : watched_)
    for (int i = 0; i < watched.Watchers; ++i) channels_.Unsubscribe(watched.Module, watched.Channel);
}

template <class List>
auto TLiveValues::Find(List& watched, const TDeviceID& module, std::uint32_t channel) -> decltype(watched.data()) {
  const auto found = std::find_if(watched.begin(), watched.end(), [&](const TWatched& w) {
    return w.Channel == channel && w.Module.Equals(module);
  });
  return found == watched.end() ? nullptr : &*found;
}

void TLiveValues::Watch(const TDeviceID& module, std::uint32_t channel) {
  // Subscribes on every call, matching the single Unsubscribe of each Unwatch.
  channels_.Subscribe(module, channel);
  {
    std::lock_guard hold(mutex_);
    if (auto* watched = Find(watched_, module, channel))
      ++watched->Watchers;
    else
      watched_.push_back({module, channel, 1, {}, {}});
    // A channel already delivering is read at once, not at its next sample.
    sampled_ = true;
  }
  wake_.notify_all();
}

void TLiveValues::Unwatch(const TDeviceID& module, std::uint32_t channel) {
  {
    std::lock_guard hold(mutex_);
    auto* watched = Find(watched_, module, channel);
    if (watched == nullptr) return;
    // The last watcher's entry goes, along with its Sent and Shown; a later Watch starts the pair
    // from empty.
    if (--watched->Watchers == 0) watched_.erase(watched_.begin() + (watched - watched_.data()));
  }
  channels_.Unsubscribe(module, channel);
}

TLiveReading TLiveValues::Reading(const TDeviceID& module, std::uint32_t channel) const {
  const TWatched* watched = Find(watched_, module, channel);
  return watched ? watched->Shown : TLiveReading{};
}

// Only the first sample since the last read wakes the thread: it reads
// whatever came meanwhile at the interval's end.
void TLiveValues::SampleTaken() {
  {
    std::lock_guard hold(mutex_);
    if (sampled_) return;
    sampled_ = true;
  }
  wake_.notify_all();
}

// One read per interval at most: a sample that comes sooner waits for the
// interval's end, and the samples that come meanwhile are read with it.
void TLiveValues::Run() {
  using Clock = std::chrono::steady_clock;
  auto nextRead = Clock::now();
  std::unique_lock hold(mutex_);
  for (;;) {
    // Blocks while a batch is in flight, so the owner never has two outstanding.
    wake_.wait(hold, [this] { return stopping_ || (sampled_ && !inFlight_); });
    // Sleeps out the interval and returns true only when stopping. Example: interval 100 ms, read
    // at t=0, sample at t=30: the next read is at t=100.
    if (wake_.wait_until(hold, nextRead, [this] { return stopping_; })) return;
    sampled_ = false;
    std::vector<TLiveChange> changes = ReadChanges();
    // Measured from after the read.
    nextRead = Clock::now() + interval_;
    // With no change nothing is posted; inFlight_ stays false and the next sample is read at the
    // next interval's end.
    if (changes.empty()) continue;
    inFlight_ = true;
    owner_.Post([this, alive = alive_, changes = std::move(changes)] {
      if (*alive) Deliver(changes);
    });
  }
}

std::vector<TLiveChange> TLiveValues::ReadChanges() {
  std::vector<TLiveChange> changes;
  // The pass looks each module up once.
  std::vector<std::pair<const TDeviceID*, TChannelDevice*>> devices;
  for (TWatched& watched : watched_) {
    auto known = std::find_if(devices.begin(), devices.end(),
                              [&](const auto& entry) { return entry.first->Equals(watched.Module); });
    // Pointers into watched_ stay valid, because the list does not change during the pass, which
    // runs under mutex_.
    if (known == devices.end())
      known = devices.insert(devices.end(), {&watched.Module, channels_.DeviceOf(watched.Module)});
    TChannelDevice* device = known->second;
    // A module the manager no longer knows reads empty, so each of its channels reports one change
    // to empty.
    const TLiveReading reading = device ? device->Reading(watched.Channel) : TLiveReading{};
    if (Same(reading, watched.Sent)) continue;
    // Sent moves on when the value is read, not when it is delivered.
    watched.Sent = reading;
    changes.push_back({watched.Module, watched.Channel, reading});
  }
  return changes;
}

void TLiveValues::Deliver(const std::vector<TLiveChange>& changes) {
  {
    std::lock_guard hold(mutex_);
    inFlight_ = false;
    for (const TLiveChange& change : changes)
      if (auto* watched = Find(watched_, change.Module, change.Channel)) watched->Shown = change.Value;
  }
  wake_.notify_all();
  // Called outside the lock, so OnChanged may call Watch or Unwatch.
  if (OnChanged) OnChanged(changes);
}
