// The gateway's CAN bus seen through the tunnel packets: discovery, the
// wideband modules' own status frames and requests, and the CAN command
// set of an output module behind the gateway.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "rawclient.h"
#include "simbus.h"

namespace {

using simtest::RawClient;
using simtest::RawFrame;
using simtest::U16;
using simtest::U32;
using namespace std::chrono_literals;

// Flag bit for an extended identifier in a tunnel frame id.
constexpr std::uint32_t kExtended = 0x40000000;
// Bit in a reply id that these tests read as acknowledgement; a reply without it is a refusal.
constexpr std::uint32_t kAck = 0x1000;
// Keeps identifier bits 0 to 10 and 16 to 28, so the ack bit 0x1000 and the 0x40000000 flag do not
// affect matching.
constexpr std::uint32_t kReplyMask = 0x1FFF07FF;  // ignores the flag bits

// Class in bits 20 and up, node in bits 16 to 19, command in the low bits: Id(0x0C0, 3, 0x106) =
// 0x0C030106.
std::uint32_t Id(std::uint32_t cls, std::uint32_t node, std::uint32_t command) {
  return cls << 20 | node << 16 | command;
}

class GatewayTest : public ::testing::Test {
 protected:
  // The gateway "gw" is a Do5 with three CAN nodes: Af2 on node 1, DualAf2 on 2 and Do5 on 3. An
  // ASSERT failing in SetUp ends the test before its body runs.
  void SetUp() override {
    bus = vsim::SimBus::CreateTemporary();
    vsim::ModuleConfig config;
    config.name = "gw";
    config.kind = vsim::kKindDo5;
    config.canNodes = {{vsim::kKindAf2, 1}, {vsim::kKindDualAf2, 2}, {vsim::kKindDo5, 3}};
    gateway = &bus->AddModule(config);
    client = std::make_unique<RawClient>(bus->Folder() + "/gw.sock");
    ASSERT_TRUE(client->Connected());
    ASSERT_EQ(client->GetHello().productId, 0x0502);
  }

  // One request frame to the output module on node 3 and its replies.
  std::vector<RawFrame> Ask(std::uint32_t command, std::vector<std::uint8_t> data, std::size_t replies) {
    // Replies are matched with kReplyMask, so acknowledged and refused replies with the same
    // class, node and command both count.
    EXPECT_TRUE(client->SendFrames({{kExtended | Id(0x0C0, 3, command), std::move(data)}}));
    return client->ReadFrames(replies, kReplyMask, Id(0x0C0, 3, command));
  }

