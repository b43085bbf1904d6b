// Injected faults and plugging, seen from a raw host.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "rawclient.h"
#include "simbus.h"

namespace {

using simtest::AddressCount;
using simtest::RawClient;
using namespace std::chrono_literals;

// Each test gets a fresh temporary bus holding one module built from a default config, plus a raw
// client connected to that module's socket; the tests reach into `module` to set faults and read
// counters.
class FaultTest : public ::testing::Test {
 protected:
  // The client is created last because the socket file exists only while a module is plugged; the
  // unplug test checks that it disappears. A fatal assertion here makes gtest skip the test body.
  void SetUp() override {
    bus = vsim::SimBus::CreateTemporary();
    module = &bus->AddModule({});
    client = std::make_unique<RawClient>(Socket());
    ASSERT_TRUE(client->Connected());
  }
  // The path is rebuilt from the bus folder on each call, so reconnecting after a replug uses the
  // same path.
  std::string Socket() const { return bus->Folder() + "/lfc.sock"; }

  std::unique_ptr<vsim::SimBus> bus;
  // Non-owning pointer to the module held by `bus`; it stays valid only as long as `bus` lives.
  vsim::SimModule* module = nullptr;
  std::unique_ptr<RawClient> client;
};

// A silent module still counts the request as received (`packetsIn` is 1) but sends no reply; an
// empty fault set restores normal replies.
TEST_F(FaultTest, SilentModuleTakesRequestsButNeverAnswers) {
  module->SetFaults({.silent = true});
  // The 200 ms timeout keeps the expected failure short; the later exchange uses the client's
  // default wait.
  EXPECT_FALSE(client->Exchange(0x00EA, {}, 200ms));
  EXPECT_EQ(module->GetCounters().packetsIn, 1u);
  module->SetFaults({});
  EXPECT_TRUE(client->Exchange(0x00EA));
}

TEST_F(FaultTest, DroppedAndCorruptedReports) {
  // A drop rate of 1.0 drops every reply, so this one reply is counted once in `dropped`.
  module->SetFaults({.dropRate = 1.0});
  EXPECT_FALSE(client->Exchange(0x00EB, {}, 200ms));
  EXPECT_EQ(module->GetCounters().dropped, 1u);

  // A corrupt rate of 1.0 with a fixed seed corrupts every reply in a repeatable way.
  module->SetFaults({.corruptRate = 1.0, .seed = 7});
  // The zero-wait read checks that the dropped reply did not arrive late; otherwise it could be
  // mistaken for the corrupted one.
  const auto report = client->ReadReport(0ms);  // nothing left over
  EXPECT_FALSE(report);
  // Raw reports are sent and read here instead of using `Exchange`, so the two 65-byte replies can
  // be compared byte by byte.
  ASSERT_TRUE(client->SendPacket(0x00EB, {}));
  const auto corrupted = client->ReadReport(1000ms);
  ASSERT_TRUE(corrupted);
  module->SetFaults({});
  ASSERT_TRUE(client->SendPacket(0x00EB, {}));
  const auto clean = client->ReadReport(1000ms);
  ASSERT_TRUE(clean);
  // The two replies differ only in their tags and in the altered byte.
  int differences = 0;
  // Bytes 1 to 4 hold the packet tag (see the report built by hand in the USB test), which is new
  // on every send, so the count starts at byte 5.
  for (std::size_t i = 5; i < 65; ++i) differences += (*clean)[i] != (*corrupted)[i];
  const bool tagAltered = !std::equal(clean->begin() + 1, clean->begin() + 5, corrupted->begin() + 1);
  // This accepts a corruption that falls at byte 5 or later (exactly one mismatch) or one that
  // falls in the tag bytes (no mismatch from byte 5 on).
  EXPECT_TRUE(differences == 1 || (differences == 0 && tagAltered));
  EXPECT_EQ(module->GetCounters().corrupted, 1u);
}

TEST_F(FaultTest, LatencyAndPacingDelayReplies) {
  // With 80 ms of latency, the time from sending to the reply must be at least 80 ms.
  module->SetFaults({.latency = 80ms});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->Exchange(0x00EB));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);

  // A 256-byte read reply spans five reports, one per millisecond.
  module->SetFaults({.pacing = true});
  start = std::chrono::steady_clock::now();
  // The reply carries 1 status byte plus 256 data bytes; with a 4-byte head that is (257 + 4 + 59)
  // / 60 = 5 reports. Five reports have four 1 ms gaps between them, which gives the 4 ms lower
  // bound.
  ASSERT_TRUE(client->Exchange(0x0003, AddressCount(0, 256)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4ms);
}

