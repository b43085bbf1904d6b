// Replies a healthy module never sends: a small scripted gateway on the
// virtual HID bus answers the drivers' requests with chosen CAN frames, and
// the requests the drivers send are checked byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "busfixture.h"
#include "common/bytes.h"
#include "device/link/can.h"
#include "device/drivers/do5can.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/drivers/do5usb.h"
#include "device/link/usb.h"
#include "bus/virtualhiddevice.h"
#include "testmodule.h"

namespace {

// Drives the CAN and USB drivers against a gateway whose replies each test scripts, to reach error
// paths a simulated module never produces. The gateway's output callback decodes each tunnel
// report into CAN frames, records them and hands them to the current script; any frames the script
// returns go back as input reports. Requests() returns the recorded frames so tests can check the
// exact bytes each driver sent. SetScript and the callback share state under one mutex because the
// callback runs on the bus device's thread.
constexpr std::uint16_t GatewayProductId = 0x0502;

// Tunnel data is a run of frames: one byte whose low four bits give the length, a 4-byte id, then
// that many data bytes. For example, {0x02, four id bytes, 0xAA, 0xBB} gives one frame of length 2
// and advances at by 7. A tail shorter than the 5-byte header is dropped.
std::vector<TCANFrame> TunnelledFrames(const ModulePacket& packet) {
  std::vector<TCANFrame> frames;
  for (std::size_t at = 0; at + 5 <= packet.data.size();) {
    TCANFrame frame;
    frame.Length = packet.data[at] & 0x0F;
    (void)bytes::Get(std::span<const std::uint8_t>(packet.data), at + 1, frame.Id);
    std::copy_n(packet.data.begin() + static_cast<std::ptrdiff_t>(at + 5), frame.Length, frame.Data);
    frames.push_back(frame);
    at += 5 + frame.Length;
  }
  return frames;
}

TCANFrame Frame(std::uint32_t id, std::vector<std::uint8_t> data) {
  TCANFrame frame;
  frame.Id = id;
  // The length is the vector's size, and every caller here passes at most 8 bytes.
  frame.Length = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), frame.Data);
  return frame;
}

// A gateway whose CAN replies the test scripts. It answers on the bus
// device's own I/O thread as soon as a request arrives, as a module does.
class ScriptedGateway : public ::testing::Test {
 protected:
  using Script = std::function<std::vector<TCANFrame>(const std::vector<TCANFrame>& request)>;

  void SetUp() override {
    // The virtual device must be plugged before TUSB can find the gateway's product id.
    ASSERT_TRUE(device_.Plug());
    usb_ = std::make_unique<TUSB>(GatewayProductId);
    ASSERT_TRUE(Eventually([&] { return usb_->Connect(); }));
    can_ = std::make_unique<TCAN>(usb_.get());
  }
  void TearDown() override {
    // The CAN layer goes first because it holds the USB pointer, and both go before the device is
    // unplugged.
    can_.reset();
    usb_.reset();
    device_.Unplug();
  }

  void SetScript(Script script) {
    std::lock_guard<std::mutex> guard(lock_);
    script_ = std::move(script);
  }

  // The frames of every tunnel packet the host sent, in order.
  std::vector<std::vector<TCANFrame>> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

