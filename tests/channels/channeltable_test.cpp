// Channel tables of the four channel-device kinds and their conversions,
// on devices without a device manager (no module: nothing is polled, and
// the configuration records stay zero).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "channels/devices/channeldeviceaf2.h"
#include "channels/devices/channeldevicedo5.h"
#include "channels/devices/channeldevicedualaf2.h"
#include "channels/devices/channeldevicelfc.h"
#include "channels/model/flagchannel.h"

namespace {

// One expected table row: the channel id to look up, and the name, kind and decimals that channel
// must carry.
struct Row {
  std::uint32_t id;
  const char* name;
  std::uint8_t kind;
  std::int32_t decimals;
};

// Each row is looked up by id. A missing id hits the ASSERT, which returns only from this helper,
// so the later rows go unchecked while the test goes on.
void ExpectRows(TChannelDevice& device, std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    const TRawChannel* channel = device.Channels.FindById(row.id);
    ASSERT_NE(channel, nullptr) << row.id;
    EXPECT_EQ(channel->Name, row.name) << row.id;
    EXPECT_EQ(channel->Kind, row.kind) << row.name;
    EXPECT_EQ(channel->Decimals, row.decimals) << row.name;
  }
}

// Ids are unique; polled ids fit the one-byte request; every flag has its
// source; every computed channel has its sources except those listed.
void ExpectConsistent(TChannelDevice& device, const std::set<std::uint32_t>& withoutSource) {
  std::set<std::uint32_t> ids;
  for (int i = 0; i < device.Channels.Count(); ++i) {
    const TRawChannel* channel = device.Channels.Get(i);
    // The second member of insert's result is false when the id is already in the set, which is
    // how a duplicate shows up.
    EXPECT_TRUE(ids.insert(channel->Id).second) << "duplicate id " << channel->Id;
    EXPECT_FALSE(channel->Name.empty()) << channel->Id;
    if (channel->Polled) {
      // A polled channel needs an id below 256 for the one-byte request, and a value size above
      // zero so that there is something to copy.
      EXPECT_LT(channel->Id, 256u) << channel->Name;
      EXPECT_GT(ValueSize(*channel), 0) << channel->Name;
    } else if (const auto* flag = dynamic_cast<const TFlagChannel*>(channel)) {
      EXPECT_NE(flag->Source, nullptr) << channel->Name;
      // A flag reads only 0 or 1, so its maximum must be exactly 1.
      EXPECT_EQ(flag->Max, 1.0) << channel->Name;
    } else if (const auto* computed = dynamic_cast<const TSWChannel*>(channel)) {
      // The check runs both ways: a listed id must have no Source1, and any other computed channel
      // must have one.
      EXPECT_EQ(computed->Source1 != nullptr, !withoutSource.count(channel->Id)) << channel->Name;
    }
  }
}

template <typename T>
void Receive(TChannelDevice& device, std::uint32_t id, T raw) {
  // The hold object lives until the function returns, so the value bytes and Valid are both set
  // while it is held.
  auto hold = device.Channels.Hold();
  TRawChannel* channel = device.Channels.FindById(id);
  ASSERT_NE(channel, nullptr) << id;
  // Copies sizeof(T) bytes to the front of Value. The caller picks T to match the channel's kind,
  // e.g. std::uint32_t for a ckU32 channel.
  std::memcpy(channel->Value.data(), &raw, sizeof(T));
  channel->Valid = true;
}

const TDeviceID kLfc(KindLFC, TransportUSB, 0x0506);
const TDeviceID kDo5(KindDO5, TransportUSB, 0x0502);
// Ids 274 to 277 are the "Ch ALL" summaries. They get no source when no System block is read, as
// on these devices.
const std::set<std::uint32_t> kSummaries = {274, 275, 276, 277};

