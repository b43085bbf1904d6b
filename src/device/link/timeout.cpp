#include "device/link/timeout.h"

TTimeout::TTimeout(int timeoutMs) { SetTimeout(timeoutMs); }

void TTimeout::Restart() { start_ = Clock::now(); }

void TTimeout::SetTimeout(int timeoutMs) {
  timeout_ = timeoutMs;
  Restart();
}

// Elapsed time counts in whole milliseconds, so the time-out expires at the
// first millisecond boundary past it: start + timeout + 1 ms.
TTimeout::Clock::time_point TTimeout::Deadline() const {
  return start_ + std::chrono::milliseconds(static_cast<long long>(timeout_) + 1);
}

bool TTimeout::Expired() const { return Clock::now() >= Deadline(); }