  std::unique_ptr<vsim::SimBus> bus;
  vsim::SimModule* gateway = nullptr;
  std::unique_ptr<RawClient> client;
};

TEST_F(GatewayTest, DiscoveryAnswersWithClassAndNode) {
  // Discovery is an extended frame with id 0 and no data.
  ASSERT_TRUE(client->SendFrames({{kExtended, {}}}));
  // Each answer's class is taken from bits 20 to 28 and its node from bits 16 to 19.
  const auto frames = client->ReadFrames(3, 0x1FF, 0);  // low 9 bits zero
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (const RawFrame& f : frames) seen.insert({(f.id >> 20) & 0x1FF, (f.id >> 16) & 0xF});
  EXPECT_EQ(seen, (std::set<std::pair<std::uint32_t, std::uint32_t>>{{0x0C0, 3}, {0x0D0, 1}, {0x0D2, 2}}));

  // With node 2 silenced, only two answers arrive within 300 ms.
  gateway->SetCanNodeSilent(2, true);
  ASSERT_TRUE(client->SendFrames({{kExtended, {}}}));
  const auto quieter = client->ReadFrames(3, 0x1FF, 0, 300ms);
  EXPECT_EQ(quieter.size(), 2u);
}

TEST_F(GatewayTest, WidebandModulesSendStatusFramesByThemselves) {
  gateway->HoldEngine(3000, 50.0);
  const auto af2 = client->ReadFrames(2, kReplyMask, Id(0x0D0, 1, 0x02B), 1000ms);
  // Check: a period of 3750 gives 187500 / 3750 * 60 = 3000 RPM.
  ASSERT_EQ(af2.size(), 2u);
  ASSERT_EQ(af2[0].data.size(), 8u);
  // RPM period for two cylinders: 2 / 2 * 187500 / x * 60 = 3000 RPM.
  EXPECT_EQ(U16(af2[0].data, 4), 3750);
  EXPECT_EQ(U16(af2[0].data, 0), 925);  // lambda 0.925
  const auto dual = client->ReadFrames(1, kReplyMask, Id(0x0D2, 2, 0x02B), 1000ms);
  ASSERT_EQ(dual.size(), 1u);
  EXPECT_EQ(dual[0].data.size(), 8u);

  // Only the second of the two frames read afterwards is compared with the pinned bytes.
  gateway->SetCanStatusFrame(1, std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
  const auto pinned = client->ReadFrames(2, kReplyMask, Id(0x0D0, 1, 0x02B), 1000ms);
  ASSERT_EQ(pinned.size(), 2u);
  EXPECT_EQ(pinned[1].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(GatewayTest, WidebandRecordsAndCalibration) {
  ASSERT_TRUE(client->SendFrames({{kExtended | Id(0x0D0, 1, 0x02F), {}},
                                  {kExtended | Id(0x0D0, 1, 0x03D), {}},
                                  {kExtended | Id(0x0D0, 1, 0x03E), {}}}));
  // The replies share tunnel packets with the module's status frames.
  std::map<std::uint32_t, RawFrame> byCommand;
  // Mask 0x1FFF0000 with node 1's class matches every command from that node, status frames
  // included. Frames are keyed by their low 11 bits, so a later frame with the same command
  // replaces an earlier one.
  for (RawFrame& f : client->ReadFrames(8, 0x1FFF0000, Id(0x0D0, 1, 0), 300ms)) byCommand[f.id & 0x7FF] = f;
  ASSERT_EQ(byCommand.count(0x02F), 1u);
  EXPECT_EQ(byCommand[0x02F].data.size(), 8u);
  EXPECT_EQ(byCommand[0x02F].data.at(6), 2);  // two engine pulses per two revolutions
  EXPECT_NE(byCommand[0x02F].id & kAck, 0u);
  ASSERT_EQ(byCommand[0x03D].data.size(), 4u);
  ASSERT_EQ(byCommand[0x03E].data.size(), 4u);
  // Compares the first 16-bit value of the 0x03D reply with that of 0x03E.
  EXPECT_LT(U16(byCommand[0x03D].data, 0), U16(byCommand[0x03E].data, 0));
}

TEST_F(GatewayTest, OutputModuleIdentityAndErrorLogInPieces) {
  std::vector<std::uint8_t> hardware(32);
  // Commands 0x110 to 0x113 each return 8 bytes, joined into a 32-byte identity block.
  for (std::uint32_t k = 0; k < 4; ++k) {
    const auto reply = Ask(0x110 + k, {}, 1);
    ASSERT_EQ(reply.size(), 1u);
    ASSERT_EQ(reply[0].data.size(), 8u);
    std::copy(reply[0].data.begin(), reply[0].data.end(), hardware.begin() + 8 * k);
  }
  EXPECT_EQ(U32(hardware, 0), 5u);
  EXPECT_EQ(U32(hardware, 20), 0x5000u);

  // Command 0x115 answers with a 4-byte count of log entries, here 2.
  const auto count = Ask(0x115, {}, 1);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(count[0].data.size(), 4u);
  EXPECT_EQ(U32(count[0].data, 0), 2u);
  const auto entry = Ask(0x116, {}, 1);
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(U32(entry[0].data, 0), 0x40000C1Eu);
  EXPECT_NE(entry[0].id & kAck, 0u);

  const auto firmware = Ask(0x030, {}, 1);
  ASSERT_EQ(firmware.size(), 1u);
  EXPECT_EQ(firmware[0].data.size(), 8u);
  // "Reload" is acknowledged only right after "prepare reload".
  EXPECT_EQ(Ask(0x034, {}, 1).at(0).id & kAck, 0u);
  EXPECT_NE(Ask(0x033, {}, 1).at(0).id & kAck, 0u);
  EXPECT_NE(Ask(0x034, {}, 1).at(0).id & kAck, 0u);

  // Even an unknown command gets a reply, but without the ack bit.
  const auto unknown = Ask(0x0F0, {}, 1);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].id & kAck, 0u);
}

TEST_F(GatewayTest, OutputModuleMemoryOverCan) {
  // Read 20 bytes of the boot block: three frames of 8, 8 and 4 bytes.
  const auto read = Ask(0x103, {0x00, 0x50, 0, 0, 20, 0}, 3);
  // The request is address 0x5000 (bytes 00 50 00 00, little-endian) and count 20, answered as 8 +
  // 8 + 4 bytes.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].data.size(), 8u);
  EXPECT_EQ(read[2].data.size(), 4u);
  for (const RawFrame& f : read) EXPECT_NE(f.id & kAck, 0u);
  // Bytes 4 to 7 of the first frame hold 0x6000.
  EXPECT_EQ(U32(read[0].data, 4), 0x6000u);

  // Set the write address, then write 11 bytes in two frames; each reply
  // echoes the address just past its frame's bytes.
  const auto set = Ask(0x104, {0x00, 0x30, 0, 0}, 1);
  // Bytes 00 30 00 00 set the write address 0x3000, which the reply echoes.
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(U32(set[0].data, 0), 0x3000u);
  // The first frame's 8 bytes move the address from 0x3000 to 0x3008, and the next 3 bytes move it
  // to 0x300B.
  ASSERT_TRUE(client->SendFrames({{kExtended | Id(0x0C0, 3, 0x106), {1, 2, 3, 4, 5, 6, 7, 8}},
                                  {kExtended | Id(0x0C0, 3, 0x106), {9, 10, 11}}}));
  const auto acks = client->ReadFrames(2, kReplyMask, Id(0x0C0, 3, 0x106));
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(U32(acks[0].data, 0), 0x3008u);
  EXPECT_EQ(U32(acks[1].data, 0), 0x300Bu);
  // Reads node 3's memory directly, without going through the bus.
  EXPECT_EQ(gateway->CanNodeMemory(3)->ReadData(0x3008, 3), (std::vector<std::uint8_t>{9, 10, 11}));

  // A 32-byte request at address 0xFFF0 is refused.
  const auto bad = Ask(0x102, {0xF0, 0xFF, 0, 0, 32, 0}, 1);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].id & kAck, 0u);
  // Node 1 exposes no memory, so CanNodeMemory returns null.
  EXPECT_EQ(gateway->CanNodeMemory(1), nullptr);
}

