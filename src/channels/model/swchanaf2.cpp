/*
 * Turns the single wideband module's raw values into units. Period ticks become RPM through the
 * engine record, throttle ticks become percent through a two-point calibration, lambda ticks go
 * through LambdaFromTicks, and analog counts become volts. The records are held by reference, so
 * the results follow the device's records once they are read.
 */
#include "channels/model/swchanaf2.h"

#include <span>

#include "channels/model/swchandualaf2.h"
#include "common/bytes.h"

namespace {

// The module's period ticks per second, and its analog input scale.
constexpr double kPeriodTicksPerSecond = 187500.0;
constexpr double kAnalogFullScale = 1023.0;
constexpr double kAnalogVolts = 5.0;

// Reads the u16 at `offset` of an 8-byte record; offset 2 gives the calibration's second word.
std::uint16_t Word(const std::array<std::uint8_t, 8>& record, std::size_t offset) {
  std::uint16_t v = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(record), offset, v);
  return v;
}

}  // namespace

double InterpolateTwoPoint(double x, double a, double c, double b, double d) {
  // With the points in ascending order, inputs below a give c and inputs above b give d. For
  // example, a=100, c=0, b=900, d=100 and x=500 give 0 + 400·100/800 = 50.
  if (b >= a) {
    if (x <= a) return c;
    if (x >= b) return d;
    return c + (x - a) * (d - c) / (b - a);
  }
  // With descending points, inputs at or above a give c and inputs at or below b give d.
  if (x >= a) return c;
  if (x <= b) return d;
  return d + (x - b) * (c - d) / (a - b);
}

TSWChanAF2::TSWChanAF2(std::uint32_t id, TRawChannel* source1, TRawChannel* source2, bool polled,
                       const TAF2Records& records)
    : TSWChannel(id, source1, source2, polled), records_(records) {}

double TSWChanAF2::Rpm(double periodTicks) const {
  const double pulsesPerTwoRevs = records_.EngineRecord[6];
  // A zero pulse count or a zero period reads 0 instead of dividing by zero, and a period of 65535
  // or more also reads 0. For example, 4 pulses and a period of 5625 give 0.5 · (187500/5625 · 60)
  // = 1000 RPM.
  if (pulsesPerTwoRevs == 0.0 || periodTicks == 0.0 || periodTicks >= 65535.0) return 0.0;
  return (2.0 / pulsesPerTwoRevs) * (kPeriodTicksPerSecond / periodTicks * 60.0);
}

double TSWChanAF2::TpsPercent(double ticks) const {
  const auto& cal = records_.TpsCalibration;
  return InterpolateTwoPoint(ticks, Word(cal, 0), Word(cal, 2), Word(cal, 4), Word(cal, 6));
}

double TSWChanAF2::GetValue() const {
  // Ids outside 5..9 read their own raw value and never touch the sources.
  if (Id < 5 || Id > 9) return TRawChannel::GetValue();
  if (!Source1) return 0.0;
  const double src1 = Source1->GetValue();
  switch (Id) {
    case 5: return Rpm(src1);
    case 6: return TpsPercent(src1);
    case 7: return LambdaFromTicks(src1);
    case 8: return src1 * kStoichiometricAfr;
    // Id 9: 1023 counts read 5.0 V.
    default: return src1 * (1.0 / kAnalogFullScale) * kAnalogVolts;
  }
}
