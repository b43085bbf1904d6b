/*
 * Checks TCAN over a connected TUSB against a TestModule on a temporary HID bus. Send packs frames
 * as entries (a flags byte with the length, a 4-byte identifier, the data) into CanTunnelCode
 * packets, which the module records. Tunnel packets the module sends are unpacked into frames and
 * handed to each listener whose filter passes them. Listeners come from Subscribe, or in groups
 * from a listener set, and go back through Unsubscribe or ReleaseListenerSet. Each test starts
 * after SetUp has plugged the module, connected the USB link and seen the module's one connection.
 */
#include <gtest/gtest.h>

#include <vector>

#include "busfixture.h"
#include "common/bytes.h"
#include "device/link/can.h"
#include "device/link/usb.h"
#include "testmodule.h"

namespace {

// kReplyMs bounds waits that should succeed; kNoReplyMs is the short wait that is expected to time
// out.
constexpr int kReplyMs = 5000;
constexpr int kNoReplyMs = 50;

// Fills all MaxLength data bytes from the seed, whatever the length, so a packet carrying more
// than Length bytes would fail the byte check.
TCANFrame Frame(std::uint32_t id, std::uint8_t length, std::uint8_t seed = 0) {
  TCANFrame frame;
  frame.Id = id;
  frame.Length = length;
  for (int i = 0; i < TCANFrame::MaxLength; ++i) frame.Data[i] = static_cast<std::uint8_t>(seed + i);
  return frame;
}

// Builds tunnel entries the way a gateway does.
class TunnelData {
 public:
  // The 4-byte time base that opens a timed tunnel packet.
  TunnelData& Base(std::uint32_t base) {
    writer_.Write(base);
    return *this;
  }
  // One entry takes 1 flags byte, 4 identifier bytes and the data, so 5 + data length bytes.
  TunnelData& Entry(std::uint8_t flags, std::uint32_t id, std::vector<std::uint8_t> data) {
    writer_.Write(flags);
    writer_.Write(id);
    writer_.WriteBytes(data);
    return *this;
  }
  // In a timed packet each entry is prefixed by a one-byte time, one byte more per entry.
  TunnelData& Timed(std::uint8_t time, std::uint8_t flags, std::uint32_t id, std::vector<std::uint8_t> data) {
    writer_.Write(time);
    return Entry(flags, id, std::move(data));
  }
  // Arbitrary trailing bytes, used to append an entry cut off before its end.
  TunnelData& Raw(std::vector<std::uint8_t> bytes) {
    writer_.WriteBytes(bytes);
    return *this;
  }
  [[nodiscard]] const std::vector<std::uint8_t>& Data() const { return writer_.Data(); }

 private:
  bytes::Writer writer_;
};

class CanLink : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.Plug());
    ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));
    ASSERT_TRUE(module.WaitForConnections(1));
  }

  // Reads frames from a listener until `count` arrived or the wait fails.
  std::vector<TCANFrame> Receive(TCANNotify* listener, int count) {
    std::vector<TCANFrame> frames(static_cast<std::size_t>(count));
    // On a failed read the vector is emptied, so a size check catches the time-out.
    if (listener->ReadFrames(frames.data(), count, kReplyMs) != 0) frames.clear();
    return frames;
  }

  // Members are built in declaration order: the bus before the module that uses its folder, and
  // usb before the TCAN that keeps its address. 0x0100 is the product id a default TestModule is
  // opened with in the HID tests.
  TemporaryHidBus bus;
  TestModule module{bus.Folder(), {}};
  TUSB usb{0x0100};
  TCAN can{&usb};
};

}  // namespace

TEST_F(CanLink, PacksFramesIntoAsFewTunnelPacketsAsFit) {
  // Entries are never split across packets. Frames of 8 bytes make 13-byte entries, so four fill
  // 52 and a fifth would pass the 55 bytes that eleven empty 5-byte entries fill. A twelfth empty
  // entry opens a second packet of 5, and one 3-byte frame makes 8.
  struct Case {
    int frames;
    std::uint8_t length;
    std::vector<int> packetSizes;
  } const cases[] = {
      {8, 8, {52, 52}},
      {11, 0, {55}},
      {12, 0, {55, 5}},
      {1, 3, {8}},
  };
  // module.Packets() accumulates across cases, so seen marks where this case's packets start.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames of " << int{c.length});
    std::vector<TCANFrame> frames;
    for (int i = 0; i < c.frames; ++i) frames.push_back(Frame((0x0C030100u + i) | TCANFrame::ExtendedFlag, c.length, i));
    ASSERT_EQ(can.Send(frames.data(), c.frames), 0);
    ASSERT_TRUE(module.WaitForPackets(seen + c.packetSizes.size()));
    const std::vector<ModulePacket> packets = module.Packets();
    ASSERT_EQ(packets.size(), seen + c.packetSizes.size());

    std::vector<std::uint8_t> entries;
    for (std::size_t i = 0; i < c.packetSizes.size(); ++i) {
      const ModulePacket& packet = packets[seen + i];
      EXPECT_EQ(packet.code, CanTunnelCode);
      EXPECT_EQ(static_cast<int>(packet.data.size()), c.packetSizes[i]);
      entries.insert(entries.end(), packet.data.begin(), packet.data.end());
    }
    seen = packets.size();
    // The entries, in order: flags, identifier with bit 30, data bytes.
    bytes::Reader reader(entries);
    for (const TCANFrame& frame : frames) {
      EXPECT_EQ(reader.Read<std::uint8_t>(), frame.Length);
      EXPECT_EQ(reader.Read<std::uint32_t>(), frame.Id);
      std::vector<std::uint8_t> data;
      ASSERT_TRUE(reader.ReadBytes(frame.Length, data));
      EXPECT_TRUE(std::equal(data.begin(), data.end(), frame.Data));
    }
    // The entries must use up every byte of the packets, leaving no padding or trailing data.
    EXPECT_EQ(reader.Remaining(), 0u);
  }
}