// A fault on a CAN command fails only that command of that node: refused
// (a reply without acknowledge), unanswered, or carried out with the
// gateway leaving the bus.
TEST_F(GatewayTest, CommandFaultsOnTheCanBus) {
  using Mode = vsim::CommandFault::Mode;
  vsim::MemoryAccess& memory = *gateway->CanNodeMemory(3);
  // Sets the write address to 0x3000 before any fault is installed.
  ASSERT_EQ(Ask(0x104, {0x00, 0x30, 0, 0}, 1).size(), 1u);

  gateway->FailCommand({.code = 0x106, .occurrence = 2, .canNode = 3});
  gateway->FailCommand({.code = 0x106, .occurrence = 1, .mode = Mode::Silent, .canNode = 4});  // nobody there
  // The first write stores 1 at 0x3000. The second, refused, writes nothing, so 0x3001 still reads
  // 0.
  ASSERT_EQ(Ask(0x106, {1}, 1).size(), 1u);
  const auto refused = Ask(0x106, {2}, 1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].id & kAck, 0u);
  EXPECT_EQ(memory.ReadData(0x3000, 2), (std::vector<std::uint8_t>{1, 0}));

  // In silent mode no reply comes within 300 ms and nothing is stored at 0x3001.
  gateway->FailCommand({.code = 0x106, .mode = Mode::Silent, .canNode = 3});
  EXPECT_TRUE(client->SendFrames({{kExtended | Id(0x0C0, 3, 0x106), {3}}}));
  EXPECT_TRUE(client->ReadFrames(1, kReplyMask, Id(0x0C0, 3, 0x106), 300ms).empty());
  EXPECT_EQ(memory.ReadData(0x3001, 1), std::vector<std::uint8_t>{0});

  // In unplug mode the write is still done, storing 4 at 0x3001, but the gateway leaves the bus
  // and the tunnel connection closes.
  gateway->FailCommand({.code = 0x106, .mode = Mode::Unplug, .canNode = 3});
  EXPECT_TRUE(client->SendFrames({{kExtended | Id(0x0C0, 3, 0x106), {4}}}));
  EXPECT_TRUE(client->WaitClosed(1000ms));
  EXPECT_EQ(memory.ReadData(0x3001, 1), std::vector<std::uint8_t>{4});
  EXPECT_FALSE(gateway->IsPlugged());
  // Three faults fired (refused, silent, unplug); the one for node 4 never did.
  EXPECT_EQ(gateway->GetCounters().failedCommands, 3u);
}

TEST_F(GatewayTest, OutputModuleChannelsOneFramePerId) {
  // Each data byte of a 0x021 request is a channel id. The 8 + 2 ids give 10 replies, each
  // starting with its id followed by the value.
  gateway->HoldEngine(2500, 10.0);
  ASSERT_TRUE(client->SendFrames({{kExtended | Id(0x0C0, 3, 0x021), {28, 197, 33, 195, 1, 2, 3, 4}},
                                  {kExtended | Id(0x0C0, 3, 0x021), {122, 143}}}));
  const auto frames = client->ReadFrames(10, kReplyMask, Id(0x0C0, 3, 0x021));
  ASSERT_EQ(frames.size(), 10u);
  std::map<std::uint8_t, std::vector<std::uint8_t>> byId;
  for (const RawFrame& f : frames) byId[f.data.at(0)] = {f.data.begin() + 1, f.data.end()};
  // Channel 28 reads 2500, matching the engine speed passed to HoldEngine.
  EXPECT_EQ(U16(byId[28], 0), 2500);
  EXPECT_EQ(byId[33].size(), 4u);
  EXPECT_EQ(byId[195].size(), 1u);
  EXPECT_EQ(byId[122].size(), 1u);  // a DO5 channel (S8)
  EXPECT_EQ(byId[143].size(), 4u);
}

}  // namespace
