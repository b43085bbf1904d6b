#include "engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vsim {

namespace {

constexpr double kCycleSeconds = 30.0;
constexpr double kDriveSeconds = 40.0;
constexpr double kIdleRpm = 1000.0;
constexpr double kTopRpm = 6500.0;

// Load of the sweep at time t, 0..1; the throttle leads the RPM by a second.
double Sweep(double t) { return (1.0 - std::cos(2.0 * std::numbers::pi * t / kCycleSeconds)) / 2.0; }
double SweepThrottle(double t) { return 5.0 + 90.0 * Sweep(t + 1.0); }

// The drive at time t: the sweep, a throttle snap to 70 % in 0.2 s while
// the RPM climbs to 3500, coasting back to idle with the throttle closed,
// and idling.
DrivePoint Drive(double t) {
  const double c = std::fmod(std::max(t, 0.0), kDriveSeconds);
  if (c < kCycleSeconds) return {kIdleRpm + (kTopRpm - kIdleRpm) * Sweep(c), SweepThrottle(c)};
  if (c < 32.0) return {kIdleRpm + 1250.0 * (c - 30.0), std::min(70.0, 5.0 + 325.0 * (c - 30.0))};
  if (c < 36.0) return {3500.0 - 625.0 * (c - 32.0), 0.0};
  return {kIdleRpm, 5.0};
}

// The roll-on drive: dwells of kDwellSeconds at these points, the throttle
// rolled on from each to the next at its rate (the RPM following in the
// same time), then closed back to the first in kReturnSeconds.
struct Dwell {
  DrivePoint at;
  double rollOnRate;  // percent per second to the next point
};
constexpr Dwell kDwells[] = {{{2000, 20}, 5.0}, {{2500, 30}, 10.0}, {{3000, 40}, 15.0}, {{3500, 50}, 20.0},
                             {{4000, 60}, 0.0}};
constexpr double kDwellSeconds = 8.0;
constexpr double kReturnSeconds = 3.0;

DrivePoint Between(const DrivePoint& from, const DrivePoint& to, double share) {
  return {from.rpm + (to.rpm - from.rpm) * share, from.throttle + (to.throttle - from.throttle) * share};
}

DrivePoint RollOnDrive(double t) {
  double cycle = kReturnSeconds;
  for (const Dwell& dwell : kDwells) cycle += kDwellSeconds + (dwell.rollOnRate > 0 ? 10.0 / dwell.rollOnRate : 0.0);
  double c = std::fmod(std::max(t, 0.0), cycle);
  const std::size_t count = std::size(kDwells);
  for (std::size_t i = 0; i < count; ++i) {
    const Dwell& dwell = kDwells[i];
    if (c < kDwellSeconds) return dwell.at;
    c -= kDwellSeconds;
    if (dwell.rollOnRate <= 0) break;
    const DrivePoint& next = kDwells[i + 1].at;
    const double rollOn = (next.throttle - dwell.at.throttle) / dwell.rollOnRate;
    if (c < rollOn) return Between(dwell.at, next, c / rollOn);
    c -= rollOn;
  }
  return Between(kDwells[count - 1].at, kDwells[0].at, std::min(c / kReturnSeconds, 1.0));
}

// How far back the pump's revolutions are looked for, and in what steps.
constexpr double kPumpLookBack = 5.0;  // seconds
constexpr double kPumpStep = 0.01;
constexpr double kPumpRateWindow = 0.1;  // the module's rate of change

// Coasting: throttle closed above idle, the fuel cut.
constexpr double kCoastThrottle = 2.0;
constexpr double kCoastRpm = 1500.0;
constexpr double kCoastAfr = 21.0;
constexpr double kNoise = 0.02;

// More fuel with load, and most in the middle of the RPM range where the
// engine breathes best: about -2 % at idle to +10 % at full throttle.
double RequiredTrim(double rpm, double throttle) {
  const double breathing = std::sin(std::numbers::pi * std::clamp(rpm, 0.0, 7000.0) / 7000.0);
  return -2.0 + 8.0 * throttle / 100.0 + 4.0 * breathing;
}

// What the wide-band sensor can show.
constexpr double kLeanestAfr = 22.0;
constexpr double kRichestAfr = 8.0;

}  // namespace

double WidebandAfr(const EngineState& state, double fuelTrimPercent) {
  const double fuel = std::max(100.0 + fuelTrimPercent, 1.0);
  const double afr = kStoichiometricAfr * (100.0 + RequiredTrim(state.rpm, state.throttle)) / fuel;
  return std::clamp(afr, kRichestAfr, kLeanestAfr);
}