TEST(OutputModuleTable, RowsOfEveryFamily) {
  TChannelDeviceLFC lfc(nullptr, LookupMatching, kLfc);
  ExpectConsistent(lfc, kSummaries);  // no System block: "Ch ALL" rows have no source
  ExpectRows(lfc, {
                      {1, "Digital 0 (State)", ckU8, 0},
                      {9, "Digital 3 (Count)", ckU32, 0},
                      {17, "Analog 4 (Ticks)", ckU16, 0},
                      {22, "Analog 4 (V)", ckU16, 3},
                      {26, "Analog Out 1 (V)", ckU16, 3},
                      {28, "Engine RPM", ckU16, 0},
                      {32, "Ch 0 - RPM", ckU16, 0},
                      {51, "Ch 1 - Duty Cycle In (%)", ckU16, 2},
                      {91, "Ch 3 - Degree Out (TDC)", ckS16, 2},
                      {78, "Ch 2 - Adjustment", ckS32, 2},
                      {95, "Ch 3 - Flags", ckU32, 0},
                      {310, "Ch 2 Flag - Rev Limited", ckNone, 0},
                      {318, "Ch 3 Flag - Quick Shifted", ckNone, 0},
                      {197, "TPS (%)", ckU16, 1},
                      {198, "TPS Rate Of Change (%)", ckS16, 1},
                      {287, "Sys Flag - Auto Tune Enabled", ckNone, 0},
                      {195, "Error Count", ckU8, 0},
                      {257, "Engine Run Time (S)", ckU32, 3},
                      {270, "Ch 3 - Pulse Width In (mS)", ckU32, 3},
                      {273, "Ch 3 - Actual Degree Adjustment", ckU32, 2},
                      {275, "Ch ALL - Fuel Adjustment (%)", ckS32, 2},
                      {276, "Ch ALL - Ignition Adjustment (deg)", ckS32, 2},
                      {248, "No Trim Zone", ckU8, 2},
                      {247, "Global Trim (%)", ckS16, 2},
                      {240, "O2 Output 1 (V)", ckU16, 3},
                      {335, "O2 Flags 1 - Rich/Lean", ckNone, 0},
                  });
  // Unused numbers in the numbering must have no row at all.
  for (const std::uint32_t unused : {37u, 38u, 45u, 85u, 99u}) EXPECT_EQ(lfc.Channels.FindById(unused), nullptr);
  // The TPS voltage row keeps a 0 to 5 range without clamping.
  const TRawChannel* tps = lfc.Channels.FindById(117);
  EXPECT_EQ(tps->Min, 0.0);
  EXPECT_EQ(tps->Max, 5.0);
  EXPECT_FALSE(tps->Clamp);
  // Flag 310 takes its value from bit 5 of channel 79.
  const auto* flag = dynamic_cast<const TFlagChannel*>(lfc.Channels.FindById(310));
  EXPECT_EQ(flag->Source->Id, 79u);
  EXPECT_EQ(flag->Bit, 5);
  // The LFC has no DO5 additions, and the other way round.
  EXPECT_EQ(lfc.Channels.FindById(160), nullptr);
  TChannelDeviceDO5 do5(nullptr, LookupMatching, kDo5);
  ExpectConsistent(do5, kSummaries);
  EXPECT_EQ(do5.Channels.FindById(241), nullptr);
  ExpectRows(do5, {
                      {5, "Distance Traveled (Dist Unit)", ckU32, 2},
                      {101, "VR - Flags", ckU32, 0},
                      {290, "VR Flag - Rev Overrun", ckNone, 0},
                      {113, "Engine Temp", ckS16, 1},
                      {122, "AT - Integrator 0", ckS8, 0},
                      {325, "AT Flag - Closed Loop Sensor 1", ckNone, 0},
                      {166, "J1850 - Battery Voltage", ckU8, 1},
                      {176, "J1850 - Knock Rear", ckU16, 2},
                      {228, "AF2 - Lambda 1", ckU16, 3},
                      {331, "AF2 Flags 1 - GoNoGo In Progress", ckNone, 0},
                  });
  // On the DO5, the GoNoGo flag also reads bit 5 of its flags word.
  EXPECT_EQ(dynamic_cast<const TFlagChannel*>(do5.Channels.FindById(331))->Bit, 5);
}

