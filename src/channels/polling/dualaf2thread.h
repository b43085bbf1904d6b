// Polling thread of the dual wideband module (kind 9).
#pragma once

#include "channels/polling/statusframethread.h"

class TDualAF2Thread final : public TStatusFrameThread {
 public:
  // Starts at once.
  TDualAF2Thread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
                 TRawValueSink& channelDevice);
  ~TDualAF2Thread() override;

 private:
  void Execute() override;
};
