// Device filters against the simulated LFC (serial "LFC000123", model
// "LFC-2C", map type 2), through its driver.
#include "update/apply/zrfilefiltercompare.h"

#include <gtest/gtest.h>

#include "updatesimfixture.h"

namespace {

using FilterCompareTest = UpdateSimTest;

// Each case builds a filter and asks whether it matches the simulated LFC; entries inside one list
// are alternatives, as {5, 2} shows, and the last case has every test passing together.
TEST_F(FilterCompareTest, MatchesTheConnectedModule) {
  struct Case {
    std::uint8_t kindTest;
    std::uint32_t mask;
    std::vector<std::string> serials, models;
    std::vector<std::int32_t> mapTypes;
    bool matches;
  };
  const Case cases[] = {
      {0, 0, {}, {}, {}, true},
      {1, 0x08, {}, {}, {}, true},
      {1, 0x01, {}, {}, {}, false},
      {0, 0, {"lfc000123"}, {}, {}, true},
      {0, 0, {"LFC000124", "LFC00012"}, {}, {}, false},
      {0, 0, {}, {"lfc-2c"}, {}, true},
      {0, 0, {}, {"LFC-4C"}, {}, false},
      {0, 0, {}, {}, {5, 2}, true},
      {0, 0, {}, {}, {5}, false},
      {1, 0x08, {"LFC000123"}, {"LFC-2C"}, {2}, true},
  };
  for (const Case& c : cases) {
    TZRFileFilter filter;
    filter.KindTest = c.kindTest;
    filter.SetKindMask(c.mask);
    filter.SerialNumbers = c.serials;
    filter.ModelNumbers = c.models;
    filter.MapTypes = c.mapTypes;
    // The message gives the case's index, found from its address in the array.
    EXPECT_EQ(TZRFileFilterCompare::Matches(*manager_, filter, lfc_), c.matches) << "case " << (&c - cases);
  }
}

// An empty filter still fails on the LFI and the DO5 bootloader, and a serial filter fails once
// the module goes silent, so a module that cannot be read is refused rather than let through.
TEST_F(FilterCompareTest, ModulesThatCannotBeCheckedNeverMatch) {
  const TZRFileFilter any;
  EXPECT_FALSE(TZRFileFilterCompare::Matches(*manager_, any, TDeviceID{KindLFI, TransportUSB, 0x0507}));
  EXPECT_FALSE(
      TZRFileFilterCompare::Matches(*manager_, any, TDeviceID{KindDO5Bootloader, TransportUSB, 0x0503}));
  TZRFileFilter serial;
  serial.SerialNumbers = {"LFC000123"};
  module_->SetFaults({.silent = true});
  EXPECT_FALSE(TZRFileFilterCompare::Matches(*manager_, serial, lfc_));
}

}  // namespace
