// The engine a simulated module sits on: a 40-second drive unless a test
// holds it at one operating point. The drive sweeps RPM and throttle slowly
// through the map for 30 seconds (idle to near wide-open throttle and back),
// then snaps the throttle open, coasts with the throttle closed from 3500 RPM
// and idles. The roll-on drive instead dwells at five points, rolling the
// throttle on from one to the next at 5 to 20 % a second, and closes back to
// the first. Its exhaust carries a wide-band air/fuel reading that answers
// the module's fuel trim as a real sensor does: late by the transport delay,
// noisy, 0.0 while it warms up, rich while the module's accelerator pump
// adds fuel and very lean while coasting. The noise is seeded, so a run can
// be replayed; a test may run the engine on a clock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

namespace vsim {

struct EngineState {
  double seconds = 0;        // since the module started
  double rpm = 0;
  double throttle = 0;       // percent, 0..100
  double throttleRate = 0;   // percent change per 100 ms
  double revolutions = 0;    // crankshaft revolutions since start
};

inline constexpr double kStoichiometricAfr = 14.7;

// The module's accelerator pump as its Accel Pump block and the Feature
// switch set it: while on, a throttle rise faster than `trigger` (tenths
// of a percent in 100 ms) adds `adjustment` percent of fuel for
// `revolutions` engine revolutions from the last moment the rise was that
// fast, however slowly the throttle rolls on otherwise.
struct AccelPump {
  bool enabled = false;
  double trigger = 0;      // tenths of a percent per 100 ms
  double revolutions = 0;
  double adjustment = 0;   // percent of fuel
};

enum class DriveProgram { Sweep, RollOns };

// Where the drive holds the engine at a moment.
struct DrivePoint {
  double rpm;
  double throttle;
};

// The wide-band air/fuel ratio in the exhaust while the module trims the
// injected fuel by `fuelTrimPercent`. At every operating point the engine
// needs a trim of its own to burn at the stoichiometric ratio: a fixed
// smooth surface over RPM and throttle that only the simulator knows, the
// "fuel requirement" a tuner finds by logging. More fuel than that makes
// the mixture richer in proportion: the ratio scales with
// (100 + requirement) / (100 + trim).
double WidebandAfr(const EngineState& state, double fuelTrimPercent);

// The time the exhaust takes from the cylinder to the wide-band sensor at
// `rpm`: 250 ms at idle falling to 60 ms at 6500 RPM.
double TransportDelay(double rpm);

// Seconds after start during which the wide-band sensor reads 0.0.
inline constexpr double kSensorWarmUpSeconds = 4.0;

class Engine {
 public:
  // `clock` gives the seconds since start (a test's own); without it the
  // steady clock's.
  explicit Engine(std::uint32_t noiseSeed = 27, DriveProgram program = DriveProgram::Sweep,
                  std::function<double()> clock = {});
  // The state now; advances the revolution count.
  EngineState Now();
  void Hold(double rpm, double throttle);
  void Resume();

  // The operating point whose exhaust reaches the sensor at `now`.
  EngineState Produced(const EngineState& now);
  // What the wide-band sensor shows at `now` for the exhaust of `produced`
  // burnt with `fuelTrimPercent` and what `pump` adds.
  double SensorAfr(const EngineState& now, const EngineState& produced, double fuelTrimPercent,
                   const AccelPump& pump = {});

 private:
  using Clock = std::chrono::steady_clock;
  [[nodiscard]] double Seconds() const;
  [[nodiscard]] DrivePoint DriveAt(double t) const;
  // The share of fuel the pump adds to the mixture made at `produced`; 1
  // when it adds none. With lock_ held.
  [[nodiscard]] double PumpFuel(double produced, const AccelPump& pump) const;

  DriveProgram program_;
  std::function<double()> clock_;
  std::mutex lock_;
  Clock::time_point start_;
  double lastSeconds_ = 0;
  double revolutions_ = 0;
  bool held_ = false;
  double heldRpm_ = 0;
  double heldThrottle_ = 0;
  // Where the engine was before the last hold, and when that hold began.
  double lastRpm_ = 0;
  double lastThrottle_ = 0;
  double priorRpm_ = 0;
  double priorThrottle_ = 0;
  double holdSeconds_ = 0;
  std::mt19937 noise_;
};

}  // namespace vsim
