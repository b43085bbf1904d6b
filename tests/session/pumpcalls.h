// Runs an owner's queued calls until a condition holds: how the session's
// tests wait for what the worker and the polling threads post back.
#pragma once

#include <chrono>
#include <functional>

#include "device/discovery/dispatcher.h"

// False when `condition` still does not hold after 20 s.
inline bool PumpCalls(TCallQueue& calls, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    calls.WaitAndRun(10);
  }
  return true;
}
