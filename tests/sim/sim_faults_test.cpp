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

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = vsim::SimBus::CreateTemporary();
    module = &bus->AddModule({});
    client = std::make_unique<RawClient>(Socket());
    ASSERT_TRUE(client->Connected());
  }
  std::string Socket() const { return bus->Folder() + "/lfc.sock"; }

  std::unique_ptr<vsim::SimBus> bus;
  vsim::SimModule* module = nullptr;
  std::unique_ptr<RawClient> client;
};

TEST_F(FaultTest, SilentModuleTakesRequestsButNeverAnswers) {
  module->SetFaults({.silent = true});
  EXPECT_FALSE(client->Exchange(0x00EA, {}, 200ms));
  EXPECT_EQ(module->GetCounters().packetsIn, 1u);
  module->SetFaults({});
  EXPECT_TRUE(client->Exchange(0x00EA));
}

TEST_F(FaultTest, DroppedAndCorruptedReports) {
  module->SetFaults({.dropRate = 1.0});
  EXPECT_FALSE(client->Exchange(0x00EB, {}, 200ms));
  EXPECT_EQ(module->GetCounters().dropped, 1u);

  module->SetFaults({.corruptRate = 1.0, .seed = 7});
  const auto report = client->ReadReport(0ms);  // nothing left over
  EXPECT_FALSE(report);
  ASSERT_TRUE(client->SendPacket(0x00EB, {}));
  const auto corrupted = client->ReadReport(1000ms);
  ASSERT_TRUE(corrupted);
  module->SetFaults({});
  ASSERT_TRUE(client->SendPacket(0x00EB, {}));
  const auto clean = client->ReadReport(1000ms);
  ASSERT_TRUE(clean);
  // The two replies differ only in their tags and in the altered byte.
  int differences = 0;
  for (std::size_t i = 5; i < 65; ++i) differences += (*clean)[i] != (*corrupted)[i];
  const bool tagAltered = !std::equal(clean->begin() + 1, clean->begin() + 5, corrupted->begin() + 1);
  EXPECT_TRUE(differences == 1 || (differences == 0 && tagAltered));
  EXPECT_EQ(module->GetCounters().corrupted, 1u);
}

TEST_F(FaultTest, LatencyAndPacingDelayReplies) {
  module->SetFaults({.latency = 80ms});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->Exchange(0x00EB));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);

  // A 256-byte read reply spans five reports, one per millisecond.
  module->SetFaults({.pacing = true});
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->Exchange(0x0003, AddressCount(0, 256)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4ms);
}

TEST_F(FaultTest, RefusedWritesChangeNothingUntilAllowedAgain) {
  std::vector<std::uint8_t> request = AddressCount(0x100, 2);
  request.insert(request.end(), {0xAB, 0xCD});
  const std::vector<std::uint8_t> before = module->ReadData(0x100, 2);
  module->SetFaults({.refuseWrites = true});
  const auto refused = client->Exchange(0x0004, request);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->data, std::vector<std::uint8_t>{4});  // wrong state
  EXPECT_EQ(module->ReadData(0x100, 2), before);

  module->SetFaults({});
  const auto written = client->Exchange(0x0004, request);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->data, std::vector<std::uint8_t>{0});
  EXPECT_EQ(module->ReadData(0x100, 2), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

TEST_F(FaultTest, RefusedReadsAtOneAddressOnly) {
  module->SetFaults({.refuseReadsAt = 0x6110});
  const auto refused = client->Exchange(0x0006, AddressCount(0x6110, 16));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->data, std::vector<std::uint8_t>{2});  // bad address
  const auto served = client->Exchange(0x0006, AddressCount(0x6100, 16));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->data.size(), 17u);
}

TEST_F(FaultTest, UnplugClosesConnectionsAndReplugServesAgain) {
  module->Unplug();
  EXPECT_TRUE(client->WaitClosed(1000ms));
  EXPECT_FALSE(std::filesystem::exists(Socket()));
  EXPECT_FALSE(module->IsPlugged());
  ASSERT_TRUE(module->Plug());
  RawClient again(Socket());
  ASSERT_TRUE(again.Connected());
  EXPECT_TRUE(again.Exchange(0x00EA));
}

TEST_F(FaultTest, EveryConnectionSeesEveryReply) {
  RawClient second(Socket());
  ASSERT_TRUE(second.Connected());
  ASSERT_TRUE(client->Exchange(0x00EB));
  const auto copy = second.ReadPacket();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->code, 0x00EB);
}

}  // namespace
