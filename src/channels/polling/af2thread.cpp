#include "channels/polling/af2thread.h"

namespace {

// RPM period, analog input, lambda and flags ticks, each a u16.
constexpr TFrameField kFields[] = {{1, 4, 2}, {2, 2, 2}, {3, 0, 2}, {4, 6, 2}};

}  // namespace

TAF2Thread::TAF2Thread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
                       TRawValueSink& channelDevice)
    : TStatusFrameThread(deviceID, lookupMode, devManager, channelDevice) {
  Start();
}

TAF2Thread::~TAF2Thread() { Stop(); }

void TAF2Thread::Execute() { RunStatusFrames(kFields); }