double TransportDelay(double rpm) {
  const double f = std::clamp((rpm - kIdleRpm) / (kTopRpm - kIdleRpm), 0.0, 1.0);
  return 0.25 - 0.19 * f;
}

Engine::Engine(std::uint32_t noiseSeed, DriveProgram program, std::function<double()> clock)
    : program_(program), clock_(std::move(clock)), start_(Clock::now()), noise_(noiseSeed) {}

double Engine::Seconds() const {
  return clock_ ? clock_() : std::chrono::duration<double>(Clock::now() - start_).count();
}

DrivePoint Engine::DriveAt(double t) const { return program_ == DriveProgram::RollOns ? RollOnDrive(t) : Drive(t); }

EngineState Engine::Now() {
  std::lock_guard<std::mutex> guard(lock_);
  EngineState s;
  s.seconds = Seconds();
  if (held_) {
    s.rpm = heldRpm_;
    s.throttle = heldThrottle_;
  } else {
    const DrivePoint point = DriveAt(s.seconds);
    s.rpm = point.rpm;
    s.throttle = point.throttle;
    s.throttleRate = DriveAt(s.seconds + 0.1).throttle - s.throttle;
  }
  lastRpm_ = s.rpm;
  lastThrottle_ = s.throttle;
  revolutions_ += std::max(0.0, s.seconds - lastSeconds_) * s.rpm / 60.0;
  lastSeconds_ = s.seconds;
  s.revolutions = revolutions_;
  return s;
}

void Engine::Hold(double rpm, double throttle) {
  std::lock_guard<std::mutex> guard(lock_);
  priorRpm_ = held_ ? heldRpm_ : lastRpm_;
  priorThrottle_ = held_ ? heldThrottle_ : lastThrottle_;
  holdSeconds_ = Seconds();
  held_ = true;
  heldRpm_ = std::max(0.0, rpm);
  heldThrottle_ = std::clamp(throttle, 0.0, 100.0);
}

void Engine::Resume() {
  std::lock_guard<std::mutex> guard(lock_);
  held_ = false;
}

EngineState Engine::Produced(const EngineState& now) {
  std::lock_guard<std::mutex> guard(lock_);
  EngineState produced = now;
  produced.seconds = now.seconds - TransportDelay(now.rpm);
  if (held_) {
    const bool beforeHold = produced.seconds < holdSeconds_;
    produced.rpm = beforeHold ? priorRpm_ : heldRpm_;
    produced.throttle = beforeHold ? priorThrottle_ : heldThrottle_;
  } else {
    const DrivePoint point = DriveAt(produced.seconds);
    produced.rpm = point.rpm;
    produced.throttle = point.throttle;
  }
  return produced;
}

// The pump fires while the throttle rises faster than its trigger over
// 100 ms; its fuel lasts its revolutions from the last moment it fired.
// Looking back from `produced`, the revolutions turned since are counted
// until they reach the pump's: a firing within them enriches.
double Engine::PumpFuel(double produced, const AccelPump& pump) const {
  if (!pump.enabled || !(pump.revolutions > 0) || !(pump.adjustment != 0)) return 1.0;
  const double enriched = std::max(1.0 + pump.adjustment / 100.0, 0.01);
  const double rise = pump.trigger / 10.0;  // percent in 100 ms
  if (held_) {
    const double since = produced - holdSeconds_;
    const bool fired = heldThrottle_ - priorThrottle_ > rise;
    return fired && since >= 0.0 && heldRpm_ * since / 60.0 < pump.revolutions ? enriched : 1.0;
  }
  double turned = 0.0;
  for (double age = 0.0; age <= kPumpLookBack && turned < pump.revolutions; age += kPumpStep) {
    const double at = produced - age;
    if (DriveAt(at).throttle - DriveAt(at - kPumpRateWindow).throttle > rise) return enriched;
    turned += DriveAt(at).rpm * kPumpStep / 60.0;
  }
  return 1.0;
}

double Engine::SensorAfr(const EngineState& now, const EngineState& produced, double fuelTrimPercent,
                         const AccelPump& pump) {
  if (now.seconds < kSensorWarmUpSeconds) return 0.0;
  std::lock_guard<std::mutex> guard(lock_);
  const double share = 1.0 / PumpFuel(produced.seconds, pump);
  const bool coasting = produced.throttle < kCoastThrottle && produced.rpm > kCoastRpm;
  const double clean = coasting ? kCoastAfr : WidebandAfr(produced, fuelTrimPercent) * share;
  std::normal_distribution<double> noise(1.0, kNoise);
  return std::clamp(clean * noise(noise_), kRichestAfr, kLeanestAfr);
}

}  // namespace vsim
