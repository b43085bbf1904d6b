// Channel devices of the output modules (DO5 kinds and the LFC): the shared
// output-module table, built with the module's "System" block.
#pragma once

#include <array>

#include "channels/devices/channeldevice.h"

class TChannelDeviceDO5Base : public TChannelDevice {
 public:
  using TChannelDevice::TChannelDevice;

  // Zero-fills `SystemConfiguration`, then reads the "System" block into it
  // when the module's driver is found (DriverFor, whatever the lookup mode).
  void ReadConfiguration() override;
  // The output-module table; subclasses append their additions.
  void BuildChannels() override;

  // Index 0..3 of the first output channel whose "Channel Type" byte equals
  // `type`, among at most "Num Channels" (and never more than 4); -1 if none.
  [[nodiscard]] int FindChannelOfType(std::uint8_t type) const;

  // Bytes of the "System" block used here.
  static constexpr int NumChannelsOffset = 4;
  static constexpr int ChannelTypeOffset = 11;
  static constexpr std::uint8_t ChannelTypeFuel = 1;
  static constexpr std::uint8_t ChannelTypeIgnition = 2;

  std::array<std::uint8_t, 23> SystemConfiguration{};

 protected:
  std::unique_ptr<TSWChannel> MakeChannel(std::uint32_t id, TRawChannel* source1, TRawChannel* source2,
                                          bool polled) override;

 private:
  void AddInputsAndOutputs();
  void AddOutputChannel(int n);
  void AddEngineAndSystem();
  void AddComputedTimes();
  void AddSummaries();
};
