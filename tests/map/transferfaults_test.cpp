// Map receives over a USB link that loses or garbles the module's replies,
// with the simulator's transport faults: a receive either reports its
// failure or gives the module's whole map exactly, never a map with parts
// missing or bytes altered.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "device/drivers/do5.h"
#include "map/transfer/zrmapmanager.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "simmodulefixture.h"

namespace {

class MapReceiveFaults : public SimModuleTest {
 protected:
  MapReceiveFaults() {
    vsim::ModuleConfig config;
    config.name = "do5";
    config.kind = vsim::kKindDo5;
    do5_ = &bus_->AddModule(config);
    Scan();
  }

  // Everything a receive gives of the device map, as text: what Describe
  // shows, the wideband record and each position's SFM mode.
  static std::string Whole(const TZRDeviceMap& deviceMap) {
    std::ostringstream out;
    out << Describe(deviceMap) << "wideband";
    for (std::uint8_t b : deviceMap.Wideband.Bytes) out << ' ' << int(b);
    for (int i = 0; i < deviceMap.Positions.Count(); ++i)
      out << "\nsfm " << int(deviceMap.Positions.Items(i)->SfmMode);
    return out.str();
  }

  const TDeviceID do5Id_{KindDO5, TransportUSB, 0x0502};
  vsim::SimModule* do5_ = nullptr;
  TZRMapManager maps_;
};

TEST_F(MapReceiveFaults, ALossyLinkGivesTheWholeMapOrAFailure) {
  struct Case {
    const char* fault;
    bool primary;  // the DO5 (with its SFM mask) instead of the LFC
    vsim::Faults faults;
    std::uint32_t seeds;  // receives, each with its own seed of the fault draws
  };
  // Among the seeds: lost replies to the wideband read (LFC and DO5, seed
  // 7), to the network read of the SFM mask (DO5, seed 8), and replies
  // garbled into failures or into other bytes.
  const Case cases[] = {
      {"LFC, 2% of reports dropped", false, {.dropRate = 0.02}, 8},
      {"DO5, 2% of reports dropped", true, {.dropRate = 0.02}, 8},
      {"LFC, 6% of reports garbled (wrong lengths, altered bytes)", false, {.corruptRate = 0.06}, 30},
      {"DO5, 6% of reports garbled (wrong lengths, altered bytes)", true, {.corruptRate = 0.06}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    vsim::SimModule& module = c.primary ? *do5_ : *module_;
    const TDeviceID& id = c.primary ? do5Id_ : lfc_;
    const auto deviceMap = [&](const TZRMap& map) { return c.primary ? map.PrimaryMap() : map.TunerMap(); };
    auto* driver = manager_->DriverOf(id);
    ASSERT_NE(driver, nullptr);
    const auto faultsFired = [&] {
      const vsim::Counters counters = module.GetCounters();
      return counters.dropped + counters.corrupted;
    };
    TZRMap expected;
    ASSERT_EQ(maps_.ReceiveMap(expected, *manager_, id), 0);
    const std::string whole = Whole(*deviceMap(expected));
    std::uint32_t received = 0;
    std::uint32_t receivedThroughFaults = 0;  // whole although faults hit them
    const std::uint64_t faultsBefore = faultsFired();
    const std::uint64_t retriesBefore = driver->Retries();
    for (std::uint32_t seed = 1; seed <= c.seeds; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      vsim::Faults faults = c.faults;
      faults.seed = seed;
      const std::uint64_t faultsAtStart = faultsFired();
      module.SetFaults(faults);
      TZRMap map;
      std::string detail;
      const int status = maps_.ReceiveMap(map, *manager_, id, &detail);
      module.SetFaults({});
      if (status != 0) {
        EXPECT_NE(status, MapTransferDamaged) << "the link, not the module, failed it: " << detail;
        continue;
      }
      ++received;
      receivedThroughFaults += faultsFired() > faultsAtStart ? 1 : 0;
      EXPECT_EQ(Whole(*deviceMap(map)), whole);
    }
    EXPECT_GE(received, c.seeds / 2) << "the retries and repeated reads leave most receives whole";
    EXPECT_GE(receivedThroughFaults, 1u) << "no whole receive had a fault to overcome";
    EXPECT_GE(faultsFired() - faultsBefore, c.seeds) << "faults fired";
    if (c.faults.dropRate > 0) {
      EXPECT_GT(driver->Retries() - retriesBefore, 0u) << "lost replies are asked again";
    }
  }
}

// A module whose replies to one block change with every read: five reads
// of the model record, none like another, give no map rather than one of
// the five.
TEST_F(MapReceiveFaults, ReadsThatNeverAgreeLeaveTheReceiveUnverified) {
  constexpr std::uint16_t kReadFlash = 0x0006;  // the model record is the receive's first flash read
  for (std::uint32_t read = 1; read <= TZRMapTransferDevice::MaxReads; ++read)
    module_->FailCommand({.code = kReadFlash, .occurrence = read, .mode = vsim::CommandFault::Mode::Altered});
  TZRMap map;
  std::string detail;
  EXPECT_EQ(maps_.ReceiveMap(map, *manager_, lfc_, &detail), MapTransferUnverified);
  EXPECT_EQ(detail, "the model record");
  EXPECT_EQ(module_->GetCounters().failedCommands, std::uint64_t{TZRMapTransferDevice::MaxReads});

  // One read fewer that differs: the last two agree.
  for (std::uint32_t read = 1; read < TZRMapTransferDevice::MaxReads - 1; ++read)
    module_->FailCommand({.code = kReadFlash, .occurrence = read, .mode = vsim::CommandFault::Mode::Altered});
  EXPECT_EQ(maps_.ReceiveMap(map, *manager_, lfc_, &detail), 0) << detail;
}

// A header naming a table beyond the module's memory (the module refuses
// the address) is what an interrupted send leaves: the receive names the
// map damaged instead of handing on a map with a table missing.
TEST_F(MapReceiveFaults, ATableTheModuleRefusesMarksTheMapDamaged) {
  const auto word = [&](std::uint32_t address) {
    std::uint32_t value = 0;
    EXPECT_TRUE(bytes::Get(std::span<const std::uint8_t>(module_->ReadData(address, 4)), 0, value));
    return value;
  };
  const std::uint32_t headers = word(0x6000 + 4) & 0x7FFFFFFF;
  bytes::Writer beyondMemory;
  beyondMemory.Write(std::uint32_t{0x80020000});
  ASSERT_TRUE(module_->WriteData(headers + 12, beyondMemory.Data()));

  TZRMap map;
  std::string detail;
  ASSERT_EQ(maps_.ReceiveMap(map, *manager_, lfc_, &detail), MapTransferDamaged);
  EXPECT_EQ(detail, "header 1 names a table the module does not hold");
  EXPECT_EQ(map.TunerMap()->Headers.Count(), 4) << "the map keeps what was read";
}

// Over CAN the module moves its write address on with every frame it
// takes, also past one it lost: a write whose answer was lost is sent
// again as the map transfer does it, from its own address, and leaves the
// bytes where they belong.
TEST_F(SimModuleTest, ACanWriteWithoutAnswerIsSentAgainFromItsAddress) {
  constexpr std::uint8_t kNode = 2;
  constexpr std::uint16_t kWriteData = 0x106;
  vsim::ModuleConfig config;
  config.name = "gateway";
  config.kind = vsim::kKindDo5;
  config.canNodes = {{vsim::kKindDo5, kNode}};
  vsim::SimModule& gateway = bus_->AddModule(config);
  std::optional<TDeviceID> node;
  for (int scan = 0; scan < 10 && !node; ++scan) {
    Scan();
    for (const TDeviceID& id : manager_->ConnectedIds().Snapshot()) {
      if (id.IsCAN()) node = id;
    }
  }
  ASSERT_TRUE(node) << "the module behind the gateway was not found";
  auto* driver = manager_->DriverOf(*node);
  ASSERT_NE(driver, nullptr);

  std::vector<std::uint8_t> bytes(600);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  gateway.FailCommand(
      {.code = kWriteData, .occurrence = 2, .mode = vsim::CommandFault::Mode::Silent, .canNode = kNode});
  const std::uint64_t retries = driver->Retries();
  EXPECT_EQ(driver->Retried(
                [&] { return driver->WriteMemory(0x3000, bytes.data(), static_cast<int>(bytes.size())); }),
            0);
  EXPECT_EQ(driver->Retries() - retries, 1u);
  EXPECT_EQ(gateway.CanNodeMemory(kNode)->ReadData(0x3000, bytes.size()), bytes);
}

}  // namespace