TEST_F(CanLink, SendRejectsBadFramesAndAMissingLink) {
  // The frame of length 9 fails the whole batch with LinkBadLength and none of it is sent, as the
  // single packet counted below shows.
  const std::vector<TCANFrame> frames = {Frame(1, 2), Frame(2, 2), Frame(3, 9), Frame(4, 2)};
  EXPECT_EQ(can.Send(frames.data(), 4), LinkBadLength);
  EXPECT_EQ(can.Send(nullptr, 1), LinkNoFrames);
  EXPECT_EQ(can.Send(frames.data(), 0), 0);
  // A packet that would mark the end of this test: nothing before it was sent.
  ASSERT_EQ(can.Send(frames.data(), 1), 0);
  ASSERT_TRUE(module.WaitForPackets(1));
  EXPECT_EQ(module.Packets().size(), 1u);
  // 7 bytes: the 5-byte entry header plus the two data bytes of Frame(1, 2).
  EXPECT_EQ(module.Packets()[0].data.size(), 7u);

  // Without a link Send returns LinkFailed; with a link that has been disconnected it returns
  // LinkNotConnected.
  TCAN unlinked(nullptr);
  EXPECT_EQ(unlinked.Send(frames.data(), 1), LinkFailed);
  usb.Disconnect();
  EXPECT_EQ(can.Send(frames.data(), 1), LinkNotConnected);
}

TEST_F(CanLink, UnpacksTunnelPacketsIntoFrames) {
  // A mask of 0 and an identifier of 0 pass every frame.
  TCANNotify* listener = can.Subscribe(0, 0);
  // A length code above 8 gives a frame without data; the next entry starts
  // right after its five bytes. A cut-off entry at the end is dropped.
  const TunnelData plain = TunnelData()
                               .Entry(0x02, 0x40000010, {0xAA, 0xBB})
                               .Entry(0x0C, 0x40000011, {})
                               .Entry(0x01, 0x40000012, {0xCC})
                               .Raw({0x08, 0x13, 0x00});
  module.SendPacket(1, CanTunnelCode, plain.Data());
  const std::vector<TCANFrame> frames = Receive(listener, 3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].Id, 0x40000010u);
  EXPECT_EQ(frames[0].Length, 2);
  EXPECT_EQ(frames[0].Data[1], 0xBB);
  // Frames from a packet without a time base carry a zero TimeStamp.
  EXPECT_EQ(frames[0].TimeStamp, 0u);
  EXPECT_EQ(frames[1].Id, 0x40000011u);
  EXPECT_EQ(frames[1].Length, 0);
  EXPECT_EQ(frames[2].Id, 0x40000012u);
  EXPECT_EQ(frames[2].Data[0], 0xCC);
  // The cut-off fourth entry produced no frame.
  EXPECT_EQ(listener->HasFrames(1), LinkNoReply);
  can.Unsubscribe(listener);
}

TEST_F(CanLink, TimeStampsWrapIntoTheBase) {
  TCANNotify* listener = can.Subscribe(0, 0);
  // Each time byte is added to the base as its low byte, and the base moves up 0x100 when the byte
  // drops below the previous one. So 0x1000+250 = 0x10FA; then 3 < 250 gives 0x1103; an equal 3
  // stays 0x1103; and 2 < 3 gives 0x1202.
  const TunnelData timed = TunnelData()
                               .Base(0x1000)
                               .Timed(250, 0x00, 1, {})
                               .Timed(3, 0x0F, 2, {})  // length code above 8: six bytes per entry
                               .Timed(3, 0x00, 3, {})
                               .Timed(2, 0x01, 4, {0x55});
  module.SendPacket(1, CanTunnelTimedCode, timed.Data());
  const std::vector<TCANFrame> frames = Receive(listener, 4);
  ASSERT_EQ(frames.size(), 4u);
  const std::uint32_t expected[] = {0x10FA, 0x1103, 0x1103, 0x1202};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].TimeStamp, expected[i]) << i;
    EXPECT_EQ(frames[i].Id, i + 1);
  }
  can.Unsubscribe(listener);
}

