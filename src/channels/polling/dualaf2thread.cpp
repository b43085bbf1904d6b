#include "channels/polling/dualaf2thread.h"

namespace {

// Lambda ticks (u16) and flags (u8) of sensor 1, then of sensor 2.
constexpr TFrameField kFields[] = {{1, 0, 2}, {11, 2, 2}, {4, 6, 1}, {14, 7, 1}};

}  // namespace

TDualAF2Thread::TDualAF2Thread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
                               TRawValueSink& channelDevice)
    : TStatusFrameThread(deviceID, lookupMode, devManager, channelDevice) {
  Start();
}

TDualAF2Thread::~TDualAF2Thread() { Stop(); }

void TDualAF2Thread::Execute() { RunStatusFrames(kFields); }
