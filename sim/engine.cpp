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

struct Point {
  double rpm;
  double throttle;
};

// The drive at time t: the sweep, a throttle snap to 70 % in 0.2 s while
// the RPM climbs to 3500, coasting back to idle with the throttle closed,
// and idling.
Point Drive(double t) {
  const double c = std::fmod(std::max(t, 0.0), kDriveSeconds);
  if (c < kCycleSeconds) return {kIdleRpm + (kTopRpm - kIdleRpm) * Sweep(c), SweepThrottle(c)};
  if (c < 32.0) return {kIdleRpm + 1250.0 * (c - 30.0), std::min(70.0, 5.0 + 325.0 * (c - 30.0))};
  if (c < 36.0) return {3500.0 - 625.0 * (c - 32.0), 0.0};
  return {kIdleRpm, 5.0};
}

// Readings of the exhaust of a quick throttle opening: the enrichment makes
// them rich for a while.
constexpr double kOpeningRate = 10.0;  // percent per 100 ms
constexpr double kEnrichmentSeconds = 0.6;
constexpr double kEnrichedShare = 0.82;
double Enrichment(double age) {
  if (age < 0.0 || age > kEnrichmentSeconds) return 1.0;
  return kEnrichedShare + (1.0 - kEnrichedShare) * age / kEnrichmentSeconds;
}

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

Engine::Engine(std::uint32_t noiseSeed) : start_(Clock::now()), noise_(noiseSeed) {}

EngineState Engine::Now() {
  std::lock_guard<std::mutex> guard(lock_);
  EngineState s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  if (held_) {
    s.rpm = heldRpm_;
    s.throttle = heldThrottle_;
  } else {
    const Point point = Drive(s.seconds);
    s.rpm = point.rpm;
    s.throttle = point.throttle;
    s.throttleRate = Drive(s.seconds + 0.1).throttle - s.throttle;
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
  holdSeconds_ = std::chrono::duration<double>(Clock::now() - start_).count();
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
    const Point point = Drive(produced.seconds);
    produced.rpm = point.rpm;
    produced.throttle = point.throttle;
  }
  return produced;
}

double Engine::SensorAfr(const EngineState& now, const EngineState& produced, double fuelTrimPercent) {
  if (now.seconds < kSensorWarmUpSeconds) return 0.0;
  std::lock_guard<std::mutex> guard(lock_);
  double share = 1.0;
  if (held_) {
    if (heldThrottle_ - priorThrottle_ > kOpeningRate) share = Enrichment(produced.seconds - holdSeconds_);
  } else {
    for (double age = 0.0; age <= kEnrichmentSeconds; age += 0.1) {
      const double at = produced.seconds - age;
      if (Drive(at + 0.1).throttle - Drive(at).throttle > kOpeningRate) share = std::min(share, Enrichment(age));
    }
  }
  const bool coasting = produced.throttle < kCoastThrottle && produced.rpm > kCoastRpm;
  const double clean = coasting ? kCoastAfr : WidebandAfr(produced, fuelTrimPercent) * share;
  std::normal_distribution<double> noise(1.0, kNoise);
  return std::clamp(clean * noise(noise_), kRichestAfr, kLeanestAfr);
}

}  // namespace vsim