TEST_F(CanLink, ListenersGetTheFramesTheirFilterPasses) {
  TCANNotify* all = can.Subscribe(0, 0);
  // As the cases show, a frame passes when its identifier ANDed with the mask equals the second
  // argument. 0x0C03F902 and 0xEC030102 differ from 0x0C030102 only in bits the mask clears, while
  // each failing identifier differs in a kept bit.
  TCANNotify* node = can.Subscribe(0x1FFF07FF, 0x0C030102);
  struct Case {
    std::uint32_t id;
    bool passes;
  } const cases[] = {
      {0x0C030102, true},  {0x0C03F902, true},  {0xEC030102, true},  {0x0C030103, false},
      {0x0C030502, false}, {0x0C070102, false}, {0x1C030102, false},
  };
  TunnelData data;
  for (const Case& c : cases) data.Entry(0x00, c.id, {});
  module.SendPacket(1, CanTunnelCode, data.Data());

  // Reading all seven from the catch-all listener ensures the packet was fully delivered before
  // the filtered listener is checked.
  const std::vector<TCANFrame> everything = Receive(all, 7);
  ASSERT_EQ(everything.size(), 7u);
  std::vector<std::uint32_t> expected;
  for (const Case& c : cases) {
    if (c.passes) expected.push_back(c.id);
  }
  std::vector<TCANFrame> passed(expected.size());
  ASSERT_EQ(node->ReadFrames(passed.data(), static_cast<int>(passed.size()), kReplyMs), 0);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(passed[i].Id, expected[i]);
  // Nothing beyond the three passing frames reached the filtered listener.
  EXPECT_EQ(node->HasFrames(1), LinkNoReply);
  can.Unsubscribe(all);
  can.Unsubscribe(node);
}

TEST_F(CanLink, WaitAllGathersOneFrameFromEachListenerInOrder) {
  // Each SubscribeInto adds one listener with its mask and identifier to the set, and WaitAll
  // fills one frame per listener in subscription order.
  std::unique_ptr<TMsgNotifyList> set = can.NewListenerSet();
  can.SubscribeInto(*set, 0x1FFFFFFF, 0x20);
  can.SubscribeInto(*set, 0x1FFFFFFF, 0x10);
  TCANFrame frames[2];
  // With a zero wait and no frames, WaitAll reports LinkNotAllReplied.
  EXPECT_EQ(set->WaitAll(frames, 0), LinkNotAllReplied);

  module.SendPacket(1, CanTunnelCode, TunnelData().Entry(0x01, 0x10, {1}).Data());
  // Only one of the two listeners has its frame, which is not enough.
  EXPECT_EQ(set->WaitAll(frames, kNoReplyMs), LinkNotAllReplied);

  module.SendPacket(2, CanTunnelCode, TunnelData().Entry(0x01, 0x20, {2}).Data());
  ASSERT_EQ(set->WaitAll(frames, kReplyMs), 0);
  // The 0x10 frame arrived first, yet frames[0] belongs to the first listener, the one subscribed
  // to 0x20.
  EXPECT_EQ(frames[0].Id, 0x20u);
  EXPECT_EQ(frames[1].Id, 0x10u);
  can.ReleaseListenerSet(std::move(set));
}

TEST_F(CanLink, FullListenerIsEmptiedAndTheWaitTimesOut) {
  TCANNotify* listener = can.Subscribe(0, 0);
  // The witness passes only identifier 0x7FF, which none of the 603 numbered frames uses, so
  // reading from it shows the last packet has been processed.
  TCANNotify* witness = can.Subscribe(0x1FFFFFFF, 0x7FF);
  // 602 frames fit a listener; the 603rd overruns it.
  constexpr int kFrames = TMsgNotify::FifoSize / TCANFrame::RecordSize + 1;
  TunnelData data;
  for (int i = 0; i < kFrames; ++i) data.Entry(0x00, static_cast<std::uint32_t>(i), {});
  const std::vector<std::uint8_t>& all = data.Data();
  // Several tunnel packets of at most 508 data bytes (101 entries each).
  for (std::size_t offset = 0; offset < all.size(); offset += 505) {
    const std::size_t n = std::min<std::size_t>(505, all.size() - offset);
    module.SendPacket(static_cast<std::uint32_t>(offset + 1), CanTunnelCode,
                      std::span<const std::uint8_t>(all.data() + offset, n));
  }
  module.SendPacket(99999, CanTunnelCode, TunnelData().Entry(0x00, 0x7FF, {}).Data());
  TCANFrame frame;
  ASSERT_EQ(witness->ReadFrames(&frame, 1, kReplyMs), 0);
  // The 0x7FF frame reached the catch-all listener after the overrun.
  EXPECT_EQ(listener->HasFrames(2), LinkNoReply);
  can.Unsubscribe(listener);
  can.Unsubscribe(witness);
}
