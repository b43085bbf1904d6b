// Polling thread of the output modules (DO5 kinds and the LFC): every 50 ms
// it asks the module for the channels somebody watches, in groups of at
// most 52, and writes their raw values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/discovery/deviceid.h"
#include "channels/polling/updatethread.h"

class TZR5;

class TZR5Thread final : public TUpdateThread {
 public:
  // Starts polling at once. `lookupMode` is the channel device's: how the
  // module's driver is found on each cycle.
  TZR5Thread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
             TRawValueSink& channelDevice);
  ~TZR5Thread() override;

  // Failed cycles in a row that keep the values; the next one clears them.
  static constexpr int ToleratedFailures = 3;

  const TDeviceID DeviceID;
  const std::uint8_t LookupMode;
  TDevManager* const DevManager;

 private:
  void Execute() override;
  void Poll();
  // One ReadChannels exchange for `group`; 0 on success.
  int ReadGroup(TZR5& driver, std::span<const TWatchedChannel> group);
  void CountFailure(std::span<const TWatchedChannel> watched);

  int errorCount_ = 0;  // used by the thread only
};
