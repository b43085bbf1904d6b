// Polling thread of the output modules (DO5 kinds and the LFC): every 50 ms
// it asks the module for the channels somebody watches, in groups of at
// most 52, and writes their raw values.
//
// A reply of the wrong length cannot say which channel was answered
// wrongly, so the group is asked again one channel at a time: a channel
// whose own reply has the wrong length is dropped from the polls (its value
// not valid) and the others keep their values. A dropped channel is asked
// alone again about once a second and polled again once it answers right.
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
  // Cycles between two tries of the dropped channels.
  static constexpr int DroppedRetryCycles = 20;

  const TDeviceID DeviceID;
  const std::uint8_t LookupMode;
  TDevManager* const DevManager;

 private:
  void Execute() override;
  void Poll();
  // One ReadChannels exchange for `group`; 0 on success.
  int ReadGroup(TZR5& driver, std::span<const TWatchedChannel> group);
  // After a reply of the wrong length: each channel of the group alone;
  // those answered wrongly are dropped. 0, or the first other failure.
  int ReadEachAlone(TZR5& driver, std::span<const TWatchedChannel> group);
  // The watched channels that are not dropped; the dropped ones are tried
  // alone when their turn has come.
  std::vector<TWatchedChannel> PolledChannels(TZR5& driver, const std::vector<TWatchedChannel>& watched);
  bool IsDropped(std::uint8_t id) const;
  void CountFailure(std::span<const TWatchedChannel> watched);

  // Used by the thread only.
  int errorCount_ = 0;
  std::vector<std::uint8_t> dropped_;
  int cyclesToRetry_ = DroppedRetryCycles;
};
