// Channels of the single wideband module: engine speed, throttle, lambda,
// AFR and analog volts, computed from the module's status frame with the two
// configuration records its channel device reads at creation.
#pragma once

#include <array>
#include <cstdint>

#include "channels/model/swchannel.h"

// Records read from the module once; zero-filled until read.
struct TAF2Records {
  // Answers to requests 61 and 62: the u16 words InLow, OutLow, InHigh,
  // OutHigh, two calibration points from input ticks to throttle percent.
  std::array<std::uint8_t, 8> TpsCalibration{};
  // Answer to configuration request 47; byte 6 is the number of engine pulses
  // per two crankshaft revolutions.
  std::array<std::uint8_t, 8> EngineRecord{};
};

// The clamped two-point interpolation of x through (a -> c) and (b -> d);
// either order of the points.
double InterpolateTwoPoint(double x, double a, double c, double b, double d);

class TSWChanAF2 : public TSWChannel {
 public:
  // `records` belongs to the channel device and outlives its channels.
  TSWChanAF2(std::uint32_t id, TRawChannel* source1, TRawChannel* source2, bool polled, const TAF2Records& records);

  // By `Id`: 5 RPM, 6 TPS %, 7 lambda, 8 AFR, 9 analog volts; any other id the
  // raw value. No decimal scaling.
  [[nodiscard]] double GetValue() const override;

 private:
  [[nodiscard]] double Rpm(double periodTicks) const;
  [[nodiscard]] double TpsPercent(double ticks) const;

  const TAF2Records& records_;
};
