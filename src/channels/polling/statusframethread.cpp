#include "channels/polling/statusframethread.h"

#include <array>
#include <cstring>

#include "channels/devices/channeldevice.h"
#include "device/drivers/af2.h"

void TStatusFrameThread::RunStatusFrames(std::span<const TFrameField> fields) {
  while (!Terminated()) {
    auto* driver = dynamic_cast<TAF2*>(LookUpDriver(DevManager, DeviceID, ChannelDevice.LookupMode));
    if (!driver) {
      ChannelDevice.Updating = false;
      if (!WaitUntil(Clock::now() + std::chrono::milliseconds(Period))) break;
      continue;
    }
    std::array<std::uint8_t, 8> frame{};
    if (driver->ReadLiveFrame(frame.data(), FrameTimeoutMs) == 0) {
      Store(frame.data(), fields);
    } else {
      Clear();
    }
  }
}

void TStatusFrameThread::Store(const std::uint8_t* frame, std::span<const TFrameField> fields) {
  auto& channels = ChannelDevice.Channels;
  {
    auto hold = channels.Hold();
    for (const TFrameField& field : fields) {
      TRawChannel* channel = channels.FindById(field.channelId);
      if (!channel) continue;
      std::memcpy(channel->Value.data(), frame + field.offset, static_cast<std::size_t>(field.size));
      channel->Valid = true;
    }
  }
  ChannelDevice.Updating = true;
}

void TStatusFrameThread::Clear() {
  auto& channels = ChannelDevice.Channels;
  {
    auto hold = channels.Hold();
    for (int i = 0; i < channels.Count(); ++i) channels.Get(i)->Valid = false;
  }
  ChannelDevice.Updating = false;
}
