// The one object through which the application reaches live values: a
// channel device for every distinct module of a kind with live data, made
// the first time the module shows up, and subscribe / unsubscribe / read /
// is-updating by (module identity, channel id).
//
// Threads: DevicesChanged, Subscribe and Unsubscribe run on the owner's
// thread. Channel devices are only ever added while the manager lives, so a
// device found under the list lock stays valid after it is released.
#pragma once

#include <cstdint>

#include "channels/devices/channeldevice.h"

class TDevManager;

class TChanManager {
 public:
  // Registers for the device manager's change notifications when there is
  // one. `lookupMode` 0: one channel device per connected device (exact
  // identities); 1: one per distinct module (matching identities). Any
  // other mode makes no channel device.
  TChanManager(TDevManager* devManager, std::uint8_t lookupMode);
  // Unregisters, then stops and destroys every channel device.
  ~TChanManager();
  TChanManager(const TChanManager&) = delete;
  TChanManager& operator=(const TChanManager&) = delete;

  // Nothing happens for a module without a channel device (not seen yet or
  // of a kind without live data); subscriptions are not remembered for it.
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

  // After a scan changed the connected set: creates a channel device for
  // every new module of a kind with live data (kinds 1-3, 6, 8, 9), starts
  // its polling and lists it.
  void DevicesChanged(void* sender);

  TDevManager* const DevManager;
  const std::uint8_t LookupMode;
  TChannelDeviceList Devices;

 private:
  std::unique_ptr<TChannelDevice> MakeDevice(const TDeviceID& id);
};