TEST(OutputModuleTable, ConversionsThroughTheDevice) {
  TChannelDeviceLFC lfc(nullptr, LookupMatching, kLfc);
  // Raw values go into the table as if received. Each GetValue below is converted from them, so an
  // id whose sources were never written reads 0.
  Receive<std::uint32_t>(lfc, 49, 7200);    // Ch 1 - Pulse Width In (Ticks)
  Receive<std::uint32_t>(lfc, 56, 7920);    // Ch 1 - Pulse Width Out (Ticks)
  Receive<std::int16_t>(lfc, 52, 17000);    // Ch 1 - Degree In (TDC)
  Receive<std::int16_t>(lfc, 59, -17000);   // Ch 1 - Degree Out (TDC)
  Receive<std::uint32_t>(lfc, 81, 72000);   // Ch 3 - Pulse Width In (Ticks)
  Receive<std::uint16_t>(lfc, 117, 2500);   // TPS (V)
  Receive<std::uint32_t>(lfc, 143, 0x24);   // System Flags: engine running, rev limiting
  Receive<std::uint32_t>(lfc, 192, 61500);  // Device Time (mS)
  // Worked: 7200 and 7920 ticks give 0.1 and 0.11 ms and a 10 % change (720 / 7200). 170.00 in and
  // -170.00 out differ by -340 degrees, which wraps to 20. 72000 ticks give 1 ms, 2500 with three
  // decimals gives 2.5 V, and 61500 ms gives 61.5 s. Summary 275 and the unknown id 999 read 0.
  const std::pair<std::uint32_t, double> expected[] = {
      {262, 0.1}, {263, 0.11}, {264, 10.0}, {265, 20.0}, {270, 1.0}, {117, 2.5},
      {282, 1.0}, {285, 1.0},  {283, 0.0},  {256, 61.5}, {275, 0.0}, {999, 0.0},
  };
  for (const auto& [id, value] : expected) EXPECT_DOUBLE_EQ(lfc.GetValue(id), value) << id;
  // 264 has a value because both of its sources were received.
  EXPECT_TRUE(lfc.HasValue(264));
  EXPECT_FALSE(lfc.HasValue(268)) << "sources of Ch 2 were never received";
  EXPECT_FALSE(lfc.HasValue(275)) << "a summary without source has no value";
}

TEST(OutputModuleTable, SubscriptionsByIdReachThePolledChannels) {
  TChannelDeviceLFC lfc(nullptr, LookupMatching, kLfc);
  // Subscribing to a computed channel or a flag marks its polled sources Active, not the
  // subscribed row itself. An id that is not in the table is ignored.
  lfc.Subscribe(264);  // Ch 1 - Actual Pulse Width Adjustment (%)
  lfc.Subscribe(282);  // a flag of System Flags
  lfc.Subscribe(999);  // not in the table
  std::set<std::uint32_t> active;
  for (int i = 0; i < lfc.Channels.Count(); ++i)
    if (lfc.Channels.Get(i)->Active) active.insert(lfc.Channels.Get(i)->Id);
  // 264 needs the Ch 1 pulse widths in and out (49 and 56), and flag 282 needs System Flags (143).
  EXPECT_EQ(active, (std::set<std::uint32_t>{49, 56, 143}));
  lfc.Unsubscribe(264);
  lfc.Unsubscribe(282);
  lfc.Unsubscribe(999);
  // Unsubscribing clears Active on those same sources.
  EXPECT_FALSE(lfc.Channels.FindById(49)->Active);
  EXPECT_FALSE(lfc.Channels.FindById(143)->Active);
}

TEST(OutputModuleTable, FindChannelOfTypeLooksOnlyAtTheConfiguredOutputs) {
  // One case: how many outputs are configured, the type bytes of the first four, and the expected
  // index of the first output of type 1 and of type 2, or -1 when there is none.
  struct Case {
    std::uint8_t numChannels;
    std::array<std::uint8_t, 4> types;
    int fuel;
    int ignition;
  };
  // The first match wins: {1, 1, 2, 2} gives 0 and 2. Types beyond the configured count are
  // skipped: a count of 1 over {2, 1} finds no type 1. With a count of 9 only four type bytes are
  // read, so type 1 is found at 3 and never at 4.
  const Case cases[] = {
      {2, {2, 1, 0, 0}, 1, 0},  {4, {1, 1, 2, 2}, 0, 2},   {1, {2, 1, 0, 0}, -1, 0},
      {2, {0, 0, 1, 2}, -1, -1}, {9, {0, 0, 0, 1}, 3, -1}, {0, {1, 2, 0, 0}, -1, -1},
  };
  TChannelDeviceLFC lfc(nullptr, LookupMatching, kLfc);
  for (const auto& c : cases) {
    // Resetting the whole record keeps bytes from the previous case out of this one.
    lfc.SystemConfiguration.fill(0);
    lfc.SystemConfiguration[TChannelDeviceDO5Base::NumChannelsOffset] = c.numChannels;
    std::copy(c.types.begin(), c.types.end(),
              lfc.SystemConfiguration.begin() + TChannelDeviceDO5Base::ChannelTypeOffset);
    lfc.SystemConfiguration[TChannelDeviceDO5Base::ChannelTypeOffset + 4] = 1;  // never looked at
    EXPECT_EQ(lfc.FindChannelOfType(1), c.fuel) << int(c.numChannels);
    EXPECT_EQ(lfc.FindChannelOfType(2), c.ignition) << int(c.numChannels);
  }
}

