/*
 * Holds a device's channel table and serves readings from it, while a polling thread fills it
 * through TSink. A channel is polled from the module, computed from one or two source channels, or
 * a flag that takes one bit of a source. A computed or flag channel has a value only when its
 * sources do, which is checked through chains up to a fixed depth. The thread asks the sink which
 * ids to poll, stores or clears their bytes, reports whether the module answers, and ends each
 * cycle with EndPoll. EndPoll calls OnSample only when something changed. Every table access holds
 * Channels.Hold().
 */
#include "channels/devices/channeldevice.h"

#include <algorithm>

#include "channels/model/flagchannel.h"
#include "channels/polling/af2thread.h"
#include "channels/polling/do5thread.h"
#include "channels/polling/dualaf2thread.h"

namespace {

// LFC and all DO5 variants share one poller type. An unknown kind gives null, so Start leaves the
// device unpolled.
std::unique_ptr<TUpdateThread> MakeThread(const TDeviceID& id, std::uint8_t lookupMode, TDevManager* devManager,
                                          TRawValueSink& sink) {
  switch (id.Kind) {
    case KindDO5:
    case KindDO5SFM:
    case KindDO5Ignition:
    case KindLFC:
      return std::make_unique<TZR5Thread>(id, lookupMode, devManager, sink);
    case KindAF2:
      return std::make_unique<TAF2Thread>(id, lookupMode, devManager, sink);
    case KindDualAF2:
      return std::make_unique<TDualAF2Thread>(id, lookupMode, devManager, sink);
    default:
      return nullptr;
  }
}

// Computed channels are made of channels listed before them, so a chain is
// short; the bound only guards against a table that loops.
constexpr int kMaxSourceDepth = 8;

}  // namespace

TChannelDevice::TChannelDevice(TDevManager* devManager, std::uint8_t lookupMode, const TDeviceID& deviceID)
    : DeviceID(deviceID), LookupMode(lookupMode), DevManager(devManager) {}

// The thread writes into Channels through sink_, so it is stopped and waited for before the table
// it uses goes away.
TChannelDevice::~TChannelDevice() {
  if (Thread) {
    Thread->Terminate();
    Thread->WaitFor();
    Thread.reset();
  }
}

void TChannelDevice::Start() {
  // Start is idempotent once a thread exists; for a kind without a poller it tries again, to no
  // effect, on each call.
  if (!Thread) Thread = MakeThread(DeviceID, LookupMode, DevManager, sink_);
}

void TChannelDevice::Subscribe(std::uint32_t id) {
  auto hold = Channels.Hold();
  if (auto* channel = Channels.FindById(id)) channel->Subscribe();
}

void TChannelDevice::Unsubscribe(std::uint32_t id) {
  auto hold = Channels.Hold();
  if (auto* channel = Channels.FindById(id)) channel->Unsubscribe();
}

// An unknown id gives 0.0, and so does a channel whose value is stale; Reading tells the two
// apart.
double TChannelDevice::GetValue(std::uint32_t id) {
  auto hold = Channels.Hold();
  const auto* channel = Channels.FindById(id);
  return channel ? channel->GetValue() : 0.0;
}

bool TChannelDevice::HasValue(std::uint32_t id) {
  auto hold = Channels.Hold();
  const auto* channel = Channels.FindById(id);
  return channel && HasValue(*channel, 0);
}

// Gives nothing while the module is not updating, for an unknown id, or when the channel or any
// source in its chain lacks a valid value.
std::optional<double> TChannelDevice::Reading(std::uint32_t id) {
  if (!Updating) return std::nullopt;
  auto hold = Channels.Hold();
  const auto* channel = Channels.FindById(id);
  if (!channel || !HasValue(*channel, 0)) return std::nullopt;
  return channel->GetValue();
}

bool TChannelDevice::IsSourceless(std::uint32_t id) {
  auto hold = Channels.Hold();
  const auto* channel = Channels.FindById(id);
  return channel && IsSourceless(*channel);
}

// A polled channel, or one of any other type, is never sourceless.
bool TChannelDevice::IsSourceless(const TRawChannel& channel) {
  if (const auto* flag = dynamic_cast<const TFlagChannel*>(&channel)) return flag->Source == nullptr;
  const auto* computed = dynamic_cast<const TSWChannel*>(&channel);
  return computed != nullptr && !computed->Polled && computed->Source1 == nullptr;
}

// Polled channels use their own Valid flag. A flag needs its source, and a computed channel needs
// Source1 and, if set, Source2. Past depth 8 the answer is false, so a looping table ends after
// nine levels.
bool TChannelDevice::HasValue(const TRawChannel& channel, int depth) {
  if (channel.Polled) return channel.Valid;
  if (depth > kMaxSourceDepth) return false;
  if (const auto* flag = dynamic_cast<const TFlagChannel*>(&channel))
    return flag->Source && HasValue(*flag->Source, depth + 1);
  const auto* computed = dynamic_cast<const TSWChannel*>(&channel);
  if (!computed || !computed->Source1) return false;
  return HasValue(*computed->Source1, depth + 1) && (!computed->Source2 || HasValue(*computed->Source2, depth + 1));
}

