#include "channels/polling/do5thread.h"

#include <algorithm>
#include <cstring>

#include "channels/devices/channeldevice.h"
#include "device/drivers/do5.h"

TZR5Thread::TZR5Thread(const TDeviceID& deviceID, TDevManager* devManager, TChannelDevice& channelDevice)
    : TUpdateThread(channelDevice), DeviceID(deviceID), DevManager(devManager) {
  Start();
}

TZR5Thread::~TZR5Thread() { Stop(); }

// A cycle lasts `Period` ms from its start: the wait after the poll is what
// is left of it, none when the exchanges took longer.
void TZR5Thread::Execute() {
  const auto period = std::chrono::milliseconds(Period);
  while (!Terminated()) {
    const auto cycleStart = Clock::now();
    Poll();
    if (!WaitUntil(cycleStart + period)) break;
  }
}

void TZR5Thread::Poll() {
  auto* driver = dynamic_cast<TZR5*>(LookUpDriver(DevManager, DeviceID, ChannelDevice.LookupMode));
  if (!driver) {
    ChannelDevice.Updating = false;
    return;
  }
  const std::vector<std::uint8_t> ids = ActiveIds();
  if (ids.empty()) return;
  int result = 0;
  for (std::size_t start = 0; start < ids.size() && result == 0; start += TZR5::MaxChannels) {
    const int count = static_cast<int>(std::min<std::size_t>(TZR5::MaxChannels, ids.size() - start));
    result = ReadGroup(*driver, ids.data() + start, count);
  }
  if (result != 0) CountFailure(ids);
}

std::vector<std::uint8_t> TZR5Thread::ActiveIds() {
  std::vector<std::uint8_t> ids;
  auto& channels = ChannelDevice.Channels;
  auto hold = channels.Hold();
  for (int i = 0; i < channels.Count(); ++i) {
    const TRawChannel* channel = channels.Get(i);
    // The module is asked by one byte per id; only polled ids below 256 exist.
    if (channel->Active && channel->Id < 256) ids.push_back(static_cast<std::uint8_t>(channel->Id));
  }
  return ids;
}

int TZR5Thread::ReadGroup(TZR5& driver, const std::uint8_t* ids, int count) {
  auto& channels = ChannelDevice.Channels;
  int result = 0;
  int replyLength = 0;
  {
    auto hold = channels.Hold();
    for (int i = 0; i < count; ++i) {
      const TRawChannel* channel = channels.FindById(ids[i]);
      if (channel) {
        replyLength += ValueSize(*channel);
      } else {
        result = -1;
      }
    }
  }
  if (replyLength == 0) return result;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(replyLength));
  result = driver.ReadChannels(count, ids, replyLength, reply.data());
  if (result != 0) return result;

  auto hold = channels.Hold();
  std::size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    TRawChannel* channel = channels.FindById(ids[i]);
    if (!channel) continue;
    const auto size = static_cast<std::size_t>(ValueSize(*channel));
    if (offset + size > reply.size()) break;
    std::memcpy(channel->Value.data(), reply.data() + offset, size);
    channel->Valid = true;
    offset += size;
  }
  errorCount_ = 0;
  ChannelDevice.Updating = true;
  return 0;
}

// Three failed cycles in a row keep the values; from the fourth on they are
// cleared, so a module that stopped answering shows no stale numbers.
void TZR5Thread::CountFailure(const std::vector<std::uint8_t>& ids) {
  if (errorCount_ < ToleratedFailures) {
    ++errorCount_;
    return;
  }
  auto& channels = ChannelDevice.Channels;
  auto hold = channels.Hold();
  for (const std::uint8_t id : ids)
    if (TRawChannel* channel = channels.FindById(id)) channel->Valid = false;
  ChannelDevice.Updating = false;
}
