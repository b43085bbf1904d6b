/*
 * Exercises TUSB against a TestModule on a temporary HID bus. Outgoing packets must leave as
 * output reports that share one tag, and incoming reports must be reassembled and handed to every
 * listener subscribed to the packet's code. Each 65-byte report holds a report id byte, a
 * four-byte tag and sixty stream bytes. The stream opens with the two-byte code and the two-byte
 * length, and that length counts those four header bytes. Listeners come from Subscribe, receive
 * through WaitPacket and are handed back with Unsubscribe; the bus tests at the end plug, unplug
 * and replug modules around a link of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "busfixture.h"
#include "common/bytes.h"
#include "device/link/usb.h"
#include "testmodule.h"

using namespace std::chrono_literals;

namespace {

// Product id given to both the module and the link, so that Connect finds this module.
constexpr std::uint16_t kProduct = 0x0100;
constexpr std::uint16_t kCode = 0x1234;
// Long enough for any reply over a local socket, short enough for a failing test.
constexpr int kReplyMs = 5000;
// For waits that are meant to time out.
constexpr int kNoReplyMs = 50;

// Fills n bytes with i*7+seed cut to eight bits, so with seed 0 byte 37 is 259 mod 256 = 3; the
// seed keeps the packets of different cases apart.
std::vector<std::uint8_t> Pattern(int n, int seed = 0) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + seed);
  return data;
}

// Copies only the DataLength payload bytes, leaving out Code and Length, so a reply compares
// directly against the data that was sent.
std::vector<std::uint8_t> DataOf(const TUSBPacket& packet) {
  return {packet.Data, packet.Data + packet.DataLength};
}

class UsbLink : public testing::Test {
 protected:
  // Plugging comes first, Connect is retried until the module shows up on the bus, and the module
  // must then see the connection before any test sends to it.
  void SetUp() override {
    ASSERT_TRUE(module.Plug());
    ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));
    ASSERT_TRUE(module.WaitForConnections(1));
  }

  // Length is left unset here because Send fills it in, as the first test checks with dataLength +
  // 4.
  std::unique_ptr<TUSBPacket> Request(std::uint16_t code, const std::vector<std::uint8_t>& data) {
    auto packet = std::make_unique<TUSBPacket>();
    packet->Code = code;
    packet->DataLength = static_cast<std::int32_t>(data.size());
    std::copy(data.begin(), data.end(), packet->Data);
    return packet;
  }

  TemporaryHidBus bus;
  TestModule module{bus.Folder(), {.productId = kProduct}};
  TUSB usb{kProduct};
  // Shared reply buffer that each WaitPacket overwrites.
  TUSBPacket reply;
};

}  // namespace

// Each case pairs a data length with a report count: the data plus four header bytes is cut into
// sixty-byte reports, so 57 bytes give 61 stream bytes and two reports, 508 give 512 and nine, and
// 5120 give 5124 and 86, since 85 reports hold only 5100.
TEST_F(UsbLink, SendsPacketsAsTaggedReportsOfSixtyStreamBytes) {
  struct Case {
    int dataLength;
    std::size_t reports;
  } const cases[] = {{0, 1}, {56, 1}, {57, 2}, {508, 9}, {5120, 86}};
  std::size_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataLength);
    const std::vector<std::uint8_t> data = Pattern(c.dataLength, c.dataLength);
    auto request = Request(kCode, data);
    ASSERT_EQ(usb.Send(request.get()), 0);
    EXPECT_EQ(request->Length, c.dataLength + 4);
    // Reports pile up across cases, so the wait is for the running total plus this case's reports.
    ASSERT_TRUE(module.WaitForOutputReports(total + c.reports));
    const std::vector<Report> reports = module.OutputReports();
    std::uint32_t tag = 0;
    // The tag sits in bytes 1 to 4, after the report id; it is read from this packet's first
    // report, and every later report must repeat it.
    ASSERT_TRUE(bytes::Get(std::span<const std::uint8_t>(reports[total]), 1, tag));
    for (std::size_t i = total; i < reports.size(); ++i) {
      std::uint32_t each = 0;
      ASSERT_TRUE(bytes::Get(std::span<const std::uint8_t>(reports[i]), 1, each));
      EXPECT_EQ(each, tag);
    }
    total += c.reports;
    EXPECT_EQ(reports.size(), total);
    // The module's reassembly of the newest packet must give back the code and data that were
    // sent.
    const ModulePacket packet = module.Packets().back();
    EXPECT_EQ(packet.code, kCode);
    EXPECT_EQ(packet.data, data);
  }
  // Every packet draws a fresh tag.
  const std::vector<ModulePacket> packets = module.Packets();
  // Packets 0 and 1 are the empty case and the 56-byte case, each a single report.
  EXPECT_NE(packets[0].tag, packets[1].tag);
}

// Each length gets a fresh listener and its own tag, 0xA0000000 plus the length; the 60-byte case
// needs two reports because its 64 stream bytes overflow one.
TEST_F(UsbLink, ReassemblesIncomingPacketsUpToTheLargest) {
  for (const int length : {0, 56, 57, 60, 508}) {
    SCOPED_TRACE(length);
    TUSBNotify* listener = usb.Subscribe(kCode);
    const std::vector<std::uint8_t> data = Pattern(length, 3);
    const std::vector<Report> reports = MakeInputReports(0xA0000000u + static_cast<std::uint32_t>(length), kCode, data);
    EXPECT_EQ(reports.size(), length <= 56 ? 1u : (length + 4 + 59) / 60u);
    for (const Report& report : reports) module.SendReport(report);
    ASSERT_EQ(listener->WaitPacket(&reply, kReplyMs), 0);
    EXPECT_EQ(reply.Code, kCode);
    EXPECT_EQ(reply.Length, length + 4);
    EXPECT_EQ(DataOf(reply), data);
    usb.Unsubscribe(listener);
  }
}

TEST_F(UsbLink, TagChangeDiscardsThePendingPacket) {
  TUSBNotify* first = usb.Subscribe(0x1111);
  TUSBNotify* second = usb.Subscribe(0x2222);
  TUSBNotify* witness = usb.Subscribe(0x3333);
  // The first report of a 100-byte packet, then a whole packet of another
  // tag, then the rest of the first packet: its stream bytes (0xFF...) read as
  // a length above 512 and are dropped.
  const std::vector<Report> broken = MakeInputReports(1, 0x1111, std::vector<std::uint8_t>(100, 0xFF));
  module.SendReport(broken[0]);
  module.SendPacket(2, 0x2222, Pattern(10));
  module.SendReport(broken[1]);
  // Sent last as a marker: reports are handled in order, so once it arrives the earlier reports
  // are settled and a zero wait on the first listener is a fair check.
  module.SendPacket(3, 0x3333, {});

  ASSERT_EQ(second->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(DataOf(reply), Pattern(10));
  ASSERT_EQ(witness->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(first->WaitPacket(&reply, 0), LinkNoReply);
  usb.Unsubscribe(first);
  usb.Unsubscribe(second);
  usb.Unsubscribe(witness);
}

// The code and length fields of a first report sit in bytes 5 to 8, after the id and tag. A length
// of 3 is shorter than the four header bytes, while 513 and 0xFFFF exceed the 512 of the largest
// packet. Each such report is dropped, and the valid packet with tag 9 must still come through
// whole.
TEST_F(UsbLink, MalformedFirstReportsAreDropped) {
  TUSBNotify* listener = usb.Subscribe(kCode);
  for (const std::uint16_t length : {std::uint16_t{3}, std::uint16_t{513}, std::uint16_t{0xFFFF}}) {
    Report report(65, 0);
    report[5] = kCode & 0xFF;
    report[6] = kCode >> 8;
    report[7] = static_cast<std::uint8_t>(length);
    report[8] = static_cast<std::uint8_t>(length >> 8);
    module.SendReport(report);
  }
  module.SendPacket(9, kCode, Pattern(5));
  ASSERT_EQ(listener->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(DataOf(reply), Pattern(5));
  usb.Unsubscribe(listener);
}

TEST_F(UsbLink, KeepsAReplyThatArrivesBeforeTheWait) {
  TUSBNotify* listener = usb.Subscribe(kCode);
  module.SendPacket(4, kCode, Pattern(8));
  // Waits until the packet is already in the listener's FIFO, so the short wait that follows can
  // succeed only by taking a queued packet.
  ASSERT_TRUE(Eventually([&] { return listener->Fifo.Count() > 0; }));
  ASSERT_EQ(listener->WaitPacket(&reply, kNoReplyMs), 0);
  EXPECT_EQ(DataOf(reply), Pattern(8));
  usb.Unsubscribe(listener);
}

// Two listeners of one code each get their own copy, and a packet of a code nobody listens to is
// dropped without holding up the next.
TEST_F(UsbLink, DeliversOnlyToListenersOfTheCode) {
  TUSBNotify* other = usb.Subscribe(0x0BAD);
  TUSBNotify* a = usb.Subscribe(kCode);
  TUSBNotify* b = usb.Subscribe(kCode);
  module.SendPacket(5, 0x7777, Pattern(4));  // nobody listens: dropped
  module.SendPacket(6, kCode, Pattern(6));
  ASSERT_EQ(a->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(DataOf(reply), Pattern(6));
  ASSERT_EQ(b->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(DataOf(reply), Pattern(6));
  EXPECT_EQ(other->WaitPacket(&reply, 0), LinkNoReply);
  usb.Unsubscribe(other);
  usb.Unsubscribe(a);
  usb.Unsubscribe(b);
}

TEST_F(UsbLink, WaitTimeOutsAndArming) {
  TUSBNotify* listener = usb.Subscribe(kCode);
  // A time-out of 0 neither waits nor disarms.
  EXPECT_EQ(listener->WaitPacket(&reply, 0), LinkNoReply);
  EXPECT_TRUE(listener->IsArmed());
  // A real wait that times out disarms the listener.
  EXPECT_EQ(listener->WaitPacket(&reply, kNoReplyMs), LinkNoReply);
  EXPECT_FALSE(listener->IsArmed());
  // A disarmed listener ignores what comes later.
  TUSBNotify* witness = usb.Subscribe(kCode);
  module.SendPacket(7, kCode, Pattern(3));
  // The witness shares the code, so once it has the packet the listener has been passed over and
  // its FIFO must still be empty.
  ASSERT_EQ(witness->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(listener->Fifo.Count(), 0);
  usb.Unsubscribe(listener);
  usb.Unsubscribe(witness);
}

// Two packets for the listener arrive before any read; this overruns it and leaves the later wait
// with nothing.
TEST_F(UsbLink, SecondPacketBeforeTheReadOverrunsTheListener) {
  TUSBNotify* listener = usb.Subscribe(kCode);
  TUSBNotify* witness = usb.Subscribe(0x0001);
  module.SendPacket(8, kCode, Pattern(1));
  module.SendPacket(9, kCode, Pattern(2));
  module.SendPacket(10, 0x0001, {});
  // Packets are dispatched in order: once the witness has its packet, both
  // packets of the listener's code have been put.
  ASSERT_EQ(witness->WaitPacket(&reply, kReplyMs), 0);
  EXPECT_EQ(listener->WaitPacket(&reply, kNoReplyMs), LinkNoReply);
  usb.Unsubscribe(listener);
  usb.Unsubscribe(witness);
}

// A null packet and a DataLength one above MaxDataLength fail even while the link is connected;
// after Disconnect, a valid packet fails too.
TEST_F(UsbLink, SendFailsWhileClosed) {
  auto request = Request(kCode, Pattern(4));
  EXPECT_EQ(usb.Send(nullptr), LinkFailed);
  request->DataLength = TUSBPacket::MaxDataLength + 1;
  EXPECT_EQ(usb.Send(request.get()), LinkFailed);
  usb.Disconnect();
  request->DataLength = 4;
  EXPECT_EQ(usb.Send(request.get()), LinkFailed);
  EXPECT_FALSE(usb.Connected());
}

// Both modules plug in with the same ids under different names. Connect keeps refusing while two
// interfaces match and succeeds once b is gone; Eventually gives the bus time to show each change.
TEST(UsbLinkBus, TwoInterfacesWithTheSameIdsDoNotConnect) {
  TemporaryHidBus bus;
  TestModule a(bus.Folder(), {.name = "a"});
  TestModule b(bus.Folder(), {.name = "b"});
  ASSERT_TRUE(a.Plug());
  ASSERT_TRUE(b.Plug());
  TUSB usb(0x0100);
  EXPECT_TRUE(Eventually([&] { return !usb.Connect(); }));
  b.Unplug();
  EXPECT_TRUE(Eventually([&] { return usb.Connect(); }));
}

// The unplug lands 20 ms into a 200 ms wait, and WaitPacket must neither return early nor hang but
// end with LinkNoReply after the full time-out.
TEST(UsbLinkBus, UnplugDuringAWaitTimesOutAndReconnectWorks) {
  TemporaryHidBus bus;
  TestModule module(bus.Folder(), {});
  ASSERT_TRUE(module.Plug());
  // Created now but plugged only later, under the interface name the first module used, and it
  // answers every packet.
  TestModule echo(bus.Folder(), {.name = "module", .echo = true});
  TUSB usb(0x0100);
  ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));

  TUSBNotify* listener = usb.Subscribe(kCode);
  auto request = std::make_unique<TUSBPacket>();
  request->Code = kCode;
  ASSERT_EQ(usb.Send(request.get()), 0);
  std::thread unplug([&] {
    std::this_thread::sleep_for(20ms);
    module.Unplug();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(listener->WaitPacket(request.get(), 200), LinkNoReply);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  unplug.join();
  usb.Unsubscribe(listener);

  // The same interface name served again, by a module that answers.
  ASSERT_TRUE(echo.Plug());
  ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));
  listener = usb.Subscribe(kCode);
  request->DataLength = 3;
  ASSERT_EQ(usb.Send(request.get()), 0);
  // The echoed reply is written into the request buffer itself.
  EXPECT_EQ(listener->WaitPacket(request.get(), kReplyMs), 0);
  usb.Unsubscribe(listener);
  usb.Disconnect();
  EXPECT_FALSE(usb.Connected());
}

// Three threads race: one exchanges packets, one floods the module, and the main thread unplugs
// and replugs ten times. Connect results are ignored, because the test only asks that nothing
// hangs and that the link works afterwards.
TEST(UsbLinkBus, ReconnectingWhileExchangingNeverHangs) {
  TemporaryHidBus bus;
  TestModule echo(bus.Folder(), {.echo = true});
  ASSERT_TRUE(echo.Plug());
  TUSB usb(0x0100);
  ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));

  std::atomic<bool> done{false};
  std::thread exchanges([&] {
    auto packet = std::make_unique<TUSBPacket>();
    packet->Code = kCode;
    packet->DataLength = 200;
    while (!done) {
      TUSBNotify* listener = usb.Subscribe(kCode);
      // A failed Send skips the wait, and the listener is unsubscribed either way, so every loop
      // hands its listener back.
      if (usb.Send(packet.get()) == 0) listener->WaitPacket(packet.get(), kNoReplyMs);
      usb.Unsubscribe(listener);
    }
  });
  // The module also chatters, so that reports are being assembled at any
  // moment: closing the interface then meets a read thread that waits for
  // the link while a sender holds it.
  std::thread chatter([&] {
    // Tags count up so that each chatter packet is distinct; 56 data bytes fill exactly one
    // report, and nobody listens to code 0x0777.
    for (std::uint32_t tag = 1; !done; ++tag) {
      echo.SendPacket(tag, 0x0777, Pattern(56));
      std::this_thread::sleep_for(100us);
    }
  });
  // Replugging and reconnecting closes the interface while reports are being
  // written and assembled; every exchange must still end.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(10ms);
    echo.Unplug();
    usb.Connect();
    ASSERT_TRUE(echo.Plug());
    usb.Connect();
  }
  done = true;
  exchanges.join();
  chatter.join();

  // After the storm the link must connect again and complete a normal exchange.
  ASSERT_TRUE(Eventually([&] { return usb.Connect(); }));
  TUSBNotify* listener = usb.Subscribe(kCode);
  auto packet = std::make_unique<TUSBPacket>();
  packet->Code = kCode;
  ASSERT_EQ(usb.Send(packet.get()), 0);
  EXPECT_EQ(listener->WaitPacket(packet.get(), kReplyMs), 0);
  usb.Unsubscribe(listener);
}
