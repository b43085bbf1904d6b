#include "engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vsim {

namespace {

constexpr double kCycleSeconds = 30.0;
constexpr double kIdleRpm = 1000.0;
constexpr double kTopRpm = 6500.0;

// Load of the sweep at time t, 0..1; the throttle leads the RPM by a second.
double Sweep(double t) { return (1.0 - std::cos(2.0 * std::numbers::pi * t / kCycleSeconds)) / 2.0; }
double SweepThrottle(double t) { return 5.0 + 90.0 * Sweep(t + 1.0); }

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

Engine::Engine() : start_(Clock::now()) {}

EngineState Engine::Now() {
  std::lock_guard<std::mutex> guard(lock_);
  EngineState s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  if (held_) {
    s.rpm = heldRpm_;
    s.throttle = heldThrottle_;
  } else {
    s.rpm = kIdleRpm + (kTopRpm - kIdleRpm) * Sweep(s.seconds);
    s.throttle = SweepThrottle(s.seconds);
    s.throttleRate = SweepThrottle(s.seconds + 0.1) - s.throttle;
  }
  revolutions_ += std::max(0.0, s.seconds - lastSeconds_) * s.rpm / 60.0;
  lastSeconds_ = s.seconds;
  s.revolutions = revolutions_;
  return s;
}

void Engine::Hold(double rpm, double throttle) {
  std::lock_guard<std::mutex> guard(lock_);
  held_ = true;
  heldRpm_ = std::max(0.0, rpm);
  heldThrottle_ = std::clamp(throttle, 0.0, 100.0);
}

void Engine::Resume() {
  std::lock_guard<std::mutex> guard(lock_);
  held_ = false;
}

}  // namespace vsim
