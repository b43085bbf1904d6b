// Map receives over a USB link that loses or garbles the module's replies,
// with the simulator's transport faults: a receive either reports its
// failure or gives the module's whole map, and never reports a map with
// parts missing as received.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "common/bytes.h"
#include "map/transfer/zrmapmanager.h"
#include "simmodulefixture.h"

namespace {

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The parts of `expected` that `received` lacks: what a read that was lost
// but taken for the module's refusal leaves out. Values are not compared:
// the link has no check that would catch a byte altered on its way.
std::string MissingParts(const TZRDeviceMap& received, const TZRDeviceMap& expected) {
  std::ostringstream missing;
  if (AllZero(received.Wideband.Bytes) && !AllZero(expected.Wideband.Bytes)) missing << "wideband record; ";
  if (received.Headers.Count() < expected.Headers.Count()) missing << "headers; ";
  for (int i = 0; i < std::min(received.Headers.Count(), expected.Headers.Count()); ++i) {
    const TZRHeader& got = *received.Headers.Items(i);
    const TZRHeader& want = *expected.Headers.Items(i);
    // A header record altered on the link names other addresses, which the
    // module may rightly refuse, and a table shared with such a header takes
    // its altered shape.
    if (got.Record != want.Record) continue;
    if ((got.ColumnAxis == nullptr && want.ColumnAxis != nullptr) ||
        (got.RowAxis == nullptr && want.RowAxis != nullptr))
      missing << "axis of header " << i << "; ";
    if (got.Table == nullptr && want.Table != nullptr) missing << "table of header " << i << "; ";
    if (got.Table != nullptr && want.Table != nullptr && got.Table->Size() == want.Table->Size() &&
        AllZero(got.Table->Data()) && !AllZero(want.Table->Data()))
      missing << "values of header " << i << "; ";
  }
  for (int i = 0; i < expected.Positions.Count(); ++i) {
    const TZRPosition& want = *expected.Positions.Items(i);
    const TZRPosition* got = received.Positions.Find(want.Number);
    if (got == nullptr) {
      missing << "position " << want.Number << "; ";
      continue;
    }
    if (got->Notes.empty() && !want.Notes.empty()) missing << "notes of position " << want.Number << "; ";
    if (got->SfmMode == 0 && want.SfmMode != 0) missing << "SFM mode of position " << want.Number << "; ";
  }
  return missing.str();
}

class MapReceiveFaults : public SimModuleTest {
 protected:
  MapReceiveFaults() {
    vsim::ModuleConfig config;
    config.name = "do5";
    config.kind = vsim::kKindDo5;
    do5_ = &bus_->AddModule(config);
    Scan();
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
    // Without altered bytes a map received equals the module's.
    bool exact;
  };
  // Among the seeds: lost replies to the wideband read (LFC and DO5, seed
  // 7), to the network read of the SFM mask (DO5, seed 8), and replies to
  // the wideband read garbled into failures (seeds 23, 25, 33 and 45).
  const Case cases[] = {
      {"LFC, 2% of reports dropped", false, {.dropRate = 0.02}, 8, true},
      {"DO5, 2% of reports dropped", true, {.dropRate = 0.02}, 8, true},
      {"LFC, 6% of reports garbled (wrong lengths, altered bytes)", false, {.corruptRate = 0.06}, 45, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    vsim::SimModule& module = c.primary ? *do5_ : *module_;
    const TDeviceID& id = c.primary ? do5Id_ : lfc_;
    const auto deviceMap = [&](const TZRMap& map) { return c.primary ? map.PrimaryMap() : map.TunerMap(); };
    TZRMap expected;
    ASSERT_EQ(maps_.ReceiveMap(expected, *manager_, id), 0);
    ASSERT_FALSE(AllZero(deviceMap(expected)->Wideband.Bytes));
    int received = 0;
    for (std::uint32_t seed = 1; seed <= c.seeds; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      vsim::Faults faults = c.faults;
      faults.seed = seed;
      module.SetFaults(faults);
      TZRMap map;
      const int status = maps_.ReceiveMap(map, *manager_, id);
      module.SetFaults({});
      if (status != 0) continue;
      ++received;
      EXPECT_EQ(MissingParts(*deviceMap(map), *deviceMap(expected)), "");
      if (c.exact) {
        EXPECT_EQ(Describe(*deviceMap(map)), Describe(*deviceMap(expected)));
        EXPECT_EQ(deviceMap(map)->Wideband.Bytes, deviceMap(expected)->Wideband.Bytes);
      }
    }
    EXPECT_GT(received, 0) << "the fault left no receive whole";
  }
}

// What the module itself refuses stays out of the map as designed, also now
// that a failed read is asked twice: a header naming a table beyond the
// module's memory leaves that header without a table, and the receive goes on.
TEST_F(MapReceiveFaults, ATableTheModuleRefusesIsLeftOut) {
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
  ASSERT_EQ(maps_.ReceiveMap(map, *manager_, lfc_), 0);
  const TZRDeviceMap& tuner = *map.TunerMap();
  ASSERT_EQ(tuner.Headers.Count(), 4);
  EXPECT_EQ(tuner.Headers.Items(0)->Table, nullptr);
  for (int i = 1; i < 4; ++i) EXPECT_NE(tuner.Headers.Items(i)->Table, nullptr) << "header " << i;
  EXPECT_FALSE(AllZero(tuner.Wideband.Bytes));
  EXPECT_EQ(tuner.Positions.Find(1)->Notes, "Base map");
}

}  // namespace
