#include "channels/polling/af2thread.h"

namespace {

// RPM period, analog input, lambda and flags ticks, each a u16.
constexpr TFrameField kFields[] = {{1, 4, 2}, {2, 2, 2}, {3, 0, 2}, {4, 6, 2}};

}  // namespace

TAF2Thread::TAF2Thread(const TDeviceID& deviceID, TDevManager* devManager, TChannelDevice& channelDevice)
    : TStatusFrameThread(deviceID, devManager, channelDevice) {
  Start();
}

TAF2Thread::~TAF2Thread() { Stop(); }

void TAF2Thread::Execute() { RunStatusFrames(kFields); }
