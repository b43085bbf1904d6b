// Conversions of the computed-channel classes against known raw values.
#include <gtest/gtest.h>

#include <cstring>

#include "channels/model/swchanaf2.h"
#include "channels/model/swchandualaf2.h"
#include "channels/model/swchanzr5base.h"

namespace {

// A polled channel holding a received raw value.
template <typename Channel = TSWChannel, typename T>
std::unique_ptr<Channel> Polled(std::uint8_t kind, T raw, std::int32_t decimals = 0, std::uint32_t id = 1) {
  // The last constructor argument is true for a polled channel; the computed-channel helpers pass
  // false. No sources are given.
  auto channel = std::make_unique<Channel>(id, nullptr, nullptr, true);
  channel->Kind = kind;
  // Copies sizeof(T) bytes to the front of Value, so T must match the kind; Valid marks the value
  // as received.
  std::memcpy(channel->Value.data(), &raw, sizeof(T));
  channel->Valid = true;
  channel->Decimals = decimals;
  return channel;
}

template <typename T>
std::unique_ptr<TSWChanDO5Base> DO5Polled(std::uint32_t id, std::uint8_t kind, T raw, std::int32_t decimals) {
  // Built as TSWChanDO5Base so that the DO5 conversion, which depends on the id, applies to it.
  return Polled<TSWChanDO5Base>(kind, raw, decimals, id);
}

// The id picks the formula applied to the sources. Kind and decimals are fixed for the call, and
// the result is read at once.
double DO5Computed(std::uint32_t id, std::int32_t decimals, TRawChannel* s1, TRawChannel* s2 = nullptr) {
  TSWChanDO5Base channel(id, s1, s2, false);
  channel.Kind = ckU32;
  channel.Decimals = decimals;
  return channel.GetValue();
}

TEST(DO5Conversion, RawChannelsAreScaledByTheirDecimals) {
  auto tpsVolts = DO5Polled<std::uint16_t>(117, ckU16, 4321, 3);
  // 4321 with three decimals is 4.321, and -1750 with two decimals is -17.5.
  EXPECT_DOUBLE_EQ(tpsVolts->GetValue(), 4.321);
  auto degree = DO5Polled<std::int16_t>(36, ckS16, -1750, 2);
  EXPECT_DOUBLE_EQ(degree->GetValue(), -17.5);
  // Ids above 279 come through as plain values: 5 with no decimals stays 5.
  auto flagsAbove279 = DO5Polled<std::uint32_t>(300, ckU32, 5, 0);
  EXPECT_DOUBLE_EQ(flagsAbove279->GetValue(), 5.0);
  // An invalid value reads 0, whatever bytes it holds.
  degree->Valid = false;
  EXPECT_EQ(degree->GetValue(), 0.0);
}

TEST(DO5Conversion, ClampHonoursMinAndMax) {
  auto volts = DO5Polled<std::uint16_t>(117, ckU16, 6000, 3);
  // 6000 with three decimals is 6.0. It is clamped down to Max 5.0; then, once Min is raised to
  // 7.0, it is clamped up to 7.0.
  volts->Clamp = true;
  volts->Max = 5.0;
  EXPECT_EQ(volts->GetValue(), 5.0);
  volts->Min = 7.0;
  volts->Max = 9.0;
  EXPECT_EQ(volts->GetValue(), 7.0);
}

TEST(DO5Conversion, ComputedChannels) {
  auto pwIn = DO5Polled<std::uint32_t>(33, ckU32, 7200, 0);
  auto pwOut = DO5Polled<std::uint32_t>(40, ckU32, 7920, 0);
  auto pw72000 = DO5Polled<std::uint32_t>(33, ckU32, 72000, 0);
  auto zeroIn = DO5Polled<std::uint32_t>(33, ckU32, 0, 0);
  auto degIn = DO5Polled<std::int16_t>(36, ckS16, 17000, 2);
  auto degOut = DO5Polled<std::int16_t>(43, ckS16, -17000, 2);
  auto deviceTime = DO5Polled<std::uint32_t>(192, ckU32, 123456, 0);
  auto adjustment = DO5Polled<std::int32_t>(46, ckS32, -1234, 2);
  auto dutyCycle = DO5Polled<std::uint16_t>(42, ckU16, 5050, 2);

  EXPECT_DOUBLE_EQ(DO5Computed(258, 3, pw72000.get()), 1.0);                 // ticks of 1/72 us -> ms
  EXPECT_DOUBLE_EQ(DO5Computed(279, 3, pw72000.get()), 1.0);
  // (7920 - 7200) / 7200 gives a 10 % change. With 0 ticks in, the change reads 0 instead of
  // dividing by zero.
  EXPECT_DOUBLE_EQ(DO5Computed(260, 2, pwIn.get(), pwOut.get()), 10.0);      // percent change in -> out
  EXPECT_DOUBLE_EQ(DO5Computed(260, 2, zeroIn.get(), pwOut.get()), 0.0);
  EXPECT_DOUBLE_EQ(DO5Computed(261, 2, degIn.get(), degOut.get()), 20.0);    // -340 wraps to +20
  EXPECT_DOUBLE_EQ(DO5Computed(261, 2, degOut.get(), degIn.get()), -20.0);   // +340 wraps to -20
  EXPECT_DOUBLE_EQ(DO5Computed(256, 3, deviceTime.get()), 123.456);          // ms -> s
  EXPECT_DOUBLE_EQ(DO5Computed(274, 2, dutyCycle.get()), 50.5);              // "Ch ALL" repeats its source
  EXPECT_DOUBLE_EQ(DO5Computed(276, 2, adjustment.get()), -12.34);

  // A computed channel can feed another one: 277 repeats the 1.0 ms of 259.
  TSWChanDO5Base pulseWidthMs(259, pw72000.get(), nullptr, false);
  pulseWidthMs.Decimals = 3;
  EXPECT_DOUBLE_EQ(DO5Computed(277, 3, &pulseWidthMs), 1.0);
}

TEST(DO5Conversion, MissingSourcesReadZero) {
  auto pwIn = DO5Polled<std::uint32_t>(33, ckU32, 7200, 0);
  // A missing source makes the result 0, in either source position.
  EXPECT_EQ(DO5Computed(275, 2, nullptr), 0.0);
  EXPECT_EQ(DO5Computed(260, 2, pwIn.get(), nullptr), 0.0);
  EXPECT_EQ(DO5Computed(261, 2, nullptr, pwIn.get()), 0.0);
}

TEST(DualAF2Conversion, LambdaAndAfr) {
  struct Case {
    std::uint16_t ticks;
    double lambda;
  };
  // 1000 ticks make one lambda unit, but the expected value for 32769 is 32.77 rather than 32.769.
  const Case cases[] = {{1000, 1.0}, {32768, 32.768}, {32769, 32.77}, {0, 0.0}};
  for (const auto& c : cases) {
    auto ticks = Polled<TSWChannel, std::uint16_t>(ckU16, c.ticks);
    TSWChanDualAF2 lambda(2, ticks.get(), nullptr, false);
    // AFR is the lambda channel's value times 14.71.
    TSWChanDualAF2 afr(3, &lambda, nullptr, false);
    EXPECT_NEAR(lambda.GetValue(), c.lambda, 1e-9) << c.ticks;
    EXPECT_NEAR(afr.GetValue(), c.lambda * 14.71, 1e-9) << c.ticks;
  }
  auto flags = Polled<TSWChanDualAF2, std::uint8_t>(ckU8, 0x21, 2, 4);
  EXPECT_EQ(flags->GetValue(), 33.0) << "no decimal scaling for wideband channels";
  EXPECT_EQ(TSWChanDualAF2(12, nullptr, nullptr, false).GetValue(), 0.0);
}

TEST(AF2Conversion, RpmFromPeriodAndCylinderCount) {
  TAF2Records records;
  // Byte 6 of the engine record is the second input besides the period; these cases use 2.
  records.EngineRecord[6] = 2;
  struct Case {
    std::uint32_t period;
    double rpm;
  };
  // With 2, 18750 gives 600 and 1875 gives 6000 RPM, that is 187500 / period × 60. Periods of 0
  // and 65535 read 0, while 65534 still converts.
  const Case cases[] = {{18750, 600.0}, {1875, 6000.0}, {0, 0.0}, {65535, 0.0}, {65534, 187500.0 / 65534 * 60}};
  for (const auto& c : cases) {
    auto period = Polled<TSWChannel, std::uint32_t>(ckU32, c.period);
    TSWChanAF2 rpm(5, period.get(), nullptr, false, records);
    EXPECT_DOUBLE_EQ(rpm.GetValue(), c.rpm) << c.period;
  }
  TAF2Records unread;
  auto period = Polled<TSWChannel, std::uint32_t>(ckU32, 1875);
  // Records left as constructed give 0 RPM, even for a period that converts above.
  EXPECT_EQ(TSWChanAF2(5, period.get(), nullptr, false, unread).GetValue(), 0.0);
}

TEST(AF2Conversion, TpsInterpolatesBetweenCalibrationPointsInEitherOrder) {
  auto calibrate = [](std::uint16_t inLow, std::uint16_t outLow, std::uint16_t inHigh, std::uint16_t outHigh) {
    TAF2Records r;
    // The four calibration words go, in order, to the start of TpsCalibration: low input, its
    // output, high input, its output.
    const std::uint16_t words[] = {inLow, outLow, inHigh, outHigh};
    std::memcpy(r.TpsCalibration.data(), words, sizeof words);
    return r;
  };
  struct Case {
    TAF2Records records;
    std::uint16_t ticks;
    double percent;
  };
  // The mapping is linear between the points: 300 ticks on 100..900, mapped to 0..1000, give (300
  // - 100) / 800 × 1000 = 250. Inputs beyond the points clamp to the end outputs, and swapping the
  // points reverses the direction. A calibration of all zeros reads 0.
  const Case cases[] = {
      {calibrate(100, 0, 900, 1000), 50, 0.0},      {calibrate(100, 0, 900, 1000), 500, 500.0},
      {calibrate(100, 0, 900, 1000), 1000, 1000.0}, {calibrate(100, 0, 900, 1000), 300, 250.0},
      {calibrate(900, 0, 100, 1000), 500, 500.0},   {calibrate(900, 0, 100, 1000), 50, 1000.0},
      {calibrate(900, 0, 100, 1000), 950, 0.0},     {calibrate(0, 0, 0, 0), 500, 0.0},
  };
  for (const auto& c : cases) {
    auto ticks = Polled<TSWChannel, std::uint16_t>(ckU16, c.ticks);
    TSWChanAF2 tps(6, ticks.get(), nullptr, false, c.records);
    EXPECT_DOUBLE_EQ(tps.GetValue(), c.percent) << c.ticks;
  }
}

TEST(AF2Conversion, LambdaAfrAndVolts) {
  TAF2Records records;
  auto lambdaTicks = Polled<TSWChannel, std::uint16_t>(ckU16, 1000);
  auto analogTicks = Polled<TSWChannel, std::uint16_t>(ckU16, 1023);
  TSWChanAF2 lambda(7, lambdaTicks.get(), nullptr, false, records);
  TSWChanAF2 afr(8, &lambda, nullptr, false, records);
  // 1023 ticks are full scale, 5.0 V.
  TSWChanAF2 volts(9, analogTicks.get(), nullptr, false, records);
  EXPECT_DOUBLE_EQ(lambda.GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(afr.GetValue(), 14.71);
  EXPECT_DOUBLE_EQ(volts.GetValue(), 5.0);
}

}  // namespace
