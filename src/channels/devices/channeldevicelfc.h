// Channel device of the LFC (kind 6): the output-module table plus the dial
// trim pots, map switch and oxygen-sensor rows.
#pragma once

#include "channels/devices/channeldevicedo5base.h"

class TChannelDeviceLFC final : public TChannelDeviceDO5Base {
 public:
  // Reads the module's configuration, then builds the table.
  TChannelDeviceLFC(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID);

  void BuildChannels() override;

 private:
  void AddTrims();
  void AddO2Sensor(std::uint32_t s);
};
