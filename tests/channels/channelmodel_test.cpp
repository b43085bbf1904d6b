// Channel model: subscriptions, raw reads by kind, flags, the owning list.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

#include "channels/model/flagchannel.h"
#include "channels/model/rawchannel.h"
#include "channels/model/swchannel.h"

namespace {

// The whole buffer is zeroed first, so bytes beyond sizeof(T) never keep a value from an earlier
// store; then T's bytes are copied to the start and the channel is marked valid.
template <typename T>
void Store(TRawChannel& channel, T value) {
  channel.Value.fill(0);
  std::memcpy(channel.Value.data(), &value, sizeof(T));  // the test host is little-endian like the module
  channel.Valid = true;
}

// A channel is active while its subscriber count is above zero. An unsubscribe at zero leaves the
// count at 0 instead of going negative.
TEST(RawChannel, SubscriptionsCountAndNeverGoNegative) {
  TRawChannel polled(28, true);
  polled.Subscribe();
  polled.Subscribe();
  polled.Unsubscribe();
  EXPECT_TRUE(polled.Active);
  polled.Unsubscribe();
  EXPECT_FALSE(polled.Active);
  polled.Unsubscribe();
  EXPECT_EQ(polled.SubscriberCount, 0);
  polled.Subscribe();
  EXPECT_TRUE(polled.Active) << "an extra unsubscribe must not eat the next subscription";
}

TEST(SWChannel, ComputedChannelKeepsBothSourcesActive) {
  TSWChannel in(33, nullptr, nullptr, true);
  TSWChannel out(40, nullptr, nullptr, true);
  // A computed channel passes subscriptions on to its sources instead of becoming active itself; a
  // channel computed from another computed one reaches the raw sources through it.
  TSWChannel adjustment(260, &in, &out, false);
  TSWChannel ofComputed(999, &adjustment, nullptr, false);

  // Because out has a subscriber of its own, it stays active after ofComputed's subscription is
  // withdrawn.
  out.Subscribe();  // watched on its own too
  ofComputed.Subscribe();
  EXPECT_TRUE(in.Active);
  EXPECT_TRUE(out.Active);
  EXPECT_FALSE(adjustment.Active);

  ofComputed.Unsubscribe();
  EXPECT_FALSE(in.Active);
  EXPECT_TRUE(out.Active);
  ofComputed.Unsubscribe();  // unmatched: must not take the other watcher's subscription
  EXPECT_EQ(in.SubscriberCount, 0);
  EXPECT_EQ(out.SubscriberCount, 1);
  EXPECT_TRUE(out.Active);
}

TEST(RawChannel, GetValueReadsEveryKind) {
  struct Case {
    std::uint8_t kind;
    std::uint64_t bits;
    double expected;
  };
  // Each case stores raw bits and reads them under a kind. Signed kinds read as two's complement,
  // so 0xFF as S8 reads -1, and the float kinds reinterpret the bits.
  const Case cases[] = {
      {ckU8, 0xFF, 255.0},
      {ckS8, 0xFF, -1.0},
      {ckU16, 0xFFFE, 65534.0},
      {ckS16, 0x8000, -32768.0},
      {ckU32, 0xFFFFFFFF, 4294967295.0},
      {ckS32, 0xFFFFFFFE, -2.0},
      {ckF32, 0x3FC00000, 1.5},
      {ckF64, 0xC004000000000000ull, -2.5},
      {ckU8, 0x1234, 0x34},  // bytes beyond the kind's size are not significant
      {8, 0x1234, 0.0},
      {ckNone, 0x1234, 0.0},
  };
  // Every case gets a fresh channel. An unknown kind (8) and ckNone read 0.
  for (const auto& c : cases) {
    TRawChannel channel(1, true);
    channel.Kind = c.kind;
    Store(channel, c.bits);
    EXPECT_EQ(channel.GetValue(), c.expected) << "kind " << int(c.kind);
  }
}

TEST(RawChannel, NeverReceivedReadsZeroAndSoDoItsFlags) {
  TRawChannel source(143, true);
  source.Kind = ckU32;
  // The channel is not marked valid, so it reads 0 whatever its bytes hold.
  source.Value.fill(0xFF);  // stale bytes of a cleared channel are not read
  EXPECT_EQ(source.GetValue(), 0.0);
  TRawChannel fresh(144, true);
  fresh.Kind = ckU32;
  TFlagChannel flag(280, &fresh, 0);
  EXPECT_EQ(flag.GetValue(), 0.0);
}

// A signed source is sign-extended before the bit is taken: an S16 of -1 has all 32 bits set, a
// U16 of 0xFFFF only the low 16, and an F32 never yields a flag.
TEST(FlagChannel, SignedSourcesAreWidenedBeforeTheBitIsTaken) {
  TRawChannel s16(1, true);
  s16.Kind = ckS16;
  Store<std::int16_t>(s16, -1);
  TRawChannel u16(2, true);
  u16.Kind = ckU16;
  Store<std::uint16_t>(u16, 0xFFFF);
  TRawChannel f32(3, true);
  f32.Kind = ckF32;
  Store<float>(f32, -1.0f);
  for (int bit = 0; bit < 32; ++bit) {
    EXPECT_EQ(TFlagChannel(10, &s16, bit).GetValue(), 1.0) << "bit " << bit;
    EXPECT_EQ(TFlagChannel(11, &u16, bit).GetValue(), bit < 16 ? 1.0 : 0.0) << "bit " << bit;
    EXPECT_EQ(TFlagChannel(12, &f32, bit).GetValue(), 0.0) << "floats have no flag word";
  }
  // A flag without a source reads 0.
  EXPECT_EQ(TFlagChannel(13, nullptr, 0).GetValue(), 0.0);
}

TEST(FlagChannel, CreationAttributesAndSubscriptionPassThrough) {
  TRawChannel word(143, true);
  TFlagChannel flag(282, &word, 2);
  EXPECT_EQ(flag.Kind, ckNone);
  EXPECT_FALSE(flag.Polled);
  EXPECT_EQ(flag.Min, 0.0);
  EXPECT_EQ(flag.Max, 1.0);
  flag.Subscribe();
  EXPECT_TRUE(word.Active);
  flag.Unsubscribe();
  EXPECT_FALSE(word.Active);
  // A direct subscriber on the source survives the flag's unmatched unsubscribe.
  word.Subscribe();
  flag.Unsubscribe();
  EXPECT_TRUE(word.Active);
}

// Add returns the channel's index. A different object with an existing id still gets a new index,
// and FindById returns the first channel with that id.
TEST(RawChannelList, AddIsIdempotentAndFindByIdReturnsTheFirst) {
  TRawChannelList list;
  auto first = std::make_unique<TRawChannel>(7, true);
  TRawChannel* firstRaw = first.get();
  EXPECT_EQ(list.Add(std::move(first)), 0);
  EXPECT_EQ(list.Add(std::make_unique<TRawChannel>(7, false)), 1);
  EXPECT_EQ(list.Add(std::unique_ptr<TRawChannel>(firstRaw)), 0);  // the very same object
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FindById(7), firstRaw);
  EXPECT_EQ(list.FindById(8), nullptr);
  // An index at or beyond Count gives null.
  EXPECT_EQ(list.Get(2), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ValueSize, FollowsTheKind) {
  // Sizes for kinds 0 to 7; kind 8 has size 0.
  const int expected[] = {1, 1, 2, 2, 4, 4, 4, 8, 0};
  for (int kind = 0; kind <= 8; ++kind) EXPECT_EQ(ValueSize(static_cast<std::uint8_t>(kind)), expected[kind]);
  EXPECT_EQ(ValueSize(ckNone), 0);
}

}  // namespace
