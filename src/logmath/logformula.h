// A formula channel: a formula over a data log's channels, computed for
// every row of the log as one more column.
//
//   {AF2 - AFR 0} - 13.0
//   {AF2 - AFR 0} / 14.7
//   {Engine RPM} > 6000 && {TPS (%)} > 90
//   rate({Engine RPM})            per second, from the log's times
//   smooth({AF2 - AFR 0}, 0.5)    the average over 0.5 s around each row
//
// Channels are named in curly braces, exactly as the log's header names
// them (or in another case where that finds one channel). Besides them:
// numbers, + - * / ^, comparisons (< <= > >= == !=), && and ||, ?:,
// parentheses, abs, min, max and muparser's other functions (sqrt, log,
// sin...). A comparison is 1 or 0; a row where a named channel has no value
// gives no value (NaN). rate and smooth take any formula as their first
// argument; smooth's second is a time in seconds (a number above zero).
//
// Compile checks a formula against a log's channels; a formula that does
// not parse or names a channel the log lacks is refused with the place in
// the text (counted in bytes from 0) and the reason. Evaluate then computes
// it over the whole log in bulk.
//
// Not thread-safe; a compiled formula may be evaluated over the log it was
// compiled for (or one with the same columns) as often as wanted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/coretext.h"

class TDataLogReader;

struct TLogFormulaError {
  std::size_t Position = 0;  // byte of the formula's text, from 0
  TCoreText Reason;
};

class TLogFormula {
 public:
  TLogFormula();
  ~TLogFormula();
  TLogFormula(TLogFormula&&) noexcept;
  TLogFormula& operator=(TLogFormula&&) noexcept;

  // Reads `text` against `log`'s columns. False, with Error(), when the
  // formula does not parse or names a channel the log lacks.
  bool Compile(std::string_view text, const TDataLogReader& log);
  // Reads `text` without a log, for checking a formula while it is typed:
  // the channels it names must be among `names`, or may be any when
  // `names` is empty (no log is open).
  bool Check(std::string_view text, const std::vector<std::string>& names = {});
  [[nodiscard]] const TLogFormulaError& Error() const { return error_; }
  // Compiled against a log, ready to evaluate.
  [[nodiscard]] bool Compiled() const { return program_ != nullptr; }

  // The formula's value at each row of `log` (the log compiled against);
  // empty when not compiled.
  [[nodiscard]] std::vector<double> Evaluate(const TDataLogReader& log) const;
  // Digits worth showing: the most of the channels it names, at least 2.
  [[nodiscard]] int Decimals() const { return decimals_; }

  struct TProgram;

 private:
  bool Build(std::string_view text, const TDataLogReader* log, const std::vector<std::string>* names);

  std::unique_ptr<TProgram> program_;
  TLogFormulaError error_;
  int decimals_ = 2;
};

// The error as one line for the command line, its place counted from 1:
// "at character 7: the log has no channel ...".
std::string LogFormulaErrorText(const TLogFormulaError& error);