bool TChannelDevice::Identifies(const TDeviceID& id) const {
  switch (LookupMode) {
    case LookupExact: return DeviceID.Equals(id);
    case LookupMatching: return DeviceID.Matches(id);
    // An unknown lookup mode identifies no device.
    default: return false;
  }
}

void TChannelDevice::AddChannel(std::unique_ptr<TRawChannel> channel, std::uint8_t kind, const std::string& name,
                                std::int32_t decimals, bool clamp, double min, double max) {
  channel->Kind = kind;
  channel->Name = name;
  channel->Decimals = decimals;
  channel->Clamp = clamp;
  channel->Min = min;
  channel->Max = max;
  Channels.Add(std::move(channel));
}

void TChannelDevice::AddPolled(std::uint32_t id, std::uint8_t kind, const std::string& name, std::int32_t decimals,
                               double min, double max) {
  AddChannel(MakeChannel(id, nullptr, nullptr, true), kind, name, decimals, false, min, max);
}

// Sources are resolved when the channel is added, so they must be added first. An id of 0, or one
// not yet present, leaves that source null, and a null Source1 makes the channel never valid.
void TChannelDevice::AddComputed(std::uint32_t id, std::uint8_t kind, const std::string& name, std::int32_t decimals,
                                 std::uint32_t sourceId1, std::uint32_t sourceId2) {
  auto hold = Channels.Hold();
  TRawChannel* source1 = sourceId1 ? Channels.FindById(sourceId1) : nullptr;
  TRawChannel* source2 = sourceId2 ? Channels.FindById(sourceId2) : nullptr;
  AddChannel(MakeChannel(id, source1, source2, false), kind, name, decimals);
}

void TChannelDevice::AddFlag(std::uint32_t id, const std::string& name, std::uint32_t sourceId, int bit) {
  auto hold = Channels.Hold();
  // A flag is 0 or 1, with no decimals and no clamping.
  AddChannel(std::make_unique<TFlagChannel>(id, Channels.FindById(sourceId), bit), ckNone, name, 0, false, 0.0, 1.0);
}

// For example, firstId 100 with three names gives ids 100 to 102 for bits 0 to 2 of the source.
void TChannelDevice::AddFlags(std::uint32_t firstId, std::uint32_t sourceId, const std::vector<std::string>& names) {
  for (std::size_t bit = 0; bit < names.size(); ++bit)
    AddFlag(firstId + static_cast<std::uint32_t>(bit), names[bit], sourceId, static_cast<int>(bit));
}

std::vector<TWatchedChannel> TChannelDevice::TSink::WatchedChannels() {
  std::vector<TWatchedChannel> watched;
  // The module is asked by one byte per id; only polled ids below 256 exist.
  for (const TRawChannel* channel : device_.Channels.Hold())
    if (channel->Active && channel->Id < 256)
      watched.push_back({static_cast<std::uint8_t>(channel->Id), ValueSize(*channel)});
  return watched;
}

// Unknown ids are skipped. Each value copies at most the channel's own size: longer input is cut,
// and shorter input leaves the old trailing bytes in place.
void TChannelDevice::TSink::StoreValues(std::span<const TRawValue> values) {
  {
    auto& channels = device_.Channels;
    auto hold = channels.Hold();
    for (const TRawValue& value : values) {
      TRawChannel* channel = channels.FindById(value.channelId);
      if (!channel) continue;
      const std::size_t size = std::min(value.bytes.size(), channel->Value.size());
      std::copy_n(value.bytes.begin(), size, channel->Value.begin());
      channel->Valid = true;
    }
  }
  // Every poll is news, the same values again too: the recorder takes each.
  changed_ = true;
}

void TChannelDevice::TSink::ClearValues(std::span<const TWatchedChannel> watched) {
  {
    auto& channels = device_.Channels;
    auto hold = channels.Hold();
    // Only the ids of this poll are cleared; other channels keep their values.
    for (const TWatchedChannel& entry : watched)
      if (TRawChannel* channel = channels.FindById(entry.id)) Invalidate(*channel);
  }
}

void TChannelDevice::TSink::ClearAllValues() {
  for (TRawChannel* channel : device_.Channels.Hold()) Invalidate(*channel);
}

// Values already cleared are no news: a module that keeps failing is told
// once.
void TChannelDevice::TSink::Invalidate(TRawChannel& channel) {
  // For example, over two failing cycles in a row, the first one clears Valid and marks a change;
  // the second finds nothing valid and marks none.
  changed_ = changed_ || channel.Valid;
  channel.Valid = false;
}

// A module that stays missing is told once, not on every cycle.
void TChannelDevice::TSink::SetUpdating(bool updating) {
  if (device_.Updating.exchange(updating) != updating) changed_ = true;
}

void TChannelDevice::TSink::EndPoll() {
  if (!changed_) return;
  // The flag is reset before the callback runs, so a change made during the callback counts for
  // the next cycle.
  changed_ = false;
  if (device_.OnSample) device_.OnSample();
}

TChannelDevice* TChannelDeviceList::FindByDeviceID(const TDeviceID& id) {
  // The first device whose lookup mode accepts the id wins.
  return FindFirst([&](const TChannelDevice& device) { return device.Identifies(id); });
}
