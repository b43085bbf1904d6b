// Channel device of the single wideband module (kind 8) on a gateway's CAN
// bus: the status-frame channels and those computed from them.
#pragma once

#include "channels/devices/channeldevice.h"
#include "channels/model/swchanaf2.h"

class TChannelDeviceAF2 final : public TChannelDevice {
 public:
  // Builds the table, then reads the module's records.
  TChannelDeviceAF2(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID);

  // Zero-fills both records, then reads the engine record and the throttle
  // calibration when the module's driver is found. Failed reads leave zeros
  // (RPM and TPS then read 0).
  void ReadConfiguration() override;
  void BuildChannels() override;

  // Referenced by every channel of the table; written here only.
  TAF2Records Records;

 protected:
  std::unique_ptr<TSWChannel> MakeChannel(std::uint32_t id, TRawChannel* source1, TRawChannel* source2,
                                          bool polled) override;
};