 private:
  // Requests are tunnel packets of at most 56 data bytes: one report each.
  void OnOutput(std::span<const std::uint8_t> report) {
    ModulePacket packet;
    std::uint16_t length = 0;
    // Report layout: tag at byte 1, code at byte 5, a 16-bit length at byte 7 and data from byte
    // 9, where the length counts 4 bytes beyond the data. A report with a length under 4, or with
    // data running past the report, is dropped without an answer.
    if (!bytes::Get(report, 1, packet.tag) || !bytes::Get(report, 5, packet.code) || !bytes::Get(report, 7, length) ||
        length < 4 || 9u + length - 4 > report.size()) {
      return;
    }
    packet.data.assign(report.begin() + 9, report.begin() + 9 + (length - 4));
    std::vector<TCANFrame> replies;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Each request is logged before the script sees it, so Requests() also lists requests that
      // got no reply.
      requests_.push_back(TunnelledFrames(packet));
      // The script runs under the lock so that SetScript cannot replace it mid-call; the replies
      // are sent only after the lock is released.
      if (script_) replies = script_(requests_.back());
    }
    // An empty reply list sends nothing back, so the driver is left to time out.
    if (replies.empty()) return;
    // Replies use the same length, id and data layout that TunnelledFrames reads.
    bytes::Writer data;
    for (const TCANFrame& frame : replies) {
      data.Write<std::uint8_t>(frame.Length);
      data.Write(frame.Id);
      data.WriteBytes(std::span<const std::uint8_t>(frame.Data, frame.Length));
    }
    // replyTag_ is incremented for every reply packet, and the packet goes out as however many
    // input reports MakeInputReports produces.
    for (const Report& input : MakeInputReports(++replyTag_, CanTunnelCode, data.Data())) device_.SendInputReport(input);
  }

  TemporaryHidBus bus_;
  std::mutex lock_;
  Script script_;                                  // guarded by lock_
  std::vector<std::vector<TCANFrame>> requests_;  // guarded by lock_
  // Only OnOutput touches this, and OnOutput always runs on the device's I/O thread, so it needs
  // no lock.
  std::uint32_t replyTag_ = 0;                     // I/O thread only
  // Declared after lock_, script_ and requests_, so those exist before the device can call
  // OnOutput and are destroyed only after it. bus_ comes first because the device is created in
  // its folder.
  vhid::VirtualHidDevice device_{{bus_.Folder(), "gateway", VendorId, GatewayProductId, 65, 65},
                                 [this](std::span<const std::uint8_t> report) { OnOutput(report); }};

 protected:
  std::unique_ptr<TUSB> usb_;
  std::unique_ptr<TCAN> can_;
};

