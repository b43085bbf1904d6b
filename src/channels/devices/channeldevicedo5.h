// Channel device of the DO5 modules (kinds 1 to 3): the output-module table
// plus speed, VR, engine temperature, auto-tune, J1850 bus and wideband rows.
#pragma once

#include "channels/devices/channeldevicedo5base.h"

class TChannelDeviceDO5 final : public TChannelDeviceDO5Base {
 public:
  // Reads the module's configuration, then builds the table.
  TChannelDeviceDO5(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID);

  void BuildChannels() override;

 private:
  void AddSpeedAndVR();
  void AddEngineAndAutoTune();
  void AddJ1850();
  void AddWidebandSensors();
};
