// Stopwatch with a text form, for progress and log read-outs.
#pragma once

#include <chrono>
#include <string>

class TTimerStat {
 public:
  TTimerStat();

  void Restart();
  [[nodiscard]] double ElapsedMs() const;
  // The elapsed seconds with three decimals in brackets: "[12.345]".
  [[nodiscard]] std::string ElapsedText() const;
  // The same text for a given number of milliseconds.
  [[nodiscard]] static std::string FormatElapsed(double elapsedMs);

 private:
  std::chrono::steady_clock::time_point start_;
};