TEST_F(FaultTest, UnplugClosesConnectionsAndReplugServesAgain) {
  // Unplugging closes open connections, removes the socket file and clears `IsPlugged`. After
  // `Plug`, a new client is needed because the old connection is closed.
  module->Unplug();
  EXPECT_TRUE(client->WaitClosed(1000ms));
  EXPECT_FALSE(std::filesystem::exists(Socket()));
  EXPECT_FALSE(module->IsPlugged());
  ASSERT_TRUE(module->Plug());
  RawClient again(Socket());
  ASSERT_TRUE(again.Connected());
  EXPECT_TRUE(again.Exchange(0x00EA));
}

// The second memory write fails as the fault's mode says; the first and the
// third, and the reads between them, are served as usual.
TEST_F(FaultTest, CommandFaultFailsOnlyTheNthRequestOfItsCommand) {
  using Mode = vsim::CommandFault::Mode;
  // One row per fault mode: the reply expected to the failing write, whether the write still
  // reached memory, and whether the module ends up unplugged.
  struct Case {
    Mode mode;
    std::optional<std::vector<std::uint8_t>> reply;  // to the failing write; none: no reply
    bool carriedOut;
    bool unplugged;
  };
  // Status mode replies with the configured status (2) and skips the write. Silent mode neither
  // replies nor writes. Unplug mode performs the write, sends no reply, and unplugs the module.
  const Case cases[] = {
      {Mode::Status, std::vector<std::uint8_t>{2}, false, false},
      {Mode::Silent, std::nullopt, false, false},
      {Mode::Unplug, std::nullopt, true, true},
  };
  // Builds a one-byte memory write: the address/count head for a count of 1, followed by the value
  // byte.
  const auto write = [](std::uint32_t address, std::uint8_t value) {
    std::vector<std::uint8_t> request = AddressCount(address, 1);
    request.push_back(value);
    return request;
  };
  // The module and its counters last for the whole loop, so the expected `failedCommands` value is
  // carried from case to case.
  std::uint64_t fired = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // An occurrence of 2 makes the second 0x0004 request after arming fail. Each case re-arms the
    // fault and again expects its second write to be the one that fails.
    module->FailCommand({.code = 0x0004, .occurrence = 2, .mode = c.mode, .status = 2});
    const auto first = client->Exchange(0x0004, write(0x3000, 1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, std::vector<std::uint8_t>{0});
    // A read (0x0003) between the writes must not advance the count for command 0x0004.
    EXPECT_TRUE(client->Exchange(0x0003, AddressCount(0x3000, 1)));  // another command does not count

    // The 300 ms wait limits how long the silent and unplug cases take when no reply comes.
    const auto failing = client->Exchange(0x0004, write(0x3001, 2), 300ms);
    EXPECT_EQ(failing ? std::optional(failing->data) : std::nullopt, c.reply);
    // Address 0x3001 holds 2 only when the failing write was carried out. It reads 0 otherwise,
    // because the end of each case zeroes 0x3000 to 0x3002.
    EXPECT_EQ(module->ReadData(0x3001, 1),
              std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.carriedOut ? 2 : 0)});
    // The pre-increment requires each case to add exactly one failed command.
    EXPECT_EQ(module->GetCounters().failedCommands, ++fired);
    // After an unplug, the old client is closed, so the module is replugged and the client
    // replaced before the third write.
    if (c.unplugged) {
      EXPECT_TRUE(client->WaitClosed(1000ms));
      EXPECT_FALSE(module->IsPlugged());
      ASSERT_TRUE(module->Plug());
      client = std::make_unique<RawClient>(Socket());
      ASSERT_TRUE(client->Connected());
    }
    // The third write succeeds, which shows that the fault fires only on its one occurrence.
    const auto third = client->Exchange(0x0004, write(0x3002, 3));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->data, std::vector<std::uint8_t>{0});
    // Zeroing the three bytes lets the next case's check on 0x3001 start from 0.
    ASSERT_TRUE(module->WriteData(0x3000, std::vector<std::uint8_t>(3, 0)));
  }

  // Disarmed faults never fire.
  module->FailCommand({.code = 0x00EA});
  module->ClearCommandFaults();
  EXPECT_TRUE(client->Exchange(0x00EA));
  // The counter stays at `fired`, so the cleared fault was never counted.
  EXPECT_EQ(module->GetCounters().failedCommands, fired);
}

TEST_F(FaultTest, EveryConnectionSeesEveryReply) {
  // The second connection must be open before the exchange so that it also receives the reply to
  // the first client's request.
  RawClient second(Socket());
  ASSERT_TRUE(second.Connected());
  ASSERT_TRUE(client->Exchange(0x00EB));
  const auto copy = second.ReadPacket();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->code, 0x00EB);
}

}  // namespace
