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

}  // namespace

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
