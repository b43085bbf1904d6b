/*
 * Reads one bit of a source channel's integer value as 0.0 or 1.0. Subscriptions are passed on to
 * the source, so the source stays polled while the flag is watched.
 */
#include "channels/model/flagchannel.h"

#include <span>

#include "common/bytes.h"

TFlagChannel::TFlagChannel(std::uint32_t id, TRawChannel* source, int bit)
    : TRawChannel(id, false), Source(source), Bit(bit) {
  Kind = ckNone;
  Max = 1.0;
}

void TFlagChannel::Subscribe() {
  TRawChannel::Subscribe();
  // The constructor sets Polled to false, so each subscribe also reaches the source.
  if (!Polled && Source) Source->Subscribe();
}

void TFlagChannel::Unsubscribe() {
  // Only a matched unsubscribe reaches the base and the source.
  if (SubscriberCount <= 0) return;
  TRawChannel::Unsubscribe();
  if (!Polled && Source) Source->Unsubscribe();
}

namespace {

// The source's value widened to 32 bits; floats and kind none give 0.
template <typename T>
std::uint32_t Widen(const std::array<std::uint8_t, 8>& value) {
  T v{};
  (void)bytes::Get(std::span<const std::uint8_t>(value), 0, v);
  // Going through int64 sign-extends the signed kinds before cutting to 32 bits: an s8 of -1
  // becomes 0xFFFFFFFF, so its bit 31 reads 1.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

std::uint32_t WordOf(const TRawChannel& source) {
  switch (source.Kind) {
    case ckU8: return Widen<std::uint8_t>(source.Value);
    case ckS8: return Widen<std::int8_t>(source.Value);
    case ckU16: return Widen<std::uint16_t>(source.Value);
    case ckS16: return Widen<std::int16_t>(source.Value);
    case ckU32: return Widen<std::uint32_t>(source.Value);
    case ckS32: return Widen<std::int32_t>(source.Value);
    default: return 0;
  }
}

}  // namespace

double TFlagChannel::GetValue() const {
  // Bits outside 0..31 read 0.0 instead of shifting by an out-of-range count.
  if (!Source || Bit < 0 || Bit > 31) return 0.0;
  // For example, word 0x5 at bit 2 gives (5 >> 2) & 1 = 1, so 1.0.
  return (WordOf(*Source) >> Bit) & 1u ? 1.0 : 0.0;
}
