/*
 * Each cycle looks the driver up again, waits up to FrameTimeoutMs for the module's next frame,
 * then either stores the listed fields or clears every value, and ends the poll. The frame wait
 * sets the pace; only a missing driver makes the loop sleep one Period.
 */
#include "channels/polling/statusframethread.h"

#include <vector>

#include "device/drivers/do5.h"

void TStatusFrameThread::RunStatusFrames(std::span<const TFrameField> fields) {
  while (!Terminated()) {
    TZR5* driver = WithCapability(LookUpDriver(DevManager, DeviceID, LookupMode), TCapability::WidebandFrames);
    if (!driver) {
      ChannelDevice.SetUpdating(false);
      ChannelDevice.EndPoll();
      if (!WaitUntil(Clock::now() + std::chrono::milliseconds(Period))) break;
      continue;
    }
    std::array<std::uint8_t, 8> frame{};
    if (driver->ReadLiveFrame(frame.data(), FrameTimeoutMs) == 0) {
      Store(frame, fields);
    } else {
      ChannelDevice.ClearAllValues();
      ChannelDevice.SetUpdating(false);
    }
    ChannelDevice.EndPoll();
  }
}

// Each field becomes a view of frame bytes: {11, 2, 2} gives channel 11 bytes 2 and 3. Offset plus
// size must stay within the 8 bytes.
void TStatusFrameThread::Store(const std::array<std::uint8_t, 8>& frame, std::span<const TFrameField> fields) {
  std::vector<TRawValue> values;
  for (const TFrameField& field : fields)
    values.push_back({field.channelId, std::span<const std::uint8_t>(frame).subspan(
                                           static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.size))});
  ChannelDevice.SetUpdating(true);
  ChannelDevice.StoreValues(values);
}
