// The typed configuration records: every field decodes from, and encodes
// into, exactly the bytes of the catalogue item it stands for, and nothing
// else of the block changes. The configuration catalogue of the update files
// serves as the independent account of where each item lies.
#include "device/blocks/configblocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "update/file/qvscatalogue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A block whose every byte differs from its neighbours, so that a field read
// or written one byte off shows.
Bytes Background(std::size_t size) {
  Bytes block(size);
  // Byte i is (0x31 + 7 * i) mod 256: 0x31, 0x38, 0x3F, and so on. Since 7 is odd, no two bytes
  // within 256 of each other are equal, so a read or write one byte off never lands on matching
  // data.
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(0x31 + 7 * i);
  return block;
}

// Copies a vector into the record's fixed-size array. Callers pass exactly blockSize bytes (the
// array's own size), so the copy fills the array completely.
template <class Record>
typename Record::Bytes AsBlock(const Bytes& bytes) {
  typename Record::Bytes block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// One field seen three ways: its catalogue item, its position and stored bytes in the block, and
// the value those bytes mean. The tests check that all three agree.
struct FieldCase {
  std::string field;
  int blockType = 0;       // in the catalogue
  std::string itemName;    // in the catalogue
  std::size_t offset = 0;  // as the dialogs that use the field give it
  Bytes stored;            // the field's bytes in the block
  std::int64_t value = 0;  // what they mean
  // Taken from the record's byte array, so Background builds a block of exactly the size Decode
  // expects.
  std::size_t blockSize = 0;
  bool isSigned = false;
  // Decodes the whole block and widens the selected field to 64 bits, so signed and unsigned
  // fields compare against one value type.
  std::function<std::int64_t(const Bytes&)> decode;
  // Decodes the block, assigns the value to the selected field, and encodes the whole record
  // again. The other fields therefore go through a decode and encode round trip.
  std::function<Bytes(const Bytes&, std::int64_t)> encodeWith;
};

// A case for the field of `Record` that `access` selects.
template <class Record, class Access>
FieldCase Field(std::string field, int blockType, std::string itemName, std::size_t offset, Bytes stored,
                std::int64_t value, Access access) {
  using Value = std::remove_reference_t<decltype(access(std::declval<Record&>()))>;
  FieldCase c;
  c.field = std::move(field);
  c.blockType = blockType;
  c.itemName = std::move(itemName);
  c.offset = offset;
  c.stored = std::move(stored);
  c.value = value;
  c.blockSize = std::tuple_size_v<typename Record::Bytes>;
  // Taken from the field's declared type and compared with the catalogue's signedness in
  // EveryFieldIsItsCatalogueItem.
  c.isSigned = std::is_signed_v<Value>;
  c.decode = [access](const Bytes& bytes) {
    Record record = Record::Decode(AsBlock<Record>(bytes));
    // A signed field keeps its sign here: Accel Pump Trigger stored as 0x83, 0xFF reads as -125.
    return static_cast<std::int64_t>(access(record));
  };
  c.encodeWith = [access](const Bytes& bytes, std::int64_t v) {
    Record record = Record::Decode(AsBlock<Record>(bytes));
    // Narrowed to the field's type before encoding; -1000 in a 16-bit field encodes as 0x18, 0xFC.
    access(record) = static_cast<Value>(v);
    const typename Record::Bytes encoded = record.Encode();
    return Bytes(encoded.begin(), encoded.end());
  };
  return c;
}

// Stored bytes are little-endian. For example, 500 = 0x01F4 is {0xF4, 0x01}, and 500000 =
// 0x0007A120 is {0x20, 0xA1, 0x07, 0x00}. Accel Pump Trigger appears twice so that one catalogue
// item is checked with both a positive and a negative value.
std::vector<FieldCase> Cases() {
  using namespace blocks;
  return {
      Field<SystemBlock>(
          "System NumCylinders", 2, "Num Cylinders", 5, {4}, 4,
          [](auto& r) -> auto& { return r.NumCylinders; }),
      Field<SystemBlock>(
          "System AssocCylinder[2]", 2, "Assoc Cylinder 2", 9, {3}, 3,
          [](auto& r) -> auto& { return r.AssocCylinder[2]; }),
      Field<SystemBlock>(
          "System ChannelType[3]", 2, "Channel Type 3", 14, {1}, 1,
          [](auto& r) -> auto& { return r.ChannelType[3]; }),
      Field<SystemBlock>(
          "System InterfaceFlags", 2, "Interface Flags", 15, {0x08, 0x10, 0x00, 0x02}, 0x02001008,
          [](auto& r) -> auto& { return r.InterfaceFlags; }),
      Field<TPSBlock>(
          "TPS Minimum", 10, "Volts 0", 12, {0xF4, 0x01}, 500, [](auto& r) -> auto& { return r.Minimum; }),
      Field<TPSBlock>(
          "TPS Maximum", 10, "Volts 1", 14, {0x94, 0x11}, 4500, [](auto& r) -> auto& { return r.Maximum; }),
      Field<PulseWidthTuningBlock>(
          "Pulse Width Minimum", 30, "Pulse Width 0", 10, {0xE8, 0x03, 0x00, 0x00}, 1000,
          [](auto& r) -> auto& { return r.Minimum; }),
      Field<PulseWidthTuningBlock>(
          "Pulse Width Maximum", 30, "Pulse Width 1", 14, {0x20, 0xA1, 0x07, 0x00}, 500000,
          [](auto& r) -> auto& { return r.Maximum; }),
      Field<TrimPotBlock>(
          "Trim Pot knob 1 MaxTrim", 29, "Percent Low 0", 9, {0xE8, 0x03}, 1000,
          [](auto& r) -> auto& { return r.Knobs[0].MaxTrim; }),
      Field<TrimPotBlock>(
          "Trim Pot knob 1 MinTrim", 29, "Percent High 0", 11, {0x18, 0xFC}, -1000,
          [](auto& r) -> auto& { return r.Knobs[0].MinTrim; }),
      Field<TrimPotBlock>(
          "Trim Pot knob 2 MaxTrim", 29, "Percent Low 1", 21, {0xD0, 0x07}, 2000,
          [](auto& r) -> auto& { return r.Knobs[1].MaxTrim; }),
      Field<TrimPotBlock>(
          "Trim Pot knob 3 MinTrim", 29, "Percent High 2", 35, {0x0C, 0xFE}, -500,
          [](auto& r) -> auto& { return r.Knobs[2].MinTrim; }),
      Field<GlobalTrimBlock>(
          "Global Trim LowRpm", 31, "RPM Low", 4, {0xB8, 0x0B}, 3000,
          [](auto& r) -> auto& { return r.LowRpm; }),
      Field<GlobalTrimBlock>(
          "Global Trim SlopeRpm", 31, "RPM Width", 6, {0xF4, 0x01}, 500,
          [](auto& r) -> auto& { return r.SlopeRpm; }),
      Field<GlobalTrimBlock>(
          "Global Trim HighRpm", 31, "RPM High", 8, {0x70, 0x17}, 6000,
          [](auto& r) -> auto& { return r.HighRpm; }),
      Field<O2Block>(
          "O2 NumSensors", 28, "Num Channels", 4, {2}, 2, [](auto& r) -> auto& { return r.NumSensors; }),
      Field<O2Block>(
          "O2 sensor 1 Target", 28, "Base Target 0", 27, {0x52, 0x03}, 850,
          [](auto& r) -> auto& { return r.Sensors[0].Target; }),
      Field<O2Block>(
          "O2 sensor 1 Reference", 28, "Factory Base Target 0", 35, {0x20, 0x03}, 800,
          [](auto& r) -> auto& { return r.Sensors[0].Reference; }),
      Field<O2Block>(
          "O2 sensor 2 Target", 28, "Base Target 1", 53, {0x84, 0x03}, 900,
          [](auto& r) -> auto& { return r.Sensors[1].Target; }),
      Field<O2Block>(
          "O2 sensor 2 Reference", 28, "Factory Base Target 1", 61, {0x02, 0x03}, 770,
          [](auto& r) -> auto& { return r.Sensors[1].Reference; }),
      Field<O2Block>(
          "O2 TargetMinimum", 28, "Minimum Base Target", 67, {0xE4, 0x02}, 740,
          [](auto& r) -> auto& { return r.TargetMinimum; }),
      Field<O2Block>(
          "O2 TargetMaximum", 28, "Maximum Base Target", 69, {0xC0, 0x03}, 960,
          [](auto& r) -> auto& { return r.TargetMaximum; }),
      Field<AccelPumpBlock>(
          "Accel Pump Trigger", 23, "Trigger ROC", 5, {0x7D, 0x00}, 125,
          [](auto& r) -> auto& { return r.Trigger; }),
      Field<AccelPumpBlock>(
          "Accel Pump negative Trigger", 23, "Trigger ROC", 5, {0x83, 0xFF}, -125,
          [](auto& r) -> auto& { return r.Trigger; }),
      Field<AccelPumpBlock>(
          "Accel Pump Revs", 23, "Num Revs", 7, {0x2C, 0x01}, 300, [](auto& r) -> auto& { return r.Revs; }),
      Field<AccelPumpBlock>(
          "Accel Pump Adjustment", 23, "Adjustment", 9, {0xFB}, -5,
          [](auto& r) -> auto& { return r.Adjustment; }),
      Field<FeatureBlock>(
          "Feature Flags", 17, "Flags", 4, {0x10, 0x00, 0x00, 0x80}, 0x80000010,
          [](auto& r) -> auto& { return r.Flags; }),
  };
}

TEST(ConfigBlocks, DecodingGivesTheNamedValues) {
  for (const FieldCase& c : Cases()) {
    SCOPED_TRACE(c.field);
    Bytes block = Background(c.blockSize);
    // Overlays the stored bytes at the field's offset; a decode reading the wrong bytes would see
    // background values instead.
    std::copy(c.stored.begin(), c.stored.end(), block.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(c.decode(block), c.value);
  }
}

TEST(ConfigBlocks, EncodingAChangedFieldRewritesOnlyItsBytes) {
  for (const FieldCase& c : Cases()) {
    SCOPED_TRACE(c.field);
    const Bytes before = Background(c.blockSize);
    Bytes expected = before;
    std::copy(c.stored.begin(), c.stored.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    // The expected block differs from the background only at the field's bytes, so any other byte
    // the encoding touches makes the comparison fail.
    EXPECT_EQ(c.encodeWith(before, c.value), expected);
    // Decoded and encoded unchanged, a block comes back byte for byte.
    EXPECT_EQ(c.encodeWith(expected, c.value), expected);
  }
}

// The dialogs' byte positions, the records and the catalogue of the update
// files describe the same bytes.
TEST(ConfigBlocks, EveryFieldIsItsCatalogueItem) {
  // A single shared catalogue instance serves every case.
  const TQVSCatalogue& catalogue = TQVSCatalogue::Instance();
  for (const FieldCase& c : Cases()) {
    SCOPED_TRACE(c.field);
    // Looked up by the block type number, not by the record type.
    const TQVSCfgItemList* items = catalogue.ItemsOf(c.blockType);
    ASSERT_NE(items, nullptr);
    const TQVSCfgItem* item = nullptr;
    // The loop does not stop, so when several items share a name, the last one is the one checked.
    for (const TQVSCfgItem* candidate : items->Hold())
      if (candidate->Name == c.itemName) item = candidate;
    ASSERT_NE(item, nullptr) << c.itemName;
    EXPECT_EQ(item->Offset, static_cast<std::int32_t>(c.offset));
    // The item's width must equal the number of stored bytes, so a field that is declared wider or
    // narrower than its catalogue item fails here.
    EXPECT_EQ(item->Width(), static_cast<int>(c.stored.size()));
    EXPECT_EQ(item->IsSigned(), c.isSigned);
  }
}

TEST(ConfigBlocks, SystemInterfaceFlagsAndFuelOutputs) {
  using blocks::SystemBlock;
  using blocks::TpsMethod;
  const struct {
    std::uint32_t flags;
    TpsMethod throttle;
    bool closedLoop;
  } cases[] = {
      {0, TpsMethod::None, false},
      {SystemBlock::TpsVoltageFlag, TpsMethod::Voltage, false},
      {SystemBlock::TpsPulseWidthFlag | SystemBlock::TpsVoltageFlag, TpsMethod::PulseWidth, false},
      {SystemBlock::ClosedLoopFlag | SystemBlock::TpsPulseWidthFlag, TpsMethod::PulseWidth, true},
      // Bytes 17 and 18 erased (0xFF): the voltage method of byte 16 holds.
      {0xFFFF1000, TpsMethod::Voltage, false},
      {0xFFFF1008, TpsMethod::Voltage, true},
      // Byte 16 erased as well: neither method is declared.
      {0xFFFFFF00, TpsMethod::None, false},
  };
  // Only InterfaceFlags is set on a default record, so Throttle and ClosedLoop are judged from the
  // flags alone.
  for (const auto& c : cases) {
    SystemBlock system;
    system.InterfaceFlags = c.flags;
    EXPECT_EQ(system.Throttle(), c.throttle) << std::hex << c.flags;
    EXPECT_EQ(system.ClosedLoop(), c.closedLoop) << std::hex << c.flags;
  }

  SystemBlock system;
  system.AssocCylinder = {1, 0, 1, 2};
  system.ChannelType = {2, 1, 1, 2};  // outputs 1 and 2 inject fuel
  // Trace of FuelOutputFor. Cylinder 0 is served only by output 1, which has type 1, giving 1.
  // Cylinder 1 is served by outputs 0 (type 2) and 2 (type 1), giving 2. Cylinder 2 is served only
  // by output 3 (type 2), and the result is 0.
  EXPECT_EQ(system.FuelOutputFor(0), 1);
  EXPECT_EQ(system.FuelOutputFor(1), 2);  // output 0 serves cylinder 1, but not with fuel
  EXPECT_EQ(system.FuelOutputFor(2), 0);  // only a non-fuel output serves it
}

TEST(ConfigBlocks, AccelPumpSwitchChangesOneBitOfTheFeatureFlags) {
  // 44 bytes, the size of the Feature block. Byte 4 is the low byte of Flags, so 0xEF leaves only
  // bit 0x10 clear, and setting that bit gives 0xFF.
  Bytes bytes = Background(44);
  bytes[4] = 0xEF;  // every flag but the accel pump's
  blocks::FeatureBlock feature = blocks::FeatureBlock::Decode(AsBlock<blocks::FeatureBlock>(bytes));
  EXPECT_FALSE(feature.AccelPumpEnabled());
  feature.SetAccelPumpEnabled(true);
  EXPECT_TRUE(feature.AccelPumpEnabled());
  Bytes expected = bytes;
  expected[4] = 0xFF;
  const auto on = feature.Encode();
  EXPECT_EQ(Bytes(on.begin(), on.end()), expected);
  // Switching the flag off again must give back the original bytes exactly, which shows the switch
  // touched no other bit.
  feature.SetAccelPumpEnabled(false);
  const auto off = feature.Encode();
  EXPECT_EQ(Bytes(off.begin(), off.end()), bytes);
}

}  // namespace