TEST(WidebandTables, AF2RowsAndConversions) {
  TChannelDeviceAF2 af2(nullptr, LookupMatching, TDeviceID(KindAF2, TransportCAN, 3));
  ExpectConsistent(af2, {});
  ExpectRows(af2, {
                      {1, "RPM (Ticks)", ckU16, 0},
                      {4, "Flags", ckU16, 0},
                      {5, "RPM", ckU16, 0},
                      {6, "TPS (%)", ckU16, 1},
                      {8, "AFR", ckU16, 2},
                      {9, "Analog In (V)", ckU16, 3},
                      {15, "Flag - Go NoGo In Progress", ckNone, 0},
                  });
  // Four polled words are received, the fourth with only bit 0 set. Ids 5 to 10 are converted from
  // them and from the device's records.
  Receive<std::uint16_t>(af2, 1, 1875);
  Receive<std::uint16_t>(af2, 2, 1023);
  Receive<std::uint16_t>(af2, 3, 1000);
  Receive<std::uint16_t>(af2, 4, 0x0001);
  EXPECT_EQ(af2.GetValue(5), 0.0) << "engine record never read";
  EXPECT_EQ(af2.GetValue(6), 0.0) << "calibration never read";
  // Lambda 1.0 and AFR 14.71 match the 1000-tick case of the conversion tests, and 5.0 V matches
  // the 1023-tick case.
  EXPECT_DOUBLE_EQ(af2.GetValue(7), 1.0);
  EXPECT_DOUBLE_EQ(af2.GetValue(8), 14.71);
  EXPECT_DOUBLE_EQ(af2.GetValue(9), 5.0);
  EXPECT_EQ(af2.GetValue(10), 1.0);
  // The change shows in the next GetValue. With 4 in place of the 2 used in the conversion tests,
  // 1875 ticks give 3000 RPM instead of 6000.
  af2.Records.EngineRecord[6] = 4;
  EXPECT_DOUBLE_EQ(af2.GetValue(5), 3000.0) << "the channels read the device's records";
}

TEST(WidebandTables, DualAF2RowsAndConversions) {
  TChannelDeviceDualAF2 dual(nullptr, LookupMatching, TDeviceID(KindDualAF2, TransportCAN, 4));
  ExpectConsistent(dual, {});
  ExpectRows(dual, {
                       {1, "Lambda 1 (Ticks)", ckU16, 0},
                       {4, "Flags 1", ckU8, 0},
                       {13, "AFR 2", ckU16, 1},
                       {10, "Flag 1 - Go NoGo In Progress", ckNone, 0},
                       {15, "Flag 2 - Sensor Ready", ckNone, 0},
                       {20, "Flag 2 - Go NoGo In Progress", ckNone, 0},
                   });
  // 1000 ticks go to sensor 1, 32769 to sensor 2, and 0x20, which sets only bit 5, to Flags 2.
  Receive<std::uint16_t>(dual, 1, 1000);
  Receive<std::uint16_t>(dual, 11, 32769);
  Receive<std::uint8_t>(dual, 14, 0x20);
  EXPECT_DOUBLE_EQ(dual.GetValue(2), 1.0);
  EXPECT_DOUBLE_EQ(dual.GetValue(3), 14.71);
  // 32769 ticks give 32.77, not 32.769, as in the conversion tests.
  EXPECT_NEAR(dual.GetValue(12), 32.77, 1e-9);
  // Bit 5 of Flags 2 sets Go NoGo In Progress (20) and leaves Sensor Ready (15) at 0.
  EXPECT_EQ(dual.GetValue(20), 1.0);
  EXPECT_EQ(dual.GetValue(15), 0.0);
}

}  // namespace
