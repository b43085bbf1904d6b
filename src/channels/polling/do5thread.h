// Polling thread of the output modules (DO5 kinds and the LFC): every 50 ms
// it asks the module for the channels somebody watches, in groups of at
// most 52, and writes their raw values.
#pragma once

#include <cstdint>
#include <vector>

#include "device/discovery/deviceid.h"
#include "channels/polling/updatethread.h"

class TZR5;

class TZR5Thread final : public TUpdateThread {
 public:
  // Starts polling at once.
  TZR5Thread(const TDeviceID& deviceID, TDevManager* devManager, TChannelDevice& channelDevice);
  ~TZR5Thread() override;

  // Failed cycles in a row that keep the values; the next one clears them.
  static constexpr int ToleratedFailures = 3;

  const TDeviceID DeviceID;
  TDevManager* const DevManager;

 private:
  void Execute() override;
  void Poll();
  std::vector<std::uint8_t> ActiveIds();
  // One ReadChannels exchange for `ids`; 0 on success.
  int ReadGroup(TZR5& driver, const std::uint8_t* ids, int count);
  void CountFailure(const std::vector<std::uint8_t>& ids);

  int errorCount_ = 0;  // used by the thread only
};
