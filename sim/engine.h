// The engine a simulated module sits on: RPM and throttle sweep slowly
// through the map (a 30-second cycle from idle to near wide-open throttle
// and back) unless a test holds them at one operating point. Its exhaust
// carries a wide-band air/fuel reading that answers the module's fuel trim.
#pragma once

#include <chrono>
#include <mutex>

namespace vsim {

struct EngineState {
  double seconds = 0;        // since the module started
  double rpm = 0;
  double throttle = 0;       // percent, 0..100
  double throttleRate = 0;   // percent change per 100 ms
  double revolutions = 0;    // crankshaft revolutions since start
};

inline constexpr double kStoichiometricAfr = 14.7;

// The wide-band air/fuel ratio in the exhaust while the module trims the
// injected fuel by `fuelTrimPercent`. At every operating point the engine
// needs a trim of its own to burn at the stoichiometric ratio: a fixed
// smooth surface over RPM and throttle that only the simulator knows, the
// "fuel requirement" a tuner finds by logging. More fuel than that makes
// the mixture richer in proportion: the ratio scales with
// (100 + requirement) / (100 + trim).
double WidebandAfr(const EngineState& state, double fuelTrimPercent);

class Engine {
 public:
  Engine();
  // The state now; advances the revolution count.
  EngineState Now();
  void Hold(double rpm, double throttle);
  void Resume();

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex lock_;
  Clock::time_point start_;
  double lastSeconds_ = 0;
  double revolutions_ = 0;
  bool held_ = false;
  double heldRpm_ = 0;
  double heldThrottle_ = 0;
};

}  // namespace vsim
