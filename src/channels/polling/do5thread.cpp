#include "channels/polling/do5thread.h"

#include <algorithm>

#include "device/drivers/do5.h"
#include "device/drivers/driverstatus.h"

TZR5Thread::TZR5Thread(const TDeviceID& deviceID, std::uint8_t lookupMode, TDevManager* devManager,
                       TRawValueSink& channelDevice)
    : TUpdateThread(channelDevice), DeviceID(deviceID), LookupMode(lookupMode), DevManager(devManager) {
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
    ChannelDevice.EndPoll();
    if (!WaitUntil(cycleStart + period)) break;
  }
}

void TZR5Thread::Poll() {
  TZR5* driver = WithCapability(LookUpDriver(DevManager, DeviceID, LookupMode), TCapability::Channels);
  if (!driver) {
    ChannelDevice.SetUpdating(false);
    return;
  }
  const std::vector<TWatchedChannel> watched = PolledChannels(*driver, ChannelDevice.WatchedChannels());
  if (watched.empty()) return;
  const std::span<const TWatchedChannel> all(watched);
  int result = 0;
  for (std::size_t start = 0; start < all.size() && result == 0; start += TZR5::MaxChannels)
    result = ReadGroup(*driver, all.subspan(start, std::min<std::size_t>(TZR5::MaxChannels, all.size() - start)));
  if (result != 0) CountFailure(all);
}

// The reply holds the group's values back to back, in the order asked.
int TZR5Thread::ReadGroup(TZR5& driver, std::span<const TWatchedChannel> group) {
  std::vector<std::uint8_t> ids;
  int replyLength = 0;
  for (const TWatchedChannel& channel : group) {
    ids.push_back(channel.id);
    replyLength += channel.size;
  }
  if (replyLength == 0) return 0;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(replyLength));
  const int result = driver.ReadChannels(static_cast<int>(ids.size()), ids.data(), replyLength, reply.data());
  if (result == DriverWrongLength) return ReadEachAlone(driver, group);
  if (result != 0) return result;

  std::vector<TRawValue> values;
  std::size_t offset = 0;
  for (const TWatchedChannel& channel : group) {
    const auto size = static_cast<std::size_t>(channel.size);
    values.push_back({channel.id, std::span<const std::uint8_t>(reply).subspan(offset, size)});
    offset += size;
  }
  errorCount_ = 0;
  ChannelDevice.SetUpdating(true);
  ChannelDevice.StoreValues(values);
  return 0;
}

int TZR5Thread::ReadEachAlone(TZR5& driver, std::span<const TWatchedChannel> group) {
  std::vector<std::uint8_t> replies;
  std::vector<TWatchedChannel> answered;
  std::vector<TWatchedChannel> wrong;
  for (const TWatchedChannel& channel : group) {
    if (channel.size == 0) continue;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(channel.size));
    const int result = driver.ReadChannels(1, &channel.id, channel.size, value.data());
    if (result == DriverWrongLength) {
      wrong.push_back(channel);
      continue;
    }
    if (result != 0) return result;
    replies.insert(replies.end(), value.begin(), value.end());
    answered.push_back(channel);
  }
  // Nothing answered right (a gateway that is gone gives the same status):
  // the module fails, not a channel.
  if (answered.empty()) return DriverWrongLength;
  for (const TWatchedChannel& channel : wrong) dropped_.push_back(channel.id);
  ChannelDevice.ClearValues(wrong);
  std::vector<TRawValue> values;
  std::size_t offset = 0;
  for (const TWatchedChannel& channel : answered) {
    const auto size = static_cast<std::size_t>(channel.size);
    values.push_back({channel.id, std::span<const std::uint8_t>(replies).subspan(offset, size)});
    offset += size;
  }
  errorCount_ = 0;
  ChannelDevice.SetUpdating(true);
  ChannelDevice.StoreValues(values);
  return 0;
}

bool TZR5Thread::IsDropped(std::uint8_t id) const {
  return std::find(dropped_.begin(), dropped_.end(), id) != dropped_.end();
}

std::vector<TWatchedChannel> TZR5Thread::PolledChannels(TZR5& driver, const std::vector<TWatchedChannel>& watched) {
  if (dropped_.empty()) return watched;
  std::vector<TWatchedChannel> polled;
  std::vector<TWatchedChannel> stillDropped;
  for (const TWatchedChannel& channel : watched)
    (IsDropped(channel.id) ? stillDropped : polled).push_back(channel);
  // Channels nobody watches any more are forgotten. When their turn has
  // come, the dropped ones are asked alone: those answered wrongly again
  // are dropped anew, the others are polled from the next cycle on.
  dropped_.clear();
  for (const TWatchedChannel& channel : stillDropped) dropped_.push_back(channel.id);
  if (--cyclesToRetry_ <= 0) {
    cyclesToRetry_ = DroppedRetryCycles;
    dropped_.clear();
    if (ReadEachAlone(driver, stillDropped) != 0)
      for (const TWatchedChannel& channel : stillDropped) dropped_.push_back(channel.id);
  }
  return polled;
}

// Three failed cycles in a row keep the values; from the fourth on they are
// cleared, so a module that stopped answering shows no stale numbers.
void TZR5Thread::CountFailure(std::span<const TWatchedChannel> watched) {
  if (errorCount_ < ToleratedFailures) {
    ++errorCount_;
    return;
  }
  ChannelDevice.ClearValues(watched);
  ChannelDevice.SetUpdating(false);
}
