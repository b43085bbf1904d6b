// Polling thread of the single wideband module (kind 8).
#pragma once

#include "channels/polling/statusframethread.h"

class TAF2Thread final : public TStatusFrameThread {
 public:
  // Starts at once.
  TAF2Thread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
             TRawValueSink& channelDevice);
  ~TAF2Thread() override;

 private:
  void Execute() override;
};
