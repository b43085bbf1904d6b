// Channel device of the dual wideband module (kind 9) on a gateway's CAN
// bus: two sensors' lambda ticks and flags from the status frame.
#pragma once

#include "channels/devices/channeldevice.h"

class TChannelDeviceDualAF2 final : public TChannelDevice {
 public:
  TChannelDeviceDualAF2(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID);

  void BuildChannels() override;

 protected:
  std::unique_ptr<TSWChannel> MakeChannel(std::uint32_t id, TRawChannel* source1, TRawChannel* source2,
                                          bool polled) override;

 private:
  void AddSensorFlags(int sensor, std::uint32_t firstId, std::uint32_t sourceId);
};
