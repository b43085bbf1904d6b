// The driver interface without a module: what the bare interface answers,
// CAN identifiers, and device identities.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "device/drivers/af2.h"
#include "device/link/can.h"
#include "device/discovery/deviceid.h"
#include "device/drivers/do5.h"
#include "device/drivers/do5base.h"
#include "device/drivers/do5can.h"
#include "device/drivers/do5can2ndfuel.h"
#include "device/drivers/do5canignition.h"
#include "device/drivers/do5usb.h"
#include "device/drivers/dualaf2.h"

namespace {

// What each driver family can do is asked of the driver; an operation of a
// capability it lacks is refused without touching the link.
TEST(DriverInterface, CapabilitiesOfEachDriverFamily) {
  // Checks the driver interface with no module attached: which capabilities each driver family
  // reports, how CAN identifiers are composed, and how device identities are named, compared and
  // kept in lists. Drivers are built with a null link, so every result comes from the driver's own
  // checks rather than from bus traffic. The capability table is checked against all six
  // capabilities, so an extra capability fails as surely as a missing one.
  TZR5 bare;
  TZR5USB usb(nullptr);
  TZR5CAN can(nullptr, 0);
  TAF2 af2(nullptr, 0);
  using C = TCapability;
  const struct {
    const char* driver;
    const TZR5& it;
    std::vector<C> has;
  } cases[] = {
      {"bare interface", bare, {}},
      {"DO5 on USB", usb, {C::Records, C::MapMemory, C::Channels, C::ErrorLog, C::BootApplication}},
      {"DO5 on CAN", can, {C::Records, C::MapMemory, C::Channels, C::ErrorLog}},
      {"AF2", af2, {C::WidebandFrames}},
  };
  // Listing every capability makes each case check absence as well as presence.
  const C all[] = {C::Records, C::MapMemory, C::Channels, C::ErrorLog, C::BootApplication, C::WidebandFrames};
  for (const auto& c : cases) {
    for (C capability : all) {
      const bool expected = std::find(c.has.begin(), c.has.end(), capability) != c.has.end();
      EXPECT_EQ(c.it.Has(capability), expected) << c.driver << " capability " << static_cast<int>(capability);
    }
  }
  // WithCapability returns the same pointer when the driver has the capability and null when it
  // does not.
  EXPECT_EQ(WithCapability(&af2, C::Records), nullptr);
  EXPECT_EQ(WithCapability(&can, C::Records), &can);
  std::array<std::uint8_t, 52> tps{};
  // Operations outside a driver's capabilities give DriverUnsupported, even though af2 and can
  // have no link to fail on.
  EXPECT_EQ(af2.ReadBlock(blocks::BlockId::TPS, tps), DriverUnsupported);
  EXPECT_EQ(can.ReadLiveFrame(tps.data(), 10), DriverUnsupported);
}

// A driver without a link fails every transport operation instead of
// crashing (a CAN device whose gateway is unknown).
TEST(DriverInterface, CanDriverWithoutLinkFails) {
  TZR5CAN driver(nullptr, 1);
  std::array<std::uint8_t, 64> buffer{};
  // Supported operations fail with DriverNoLink, while the bootloader operations below still give
  // DriverUnsupported, so the capability check is decided before the missing link is.
  EXPECT_EQ(driver.ReadFirmwareInfo(buffer.data()), DriverNoLink);
  EXPECT_EQ(driver.ReadHardwareInfo(buffer.data()), DriverNoLink);
  EXPECT_EQ(driver.ReadMemory(0x6800, buffer.data(), 8), DriverNoLink);
  // The System block is 23 bytes, so the span is cut to that size to get past the size check and
  // reach the link check.
  EXPECT_EQ(driver.ReadBlock(blocks::BlockId::System, std::span(buffer).first<23>()), DriverNoLink);
  EXPECT_EQ(driver.EnterBootloader(), DriverUnsupported);
  EXPECT_EQ(driver.WriteFlash(0x28000, buffer.data(), true, 8), DriverUnsupported);
}

TEST(CanIdentifiers, MakeCanIdAndInitCanFrame) {
  struct Case {
    const char* driver;
    std::uint32_t id;
    std::uint32_t expected;
  };
  TZR5CAN do5(nullptr, 3);
  TZR5CAN2ndFuel sfm(nullptr, 3);
  TZR5CANIgnition ignition(nullptr, 15);
  TAF2 af2(nullptr, 2);
  TDualAF2 dual(nullptr, 4);
  // All expectations follow one layout: the class sits above bit 20, the node in bits 16 to 19 and
  // the command in the low 11 bits. For example, class 0x0C0, node 3 and command 0x102 give
  // 0x0C000000 + 0x00030000 + 0x102 = 0x0C030102. Command 0xF102 keeps only 0x102, and node 0x13
  // keeps only 3.
  const Case cases[] = {
      {"DO5 0x102 node 3", do5.MakeCanId(0x102), 0x0C030102},
      {"SFM 0x030 node 3", sfm.MakeCanId(0x030), 0x0C230030},
      {"Ignition 0x110 node 15", ignition.MakeCanId(0x110), 0x0C3F0110},
      {"command masked to 11 bits", do5.MakeCanId(0xF102), 0x0C030102},
      {"AF2 0x02B node 2", af2.MakeCanId(0x02B), 0x0D02002B},
      {"Dual AF2 0x03D node 4", dual.MakeCanId(0x03D), 0x0D24003D},
      {"node masked to 4 bits", MakeCanIdentifier(0x0C0, 0x13, 0x21), 0x0C030021},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.expected) << c.driver;

  TCANFrame frame;
  do5.InitCanFrame(frame, 0x102, 6);
  // InitCanFrame sets bit 30 on top of MakeCanId's value, so 0x0C030102 becomes 0x4C030102.
  EXPECT_EQ(frame.Id, 0x4C030102u);
  EXPECT_EQ(frame.Length, 6);
  // The subclasses' classes reach InitCanFrame through MakeCanId.
  sfm.InitCanFrame(frame, 0x031, 0);
  EXPECT_EQ(frame.Id, 0x4C230031u);
  dual.InitCanFrame(frame, 0x02F, 0);
  EXPECT_EQ(frame.Id, 0x4D24002Fu);
}

TEST(DeviceIdentity, KindTables) {
  EXPECT_EQ(KindNameOf(KindLFC), "LFC ");
  EXPECT_EQ(KindNameOf(KindDO5Bootloader), "DO5 Bootloader");
  EXPECT_EQ(KindNameOf(KindDeveDorarir), "Deve Dorarir");
  EXPECT_EQ(KindNameOf(0), "??? ");
  EXPECT_EQ(KindNameOf(11), "??? ");
  // Product ids and CAN classes that map to no kind give 0.
  EXPECT_EQ(KindOfProductId(0x0506), KindLFC);
  EXPECT_EQ(KindOfProductId(0x050F), KindDO5Tester);
  EXPECT_EQ(KindOfProductId(0x0501), 0);
  EXPECT_EQ(KindOfCanClass(0x0C3), KindDO5Ignition);
  EXPECT_EQ(KindOfCanClass(0x0F6), KindDeveDorarir);
  EXPECT_EQ(KindOfCanClass(0x0C1), 0);
}

TEST(DeviceIdentity, MatchesAndEquals) {
  auto gatewayA = std::make_shared<const TDeviceID>(KindDO5, TransportUSB, 0x0502);
  auto gatewayB = std::make_shared<const TDeviceID>(KindDO5SFM, TransportUSB, 0x0504);
  const TDeviceID usbDo5(KindDO5, TransportUSB, 0x0502);
  const TDeviceID canDo5Node2(KindDO5, TransportCAN, 2, gatewayA);
  const TDeviceID canDo5Node2ViaB(KindDO5, TransportCAN, 2, gatewayB);
  const TDeviceID canDo5Node3(KindDO5, TransportCAN, 3, gatewayA);
  const TDeviceID canDo5NoParent(KindDO5, TransportCAN, 2);
  const TDeviceID usbLfc(KindLFC, TransportUSB, 0x0506);
  // otherIdentity differs from usbDo5 only in byte 5 of Identity.
  TDeviceID otherIdentity = usbDo5;
  otherIdentity.Identity[5] = 1;

  struct Case {
    const char* what;
    const TDeviceID& a;
    const TDeviceID& b;
    bool matches;
    bool equals;
  };
  const Case cases[] = {
      {"a USB id matches its kind on CAN", usbDo5, canDo5Node2, true, false},
      {"CAN ids of one node match", canDo5Node2, canDo5Node2ViaB, true, false},
      {"CAN ids of two nodes differ", canDo5Node2, canDo5Node3, false, false},
      {"one parent missing", canDo5Node2, canDo5NoParent, true, false},
      {"other kind", usbDo5, usbLfc, false, false},
      {"other identity bytes", usbDo5, otherIdentity, false, false},
      {"copy shares the parent", canDo5Node2, TDeviceID(canDo5Node2), true, true},
  };
  // By the table, neither a different transport, a different gateway nor a missing parent prevents
  // a match, but a different node, kind or Identity byte does. Equals holds only for the copy.
  // Matches is checked both ways round to show it is symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Matches(c.b), c.matches) << c.what;
    EXPECT_EQ(c.b.Matches(c.a), c.matches) << c.what;
    EXPECT_EQ(c.a.Equals(c.b), c.equals) << c.what;
  }
}

