/*
 * Decodes a channel's little-endian bytes into a double according to its kind. It keeps a
 * subscriber count that makes polled channels active, and finds a channel in a module's list by
 * id.
 */
#include "channels/model/rawchannel.h"

#include <span>

#include "common/bytes.h"

// The sizes match the types that GetValue reads below. Any other kind, ckNone included, gives 0.
int ValueSize(std::uint8_t kind) {
  switch (kind) {
    case ckU8:
    case ckS8:
      return 1;
    case ckU16:
    case ckS16:
      return 2;
    case ckU32:
    case ckS32:
    case ckF32:
      return 4;
    case ckF64:
      return 8;
    default:
      return 0;
  }
}

int ValueSize(const TRawChannel& channel) { return ValueSize(channel.Kind); }

TRawChannel::TRawChannel(std::uint32_t id, bool polled) : Id(id), Polled(polled) {}

void TRawChannel::Subscribe() {
  ++SubscriberCount;
  // Only polled channels become Active; computed channels just count their subscribers.
  if (SubscriberCount > 0 && Polled) Active = true;
}

void TRawChannel::Unsubscribe() {
  // An extra unsubscribe leaves the count at 0 instead of making it negative.
  if (SubscriberCount <= 0) return;
  --SubscriberCount;
  // A polled channel goes inactive only when its last subscriber leaves: with two subscribers, one
  // unsubscribe keeps it Active.
  if (SubscriberCount == 0 && Polled) Active = false;
}

namespace {

template <typename T>
double Read(const std::array<std::uint8_t, 8>& value) {
  T v{};
  (void)bytes::Get(std::span<const std::uint8_t>(value), 0, v);
  return static_cast<double>(v);
}

}  // namespace

double TRawChannel::GetValue() const {
  // A channel that is not valid reads 0.0, whatever bytes Value still holds.
  if (!Valid) return 0.0;
  switch (Kind) {
    case ckU8: return Read<std::uint8_t>(Value);
    case ckS8: return Read<std::int8_t>(Value);
    case ckU16: return Read<std::uint16_t>(Value);
    case ckS16: return Read<std::int16_t>(Value);
    case ckU32: return Read<std::uint32_t>(Value);
    case ckS32: return Read<std::int32_t>(Value);
    case ckF32: return Read<float>(Value);
    case ckF64: return Read<double>(Value);
    default: return 0.0;
  }
}

TRawChannel* TRawChannelList::FindById(std::uint32_t id) {
  // The caller holds the list's lock around this search and around its use of the pointer it gets
  // back.
  return FindFirst([id](const TRawChannel& channel) { return channel.Id == id; });
}
