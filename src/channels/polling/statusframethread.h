// Base of the wideband modules' polling threads. These modules send an
// 8-byte status frame by themselves; the thread waits for each frame and
// copies its fields into the raw channels, so the module sets the pace.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "device/discovery/deviceid.h"
#include "channels/polling/updatethread.h"

// Where a channel's raw value sits in the status frame (little-endian).
struct TFrameField {
  std::uint32_t channelId;
  int offset;
  int size;
};

class TStatusFrameThread : public TUpdateThread {
 public:
  // How long a cycle waits for the module's next frame.
  static constexpr int FrameTimeoutMs = 500;

  // `lookupMode` is the channel device's: how the module's driver is found.
  TStatusFrameThread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
                     TRawValueSink& channelDevice)
      : TUpdateThread(channelDevice), DeviceID(deviceID), LookupMode(lookupMode), DevManager(devManager) {}

  const TDeviceID DeviceID;
  const std::uint8_t LookupMode;
  TDevManager* const DevManager;

 protected:
  // Until asked to stop: looks the driver up (none: `Updating` false, wait
  // one period), waits for the next frame and copies `fields` into their
  // channels; when no frame came, every channel's value is cleared.
  void RunStatusFrames(std::span<const TFrameField> fields);

 private:
  void Store(const std::array<std::uint8_t, 8>& frame, std::span<const TFrameField> fields);
};