TEST(DeviceIdentity, ListSortsByNameWithoutCaseAndFindsEqual) {
  TDeviceIDList list;
  list.Add(TDeviceID(KindLFC, TransportUSB, 0x0506));
  list.Add(TDeviceID(KindAF2, TransportCAN, 3));
  list.Add(TDeviceID(KindDO5, TransportUSB, 0x0502));
  list.Add(TDeviceID(KindDeveDorarir, TransportCAN, 1));
  // Sorting ignores case: "Deve Dorarir" comes before "DO5 " because 'e' precedes 'o', whereas a
  // byte comparison would put 'O' (0x4F) before 'e' (0x65).
  list.SortByName();
  std::vector<std::string> names;
  for (const TDeviceID& id : list.Snapshot()) names.push_back(id.KindName());
  EXPECT_EQ(names, (std::vector<std::string>{"AF2 ", "Deve Dorarir", "DO5 ", "LFC "}));

  // The copy holds its own entries, so clearing list afterwards leaves the copy's count at 4.
  TDeviceIDList copy(list);
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_NE(copy.FindEqual(TDeviceID(KindAF2, TransportCAN, 3)), nullptr);
  // The AF2 is listed only at node 3, so an id for node 4 is not found.
  EXPECT_EQ(copy.FindEqual(TDeviceID(KindAF2, TransportCAN, 4)), nullptr);
  list.Clear();
  EXPECT_EQ(copy.Count(), 4);
}

}  // namespace