TEST_F(ScriptedGateway, FirmwareInfoNeedsAcknowledgeAndEightBytes) {
  TZR5CAN driver(can_.get(), 2);
  struct Case {
    const char* what;
    std::uint32_t replyId;
    std::vector<std::uint8_t> data;
    int expected;
  };
  // An acknowledged reply has bit 12 set in its id (0x0C021030 against 0x0C020030). The first case
  // lacks that bit and is refused, the second has it but only 7 bytes and is a bad frame, and only
  // 8 acknowledged bytes succeed.
  const Case cases[] = {
      {"no acknowledge", 0x0C020030, {1, 2, 3, 4, 5, 6, 7, 8}, DriverRefused},
      {"length code 7", 0x0C021030, {1, 2, 3, 4, 5, 6, 7}, DriverBadFrame},
      {"acknowledged, 8 bytes", 0x0C021030, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
  };
  for (const Case& c : cases) {
    SetScript([&](const std::vector<TCANFrame>&) { return std::vector<TCANFrame>{Frame(c.replyId, c.data)}; });
    std::array<std::uint8_t, 8> info{};
    EXPECT_EQ(driver.ReadFirmwareInfo(info.data()), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(info, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
  }
  // Every attempt sends the same empty request, 0x4C020030, which is bit 30, class 0x0C0, node 2
  // and command 0x030.
  for (const std::vector<TCANFrame>& request : Requests()) {
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].Id, 0x4C020030u);
    EXPECT_EQ(request[0].Length, 0);
  }
}

// Replies are placed by their command, whatever order they arrive in.
TEST_F(ScriptedGateway, ErrorRecordPlacesEachReplyByItsCommand) {
  TZR5CAN driver(can_.get(), 1);
  SetScript([](const std::vector<TCANFrame>&) {
    std::vector<TCANFrame> replies;
    // Replies for 0x11A down to 0x116 come first, each holding eight copies of its command's low
    // byte, and the 4-byte 0x115 reply comes last, all out of request order.
    for (std::uint32_t command = 0x11A; command > 0x115; --command) {
      const auto b = static_cast<std::uint8_t>(command);
      replies.push_back(Frame(0x0C011000 | command, {b, b, b, b, b, b, b, b}));
    }
    replies.push_back(Frame(0x0C011115, {0xA1, 0xA2, 0xA3, 0xA4}));
    return replies;
  });
  std::array<std::uint8_t, 44> record{};
  ASSERT_EQ(driver.ReadErrorCodes(record.data()), 0);
  const std::vector<TCANFrame> request = Requests().at(0);
  ASSERT_EQ(request.size(), 6u);
  // The six requests are commands 0x115 to 0x11A in ascending order.
  for (std::size_t i = 0; i < request.size(); ++i) EXPECT_EQ(request[i].Id, 0x4C010115u + i);
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 4),
            (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
  // Command 0x115 fills bytes 0-3, and 0x116 + k fills bytes 4 + 8k to 11 + 8k. So byte 4 is 0x16,
  // byte 35 is the last byte of 0x119 (4 + 8·3 + 7), and bytes 36-43 are 0x1A.
  EXPECT_EQ(record[4], 0x16);
  EXPECT_EQ(record[35], 0x19);
  for (int i = 36; i < 44; ++i) EXPECT_EQ(record[static_cast<std::size_t>(i)], 0x1A) << i;
}

TEST_F(ScriptedGateway, ErrorRecordRepliesMustBeAcknowledged) {
  TZR5CAN driver(can_.get(), 1);
  SetScript([](const std::vector<TCANFrame>&) {
    std::vector<TCANFrame> replies;
    for (std::uint32_t command = 0x115; command <= 0x11A; ++command) {
      // Only the 0x118 reply lacks the acknowledge bit, and that one reply out of six is enough
      // for DriverRefused.
      replies.push_back(Frame(0x0C010000 | (command == 0x118 ? 0 : 0x1000) | command, {0, 0, 0, 0, 0, 0, 0, 0}));
    }
    return replies;
  });
  std::array<std::uint8_t, 44> record{};
  EXPECT_EQ(driver.ReadErrorCodes(record.data()), DriverRefused);
}

TEST_F(ScriptedGateway, HardwareInfoWithAReplyMissingGivesNotAllReplied) {
  TZR5CAN driver(can_.get(), 0);
  SetScript([](const std::vector<TCANFrame>&) {
    // Three replies arrive for four requests, with none for command 0x111, so the result is
    // DriverNotAllReplied rather than a partial record.
    return std::vector<TCANFrame>{Frame(0x0C000110, {12, 0, 0, 0, 1, 0, 0, 0}),
                                  Frame(0x0C000112, {0, 0, 0, 0, 0, 0x50, 0, 0}),
                                  Frame(0x0C000113, {0, 0, 0, 0, 0, 0, 0, 0})};
  });
  std::array<std::uint8_t, 32> record{};
  EXPECT_EQ(driver.ReadHardwareInfo(record.data()), DriverNotAllReplied);
  EXPECT_EQ(Requests().at(0).size(), 4u);
}

TEST_F(ScriptedGateway, MemoryReadChecksEveryReplyFrame) {
  TZR5CAN driver(can_.get(), 2);
  struct Case {
    const char* what;
    std::vector<TCANFrame> replies;
    int expected;
  };
  // Ten bytes come back as an 8-byte frame and a 2-byte frame. The second frame is checked for the
  // acknowledge bit and for its length as strictly as the first.
  const Case cases[] = {
      {"second frame unacknowledged",
       {Frame(0x0C021102, {1, 2, 3, 4, 5, 6, 7, 8}), Frame(0x0C020102, {9, 10})}, DriverRefused},
      {"second frame too long",
       {Frame(0x0C021102, {1, 2, 3, 4, 5, 6, 7, 8}), Frame(0x0C021102, {9, 10, 11})}, DriverBadFrame},
      {"both right", {Frame(0x0C021102, {1, 2, 3, 4, 5, 6, 7, 8}), Frame(0x0C021102, {9, 10})}, 0},
  };
  for (const Case& c : cases) {
    SetScript([&](const std::vector<TCANFrame>&) { return c.replies; });
    std::array<std::uint8_t, 10> data{};
    EXPECT_EQ(driver.ReadMemory(0x6840, data.data(), 10), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(data, (std::array<std::uint8_t, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
  }
  for (const std::vector<TCANFrame>& request : Requests()) {
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0].Id, 0x4C020102u);
    // The request is a single 6-byte frame: address 0x6840 little-endian in 4 bytes, then the
    // count of 10 in 2 bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(request[0].Data, request[0].Data + request[0].Length),
              (std::vector<std::uint8_t>{0x40, 0x68, 0, 0, 10, 0}));
  }
}

// The module advances its write address itself; each reply echoes the
// address past the bytes of its frame.
TEST_F(ScriptedGateway, MemoryWriteSetsTheAddressOnceAndChecksEchoes) {
  TZR5CAN driver(can_.get(), 2);
  SetScript([](const std::vector<TCANFrame>& request) {
    // Command 0x104 sets the start address and is echoed as 0x6900; every other request carries
    // data frames.
    if ((request[0].Id & 0x7FF) == 0x104) return std::vector<TCANFrame>{Frame(0x0C021104, {0x00, 0x69, 0, 0})};
    // The second echo is wrong: 0x690A expected.
    return std::vector<TCANFrame>{Frame(0x0C021106, {0x08, 0x69, 0, 0}), Frame(0x0C021106, {0x0B, 0x69, 0, 0})};
  });
  const std::array<std::uint8_t, 10> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Data goes as 8 bytes and then 2 bytes, and each echo must be the address past its frame:
  // 0x6900 + 8 = 0x6908, then 0x6908 + 2 = 0x690A. The scripted 0x690B therefore makes it a bad
  // frame.
  EXPECT_EQ(driver.WriteMemory(0x6900, data.data(), 10), DriverBadFrame);
  const std::vector<std::vector<TCANFrame>> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(requests[0].size(), 1u);
  EXPECT_EQ(requests[0][0].Id, 0x4C020104u);
  ASSERT_EQ(requests[1].size(), 2u);
  EXPECT_EQ(requests[1][0].Length, 8);
  EXPECT_EQ(requests[1][1].Length, 2);
  // The second data frame carries bytes 9 and 10 of the buffer, so its Data[1] is 10.
  EXPECT_EQ(requests[1][1].Data[1], 10);
}

TEST_F(ScriptedGateway, ChannelsOverCanGoEightIdsPerFrameAndAssembleInRequestOrder) {
  TZR5CAN driver(can_.get(), 2);
  SetScript([](const std::vector<TCANFrame>&) {
    std::vector<TCANFrame> replies;
    // Each reply starts with its channel id, followed by that channel's two value bytes (here the
    // id again and the index). The replies arrive last channel first.
    for (int i = 9; i >= 0; --i) {
      const auto id = static_cast<std::uint8_t>(10 + i);
      replies.push_back(Frame(0x0C021021, {id, id, static_cast<std::uint8_t>(i)}));
    }
    replies.push_back(Frame(0x0C021021, {12, 0xEE, 0xEE}));  // a repeat is ignored
    return replies;
  });
  const std::array<std::uint8_t, 10> ids{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  std::array<std::uint8_t, 20> values{};
  // Ten ids need two request frames, 8 ids and then 2, with the second frame starting at id 18.
  // The values are put back in request order at 2 bytes each, 20 bytes in all.
  ASSERT_EQ(driver.ReadChannels(10, ids.data(), 20, values.data()), 0);
  const std::vector<TCANFrame> request = Requests().at(0);
  ASSERT_EQ(request.size(), 2u);
  EXPECT_EQ(request[0].Length, 8);
  EXPECT_EQ(request[1].Length, 2);
  EXPECT_EQ(request[1].Data[0], 18);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(values[static_cast<std::size_t>(2 * i)], 10 + i);
    EXPECT_EQ(values[static_cast<std::size_t>(2 * i + 1)], i);
  }
}

// A module that sends more value bytes than the caller's buffer holds must
// not make the driver write past it; one that sends fewer would leave the
// caller reading later channels from the wrong bytes.
TEST_F(ScriptedGateway, ChannelsOverCanMustFillTheReplyExactly) {
  TZR5CAN driver(can_.get(), 2);
  // Two channels with 4 value bytes are expected. tooLong supplies 7 + 7 = 14 bytes and tooShort 1
  // + 2 = 3, and both must give DriverWrongLength.
  const std::vector<TCANFrame> tooLong{Frame(0x0C021021, {1, 7, 7, 7, 7, 7, 7, 7}),
                                       Frame(0x0C021021, {2, 8, 8, 8, 8, 8, 8, 8})};
  const std::vector<TCANFrame> tooShort{Frame(0x0C021021, {1, 7}), Frame(0x0C021021, {2, 8, 8})};
  for (const std::vector<TCANFrame>& replies : {tooLong, tooShort}) {
    SetScript([&](const std::vector<TCANFrame>&) { return replies; });
    const std::array<std::uint8_t, 2> ids{1, 2};
    std::array<std::uint8_t, 4> values{};
    EXPECT_EQ(driver.ReadChannels(2, ids.data(), 4, values.data()), DriverWrongLength);
  }
}

// Only answers with a known class and clear command bits make devices.
TEST_F(ScriptedGateway, DiscoveryIgnoresUnknownClassesAndAnswersWithCommandBits) {
  // The fixture's link is released before scanning, leaving the manager as the only user of the
  // gateway.
  can_.reset();
  usb_.reset();
  SetScript([](const std::vector<TCANFrame>& request) {
    std::vector<TCANFrame> answers;
    // Only the scan request is answered: a single empty frame with id 0x40000000.
    if (request.size() != 1 || request[0].Id != 0x40000000u || request[0].Length != 0) return answers;
    // Of these, 0x0C110000 has class 0x0C1, which maps to no kind, and 0x0D030001 and 0x0D03002B
    // have command bits set. 0x0D240000 gives node 4, and 0x4C250000 gives node 5 despite its bit
    // 30.
    for (const std::uint32_t id : {0x0C110000u, 0x0D030001u, 0x0D03002Bu, 0x0D240000u, 0x4C250000u}) {
      answers.push_back(Frame(id, {}));
    }
    return answers;
  });
  TCallQueue calls;
  TDevManager manager(calls);
  manager.StartScan();
  // The call queue is run for up to 100 rounds of 50 so that the scan's queued calls execute on
  // this thread until the scan ends.
  for (int i = 0; i < 100 && manager.Scanning(); ++i) calls.WaitAndRun(50);
  ASSERT_FALSE(manager.Scanning());
  std::vector<std::string> found;
  for (const TDeviceID& id : manager.ConnectedIds().Snapshot()) {
    found.push_back(std::to_string(id.Kind) + (id.IsUSB() ? ":usb:" : ":can:") + std::to_string(id.Address));
  }
  // 1282 is the gateway's USB product id, 0x0502.
  EXPECT_EQ(found, (std::vector<std::string>{"1:usb:1282", "2:can:5", "9:can:4"}));
}

// An echoed read request is shorter than the status byte and the bytes
// asked for: the driver reports it rather than handing back stale bytes.
TEST(UsbRequests, ShortReadReplyIsAnError) {
  TemporaryHidBus bus;
  // The echo module answers each request with the request's own bytes, which are fewer than the
  // status byte plus the 16 bytes asked for.
  TestModule module(bus.Folder(), {.name = "lfc", .productId = 0x0506, .echo = true});
  ASSERT_TRUE(module.Plug());
  TUSB usb(0x0506);
  ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));
  TZR5USB driver(&usb);
  std::array<std::uint8_t, 16> data{};
  EXPECT_EQ(driver.ReadMemory(0x6800, data.data(), 16), DriverWrongLength);
}

}  // namespace
