// The live values the views show, pushed to them: the views watch
// (module, channel) pairs; each sample a polling thread hands to the channel
// manager wakes a thread here that reads the watched channels and posts the
// changed ones to the owner, at most once per display interval and never
// while the owner has not yet taken the last ones. A view thus hears only
// of what changed, at the rate a screen can show, and nothing runs while no
// module delivers.
//
// "No value" is a state of its own, not 0.0: a channel whose module is not
// delivering, or whose value stands on no received data, reads as an empty
// reading (shown as dashes).
//
//   TLiveValues live(channelManager, dispatcher);
//   live.OnChanged = [&](const std::vector<TLiveChange>& changes) { show them };
//   live.Watch(module, 28);
//   ...
//   live.Unwatch(module, 28);
//
// Threads: Watch, Unwatch, Reading and OnChanged are on the owner's thread;
// the channel manager outlives this object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "device/discovery/deviceid.h"

class TChannelDevice;
class TDispatcher;

// A channel's value, or none.
using TLiveReading = std::optional<double>;

struct TLiveChange {
  TDeviceID Module;
  std::uint32_t Channel = 0;
  TLiveReading Value;
};

class TLiveValues {
 public:
  // At most one delivery per interval reaches the owner: the display rate,
  // ten a second, as quick as a read-out is read and half the module's
  // polls, so a window repaints its gauges half as often as they change.
  static constexpr std::chrono::milliseconds DisplayInterval{100};

  // Listens to the channel manager's samples and starts the thread.
  TLiveValues(TChanManager& channels, TDispatcher& owner,
              std::chrono::milliseconds interval = DisplayInterval);
  // Stops listening and the thread; changes still posted are dropped.
  ~TLiveValues();
  TLiveValues(const TLiveValues&) = delete;
  TLiveValues& operator=(const TLiveValues&) = delete;

  // The changed readings of watched channels, on the owner's thread.
  std::function<void(const std::vector<TLiveChange>& changes)> OnChanged;

  // Counted per pair: the channel stays subscribed in the channel manager
  // while anybody watches it. An unmatched Unwatch does nothing.
  void Watch(const TDeviceID& module, std::uint32_t channel);
  void Unwatch(const TDeviceID& module, std::uint32_t channel);
  // The reading last delivered for a watched pair; none for another.
  [[nodiscard]] TLiveReading Reading(const TDeviceID& module, std::uint32_t channel) const;

 private:
  struct TWatched {
    TDeviceID Module;
    std::uint32_t Channel = 0;
    int Watchers = 0;
    TLiveReading Sent;   // the reading thread's: what it last posted
    TLiveReading Shown;  // the owner's: what it last delivered
  };

  void SampleTaken();
  void Run();
  // Under mutex_: the watched pairs whose reading differs from the one sent.
  std::vector<TLiveChange> ReadChanges();
  void Deliver(const std::vector<TLiveChange>& changes);
  // The entry of a pair in `watched` (watched_, const or not), or null.
  template <class List>
  static auto Find(List& watched, const TDeviceID& module, std::uint32_t channel) -> decltype(watched.data());

  TChanManager& channels_;
  TChanManager::TListenerId listener_ = 0;
  TDispatcher& owner_;
  const std::chrono::milliseconds interval_;
  // Whether the owner's side still exists, for calls posted to it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Changed by the owner under mutex_; the thread walks it under mutex_.
  std::vector<TWatched> watched_;
  bool sampled_ = false;   // under mutex_: something new to read
  bool inFlight_ = false;  // under mutex_: posted, not yet delivered
  bool stopping_ = false;  // under mutex_
  std::thread thread_;
};
