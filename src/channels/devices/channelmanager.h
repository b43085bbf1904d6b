// The one object through which the application reaches live values: a
// channel device for every distinct module of a kind with live data, made
// the first time the module shows up, and subscribe / unsubscribe / read /
// is-updating by (module identity, channel id).
//
// Threads: DevicesChanged, Subscribe and Unsubscribe run on the owner's
// thread. Channel devices are only ever added while the manager lives, so a
// device found under the list lock stays valid after it is released.
//
// Making a channel device reads the module's configuration. A manager made
// with TDeviceCreation::InBackground makes them on a thread of its own, so
// that the owner's thread (a window) never waits for a module; until a
// device is listed, subscriptions for it are kept and handed to it when it
// comes, and its values read as none.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "channels/devices/channeldevice.h"

enum class TDeviceCreation { OnOwnerThread, InBackground };

class TDevManager;

class TChanManager {
 public:
  // Registers for the device manager's change notifications when there is
  // one. `lookupMode` 0: one channel device per connected device (exact
  // identities); 1: one per distinct module (matching identities). Any
  // other mode makes no channel device.
  TChanManager(TDevManager* devManager, std::uint8_t lookupMode,
               TDeviceCreation creation = TDeviceCreation::OnOwnerThread);
  // Unregisters, waits for a device being made, then stops and destroys
  // every channel device.
  ~TChanManager();
  TChanManager(const TChanManager&) = delete;
  TChanManager& operator=(const TChanManager&) = delete;

  // Nothing happens for a module without a channel device (not seen yet or
  // of a kind without live data); subscriptions are not remembered for it,
  // except for a device being made in the background.
  void Subscribe(const TDeviceID& deviceID, std::uint32_t channelId);
  void Unsubscribe(const TDeviceID& deviceID, std::uint32_t channelId);
  // The converted value; 0.0 when there is none.
  double GetValue(const TDeviceID& deviceID, std::uint32_t channelId);
  // Whether the module's polling currently succeeds.
  bool IsUpdating(const TDeviceID& deviceID);
  // Whether the channel's value stands on received data (see
  // TChannelDevice::HasValue); false for an unknown module or channel.
  bool HasValue(const TDeviceID& deviceID, std::uint32_t channelId);
  // The channel device of a module, or null.
  TChannelDevice* DeviceOf(const TDeviceID& deviceID) { return Devices.FindByDeviceID(deviceID); }

  // Called on a polling thread after each poll of `device` that stored or
  // cleared values or in which its module started or stopped delivering:
  // one call per such poll, so that a listener reads what is new (the live
  // values) or takes each poll once (the data log recorder). The listener
  // must not call back into the manager; it may read the device's channels.
  using TSampleListener = std::function<void(TChannelDevice& device)>;
  // Names a listener added, for its removal; never 0.
  using TListenerId = std::uint64_t;
  TListenerId AddSampleListener(TSampleListener listener);
  // Waits for a call in progress, so that a listener removed is not called
  // afterwards. An id not added does nothing.
  void RemoveSampleListener(TListenerId id);

  // After a scan changed the connected set: creates a channel device for
  // every new module of a kind with live data (kinds 1-3, 6, 8, 9), starts
  // its polling and lists it (in the background, when so made).
  void DevicesChanged(void* sender);
  // Whether a channel device is being made in the background.
  [[nodiscard]] bool Making() const;

  TDevManager* const DevManager;
  const std::uint8_t LookupMode;
  TChannelDeviceList Devices;

 private:
  std::unique_ptr<TChannelDevice> MakeDevice(const TDeviceID& id);
  // Makes the device of `id`, hands it the subscriptions kept for it,
  // starts and lists it.
  void Create(const TDeviceID& id);
  void MakerLoop();
  // On a polling thread: passes the sample on to every listener.
  void SampleTaken(TChannelDevice& device);
  // Under makingLock_: the index of the device of `id` being made, or -1.
  [[nodiscard]] int MakingIndex(const TDeviceID& id) const;

  // A device queued or being made, and the channels subscribed for it.
  struct TMaking {
    TDeviceID Id;
    std::vector<std::uint32_t> Subscribed;
  };
  const TDeviceCreation creation_;
  mutable std::mutex makingLock_;
  std::condition_variable wake_;
  std::deque<TMaking> making_;  // under makingLock_; the front is being made
  bool stopping_ = false;       // under makingLock_
  std::thread maker_;
  std::mutex listenerLock_;
  // Under listenerLock_, which is held while they are called.
  std::vector<std::pair<TListenerId, TSampleListener>> sampleListeners_;
  TListenerId lastListenerId_ = 0;
};
