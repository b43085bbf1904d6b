// Millisecond time-out used by every wait of the device link.
#pragma once

#include <chrono>

class TTimeout {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TTimeout(int timeoutMs);

  // Starts the clock again with the same time-out.
  void Restart();
  // Stores a new time-out and restarts the clock.
  void SetTimeout(int timeoutMs);
  [[nodiscard]] int Timeout() const { return timeout_; }

  // True once more whole milliseconds than the time-out have passed since the
  // last restart; a time-out of 0 therefore expires one millisecond later.
  [[nodiscard]] bool Expired() const;
  // The first instant at which `Expired` turns true; waits on condition
  // variables use it as their deadline.
  [[nodiscard]] Clock::time_point Deadline() const;

 private:
  Clock::time_point start_;
  int timeout_ = 0;
};
