#include "device/blocks/configblocks.h"

#include <bit>
#include <cassert>
#include <span>

#include "common/bytes.h"

namespace blocks {
namespace {

// One list of (offset, field) per record serves both directions: it reads
// every field from a block's bytes, or writes every field into them.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> in) : in_(in) {}
  explicit Fields(std::span<std::uint8_t> out) : in_(out), out_(out) {}

  template <bytes::Number T>
  Fields& At(std::size_t offset, T& field) {
    [[maybe_unused]] const bool inside =
        out_.empty() ? bytes::Get(in_, offset, field) : bytes::Put(out_, offset, field);
    assert(inside && "a field lies past the end of its block");
    return *this;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::span<std::uint8_t> out_;
};

void Map(SystemBlock& r, Fields& f) {
  f.At(5, r.NumCylinders).At(15, r.InterfaceFlags);
  for (std::size_t n = 0; n < 4; ++n) f.At(7 + n, r.AssocCylinder[n]).At(11 + n, r.ChannelType[n]);
}

void Map(TPSBlock& r, Fields& f) { f.At(12, r.Minimum).At(14, r.Maximum); }

void Map(PulseWidthTuningBlock& r, Fields& f) { f.At(10, r.Minimum).At(14, r.Maximum); }

void Map(TrimPotBlock& r, Fields& f) {
  for (std::size_t n = 0; n < r.Knobs.size(); ++n)
    f.At(9 + 12 * n, r.Knobs[n].MaxTrim).At(11 + 12 * n, r.Knobs[n].MinTrim);
}

void Map(GlobalTrimBlock& r, Fields& f) { f.At(4, r.LowRpm).At(6, r.SlopeRpm).At(8, r.HighRpm); }

void Map(O2Block& r, Fields& f) {
  f.At(4, r.NumSensors).At(67, r.TargetMinimum).At(69, r.TargetMaximum);
  for (std::size_t n = 0; n < r.Sensors.size(); ++n)
    f.At(27 + 26 * n, r.Sensors[n].Target).At(35 + 26 * n, r.Sensors[n].Reference);
}

void Map(AccelPumpBlock& r, Fields& f) { f.At(5, r.Trigger).At(7, r.Revs).At(9, r.Adjustment); }

void Map(FeatureBlock& r, Fields& f) { f.At(4, r.Flags); }

}  // namespace

template <class Record, BlockId RecordBlock>
Record ConfigRecord<Record, RecordBlock>::Decode(const Bytes& bytes) {
  Record record;
  record.Raw = bytes;
  Fields fields{std::span<const std::uint8_t>(bytes)};
  Map(record, fields);
  return record;
}

template <class Record, BlockId RecordBlock>
typename ConfigRecord<Record, RecordBlock>::Bytes ConfigRecord<Record, RecordBlock>::Encode() const {
  Record record = static_cast<const Record&>(*this);
  Bytes bytes = Raw;
  Fields fields{std::span<std::uint8_t>(bytes)};
  Map(record, fields);
  return bytes;
}

template struct ConfigRecord<SystemBlock, BlockId::System>;
template struct ConfigRecord<TPSBlock, BlockId::TPS>;
template struct ConfigRecord<PulseWidthTuningBlock, BlockId::PulseWidthTuning>;
template struct ConfigRecord<TrimPotBlock, BlockId::TrimPot>;
template struct ConfigRecord<GlobalTrimBlock, BlockId::GlobalTrim>;
template struct ConfigRecord<O2Block, BlockId::O2>;
template struct ConfigRecord<AccelPumpBlock, BlockId::AccelPump>;
template struct ConfigRecord<FeatureBlock, BlockId::Feature>;

namespace {

// A method bit counts only in a flag byte that was programmed: a byte that
// reads 0xFF is erased flash, where every bit reads as set without the
// module declaring anything (a module that declares the voltage method in
// byte 16 may leave byte 18 erased).
bool Declared(std::uint32_t flags, std::uint32_t bit) {
  const unsigned shift = static_cast<unsigned>(std::countr_zero(bit)) / 8 * 8;
  const std::uint32_t byte = (flags >> shift) & 0xFFu;
  return byte != 0xFFu && (flags & bit) != 0;
}

}  // namespace

TpsMethod SystemBlock::Throttle() const {
  if (Declared(InterfaceFlags, TpsPulseWidthFlag)) return TpsMethod::PulseWidth;
  if (Declared(InterfaceFlags, TpsVoltageFlag)) return TpsMethod::Voltage;
  return TpsMethod::None;
}

int SystemBlock::FuelOutputFor(int cylinder) const {
  for (std::size_t output = 0; output < ChannelType.size(); ++output) {
    if (ChannelType[output] == FuelOutput && AssocCylinder[output] == cylinder)
      return static_cast<int>(output);
  }
  return 0;
}

}  // namespace blocks
