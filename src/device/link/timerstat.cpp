/*
 * Stopwatch on the steady clock: Restart marks the start, ElapsedMs measures fractional
 * milliseconds from it, and the text form shows seconds.
 */
#include "device/link/timerstat.h"

#include <cstdio>

TTimerStat::TTimerStat() { Restart(); }

void TTimerStat::Restart() { start_ = std::chrono::steady_clock::now(); }

double TTimerStat::ElapsedMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

std::string TTimerStat::ElapsedText() const { return FormatElapsed(ElapsedMs()); }

std::string TTimerStat::FormatElapsed(double elapsedMs) {
  char text[64];
  // 12345.6 ms prints as "[12.346]".
  std::snprintf(text, sizeof(text), "[%.3f]", elapsedMs * 0.001);
  return text;
}
