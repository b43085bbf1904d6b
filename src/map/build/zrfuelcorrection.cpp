#include "map/build/zrfuelcorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "common/coretext.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrtabledata.h"

namespace {

constexpr double kStoichiometricAfr = 14.7;
// Below this a ratio is read as lambda, above as an air/fuel ratio.
constexpr double kLambdaCeiling = 3.0;
// Targets outside this band of lambda are no engine's.
constexpr double kLeanestTargetLambda = 1.3;
constexpr double kRichestTargetLambda = 0.6;
constexpr double kNever = -std::numeric_limits<double>::infinity();

std::string Number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

double Median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

bool IsLambda(double ratio) { return ratio < kLambdaCeiling; }
TZRFuelCorrection Refused(std::string format, std::vector<std::string> values = {}) {
  TZRFuelCorrection refused;
  refused.Refusal = TCoreText::Fill(format, values);
  refused.RefusalFormat = std::move(format);
  refused.RefusalValues = std::move(values);
  return refused;
}

// Per row: where the steady-state and event windows and the hold-offs put it.
struct RowState {
  bool steady = false;
  double loadRate = 0.0;      // load change over the steady window, per second (signed)
  double lastEvent = kNever;  // time of the last quick throttle change at or before the row
  double lastCoast = kNever;  // time of the last coasting row at or before the row
};

// Settled readings fewer than this give no reference to compare with.
constexpr std::size_t kMinSettledRows = 5;
// Readings are compared as means over this much time either side, which
// takes most of the sensor's noise out of one row.
constexpr double kCompareHalfWindow = 0.125;  // seconds
// How many standard errors of the settled readings a mean must lie below
// them to count as richer, and the least difference that counts.
constexpr double kNoiseMargin = 2.0;
constexpr double kLeastRicher = 0.005;

std::vector<RowState> ScanRows(const TZRFuelLog& log, const TZRFuelCorrectionOptions& options) {
  const std::size_t count = log.Time.size();
  std::vector<RowState> states(count);
  std::size_t back = 0;  // the last row at least SteadyWindow before the current one
  double lastEvent = kNever, lastCoast = kNever;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = log.Time[i];
    while (back + 1 < i && log.Time[back + 1] <= t - options.SteadyWindow) ++back;
    const double span = t - log.Time[back];
    if (back < i && log.Time[back] <= t - options.SteadyWindow && span > 0.0) {
      const double rpmRate = std::abs(log.Rpm[i] - log.Rpm[back]) / span;
      const double loadRate = std::abs(log.Load[i] - log.Load[back]) / span;
      states[i].steady = rpmRate <= options.MaxRpmRate && loadRate <= options.MaxLoadRate;
      states[i].loadRate = (log.Load[i] - log.Load[back]) / span;
      if (loadRate > options.ThrottleEventRate) lastEvent = t;
    }
    if (log.Load[i] <= options.CoastLoad && log.Rpm[i] > options.CoastRpm) lastCoast = t;
    states[i].lastEvent = lastEvent;
    states[i].lastCoast = lastCoast;
  }
  return states;
}

// A rise of the load by at least MinOpening, however slow: from the last
// row before it to the row of its highest load.
struct Opening {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Opening> FindOpenings(const TZRFuelLog& log, const TZRFuelCorrectionOptions& options) {
  std::vector<Opening> openings;
  std::optional<std::size_t> low;  // the last row of the lowest load since the last opening ended
  std::optional<Opening> rising;
  for (std::size_t i = 0; i < log.Time.size(); ++i) {
    const double load = log.Load[i];
    if (std::isnan(load)) continue;
    if (!rising) {
      if (!low || load <= log.Load[*low]) {
        low = i;
      } else if (load - log.Load[*low] >= options.MinOpening) {
        rising = Opening{*low, i};
      }
      continue;
    }
    const double highest = log.Load[rising->end];
    if (load > highest) {
      rising->end = i;
    } else if (log.Time[i] - log.Time[rising->end] >= options.SteadyWindow || load < highest - options.MinOpening) {
      // Held, or closing again: the rise is over.
      openings.push_back(*rising);
      rising.reset();
      low = i;
    }
  }
  if (rising) openings.push_back(*rising);
  return openings;
}

// The row at or before `time`; 0 before the first.
std::size_t RowAt(std::span<const double> times, double time) {
  const auto after = std::upper_bound(times.begin(), times.end(), time);
  return after == times.begin() ? 0 : static_cast<std::size_t>(after - times.begin() - 1);
}

double Between(std::span<const double> values, std::size_t row, double fraction) {
  if (fraction <= 0.0 || row + 1 >= values.size()) return values[row];
  return values[row] + (values[row + 1] - values[row]) * fraction;
}

struct CellSums {
  double weight = 0.0;
  double error = 0.0;
  double squares = 0.0;
};

}  // namespace

const char* ZRFuelFilterName(int filter) {
  switch (filter) {
    case ZRFilterValidRange: return "valid range";
    case ZRFilterWarmUp: return "warm-up";
    case ZRFilterCoasting: return "coasting";
    case ZRFilterThrottle: return "throttle change";
    case ZRFilterEnrichment: return "enrichment";
    case ZRFilterSteady: return "steady state";
    default: return "";
  }
}

std::vector<TZRCellChange> TZRFuelCorrection::Changes() const {
  std::vector<TZRCellChange> changes;
  if (Refused()) return changes;
  for (const TZRFuelCell& cell : Cells)
    if (cell.Suggested && cell.NewValue != cell.OldValue) changes.push_back({cell.Column, cell.Row, cell.OldValue, cell.NewValue});
  return changes;
}

double ZRSensorDelay(const TZRFuelCorrectionOptions& options, double rpm) {
  if (!options.DelayCorrection || !(options.RedlineRpm > options.IdleRpm)) return 0.0;
  const double f = std::clamp((rpm - options.IdleRpm) / (options.RedlineRpm - options.IdleRpm), 0.0, 1.0);
  return options.DelayAtIdle + (options.DelayAtRedline - options.DelayAtIdle) * (std::isnan(f) ? 0.0 : f);
}

namespace {

// Index and fraction of `value` between breakpoints: the weight of the
// upper one; at or beyond an end the end breakpoint takes it all.
bool Locate(std::span<const double> breakpoints, double value, int& index, double& fraction) {
  const int count = static_cast<int>(breakpoints.size());
  if (count == 0 || std::isnan(value)) return false;
  index = 0;
  fraction = 0.0;
  if (count == 1 || value <= breakpoints[0]) return true;
  if (value >= breakpoints[static_cast<std::size_t>(count - 1)]) {
    index = count - 1;
    return true;
  }
  const auto after = std::upper_bound(breakpoints.begin(), breakpoints.end(), value);
  index = static_cast<int>(after - breakpoints.begin()) - 1;
  const double low = breakpoints[static_cast<std::size_t>(index)], high = *after;
  fraction = high > low ? (value - low) / (high - low) : 0.0;
  return std::isfinite(fraction);
}

}  // namespace

namespace {

// The bilinear corners with a weight above 0; returns how many.
int Corners(std::span<const double> columns, std::span<const double> rows, double columnValue, double rowValue,
            std::array<TZRCellWeight, 4>& corners) {
  int column = 0, row = 0;
  double fc = 0.0, fr = 0.0;
  if (!Locate(columns, columnValue, column, fc) || !Locate(rows, rowValue, row, fr)) return 0;
  const TZRCellWeight all[] = {{column, row, (1 - fc) * (1 - fr)},
                               {column + 1, row, fc * (1 - fr)},
                               {column, row + 1, (1 - fc) * fr},
                               {column + 1, row + 1, fc * fr}};
  int count = 0;
  for (const TZRCellWeight& corner : all)
    if (corner.Weight > 0.0) corners[static_cast<std::size_t>(count++)] = corner;
  return count;
}

}  // namespace

std::vector<TZRCellWeight> ZRBilinearWeights(std::span<const double> columns, std::span<const double> rows,
                                             double columnValue, double rowValue) {
  std::array<TZRCellWeight, 4> corners;
  const int count = Corners(columns, rows, columnValue, rowValue, corners);
  return {corners.begin(), corners.begin() + count};
}

namespace {

class Run {
 public:
  Run(const TZRTableData& fuel, const TZRFuelLog& log, const TZRTableData* target,
      const TZRFuelCorrectionOptions& options)
      : fuel_(fuel), log_(log), options_(options),
        columns_(ZRAxisBreakpoints(fuel.ColumnAxis())), rows_(ZRAxisBreakpoints(fuel.RowAxis())),
        targets_(TZRCellCorrections::CellTargets(fuel, target, options.Cell.TargetAfr)),
        sums_(targets_.size()) {}

  TZRFuelCorrection Result() {
    result_.Rows = static_cast<long long>(log_.Time.size());
    if (!CheckUnits()) return result_;
    if (!CheckTargets()) return result_;
    Accumulate();
    Conclude();
    return result_;
  }

 private:
  bool Refuse(std::string format, std::vector<std::string> values = {}) {
    TZRFuelCorrection refused = Refused(std::move(format), std::move(values));
    result_.Refusal = std::move(refused.Refusal);
    result_.RefusalFormat = std::move(refused.RefusalFormat);
    result_.RefusalValues = std::move(refused.RefusalValues);
    return false;
  }

  bool CheckUnits() {
    std::vector<double> readings;
    readings.reserve(log_.Reading.size());
    for (double r : log_.Reading)
      if (r > 0.0 && std::isfinite(r)) readings.push_back(r);
    const double reading = Median(std::move(readings));
    if (std::isnan(reading)) return Refuse("the log holds no wide-band reading above 0");
    std::vector<double> aims;
    for (double aim : targets_)
      if (!std::isnan(aim)) aims.push_back(aim);
    const double aim = Median(std::move(aims));
    if (std::isnan(aim)) return Refuse("the target table has no value for the fuel table's cells");
    readingLambda_ = IsLambda(reading);
    if (readingLambda_ != IsLambda(aim)) {
      return Refuse(readingLambda_ ? "the readings look like lambda (median %1) but the target is an air/fuel ratio "
                                     "(%2); choose a target in the readings' units"
                                   : "the readings look like an air/fuel ratio (median %1) but the target is lambda "
                                     "(%2); choose a target in the readings' units",
                    {Number(reading, 2), Number(aim, 2)});
    }
    return true;
  }

  bool CheckTargets() {
    const double scale = readingLambda_ ? 1.0 : kStoichiometricAfr;
    for (std::size_t at = 0; at < targets_.size(); ++at) {
      const double aim = targets_[at];
      if (std::isnan(aim) || (aim >= kRichestTargetLambda * scale && aim <= kLeanestTargetLambda * scale)) continue;
      const std::size_t width = columns_.size();
      return Refuse("the target holds %1 at %2 RPM, %3: no engine runs at it; check the target",
                    {Number(aim, 2), Number(rows_.empty() ? 0 : rows_[at / width], 0), Number(columns_[at % width], 1)});
    }
    return true;
  }

  // The filter that removes row i, or -1 when it counts.
  int Filter(std::size_t i, double produced, std::size_t source) const {
    const double scale = readingLambda_ ? 1.0 : kStoichiometricAfr;
    const double reading = log_.Reading[i];
    if (!std::isfinite(reading)) return ZRFilterValidRange;
    const auto on = [this](TZRFuelFilter filter) { return options_.Filters[static_cast<std::size_t>(filter)]; };
    if (on(ZRFilterValidRange) &&
        !(reading >= options_.ValidLambdaLow * scale && reading <= options_.ValidLambdaHigh * scale))
      return ZRFilterValidRange;
    if (on(ZRFilterWarmUp) && !log_.Coolant.empty() && log_.Coolant[i] < options_.MinCoolant) return ZRFilterWarmUp;
    const RowState& state = states_[source];
    if (on(ZRFilterCoasting) && produced - state.lastCoast < options_.HoldOff) return ZRFilterCoasting;
    if (on(ZRFilterThrottle) && produced - state.lastEvent < options_.HoldOff) return ZRFilterThrottle;
    if (on(ZRFilterEnrichment) && enriched_[i]) return ZRFilterEnrichment;
    if (on(ZRFilterSteady) && !state.steady) return ZRFilterSteady;
    return -1;
  }

  // When each reading's mixture was made, never before the reading ahead
  // of it, so that the readings stay in order (the delay shrinks as the
  // RPM rises).
  void PlaceReadings() {
    produced_.resize(log_.Time.size());
    for (std::size_t i = 0; i < log_.Time.size(); ++i) {
      produced_[i] = log_.Time[i] - ZRSensorDelay(options_, log_.Rpm[i]);
      if (i > 0 && !(produced_[i] >= produced_[i - 1])) produced_[i] = produced_[i - 1];
    }
  }

  // The first reading made at or after `time`.
  [[nodiscard]] std::size_t ReadingFrom(double time) const {
    return static_cast<std::size_t>(std::lower_bound(produced_.begin(), produced_.end(), time) - produced_.begin());
  }

  [[nodiscard]] bool Readable(std::size_t i) const {
    const double reading = log_.Reading[i];
    return std::isfinite(reading) && reading > 0.0;
  }

  // Where the dwell after `opening` ends: at the next opening, when the
  // load leaves the opening's level, or with the log.
  [[nodiscard]] std::size_t DwellEnd(const Opening& opening, std::size_t next) const {
    const double level = log_.Load[opening.end];
    for (std::size_t i = opening.end + 1; i < next; ++i)
      if (std::abs(log_.Load[i] - level) > options_.MinOpening) return i;
    return next;
  }

  // The mean reading over the compare window around reading `i`, and how
  // many readings it took.
  [[nodiscard]] double LocalMean(std::size_t i, std::size_t& n) const {
    double sum = 0.0;
    n = 0;
    const auto add = [&](std::size_t k) {
      if (!Readable(k)) return;
      sum += log_.Reading[k];
      ++n;
    };
    for (std::size_t k = i; k < produced_.size() && produced_[k] <= produced_[i] + kCompareHalfWindow; ++k) add(k);
    for (std::size_t k = i; k-- > 0 && produced_[k] >= produced_[i] - kCompareHalfWindow;) add(k);
    return n > 0 ? sum / static_cast<double>(n) : std::nan("");
  }

  // Marks the readings an opening's enrichment made.
  void MarkEnrichment(const Opening& opening, std::size_t next) {
    const std::size_t dwellEnd = DwellEnd(opening, next);
    const double from = log_.Time[opening.begin + 1];
    const double until = dwellEnd < log_.Time.size() ? log_.Time[dwellEnd] : log_.Time.back() + 1.0;
    const double ended = log_.Time[opening.end];
    const double settled = std::max(ended + options_.EnrichmentWindow, (ended + until) / 2.0);
    double sum = 0.0, squares = 0.0;
    std::size_t n = 0;
    for (std::size_t i = ReadingFrom(settled); i < produced_.size() && produced_[i] < until; ++i) {
      if (!Readable(i)) continue;
      sum += log_.Reading[i];
      squares += log_.Reading[i] * log_.Reading[i];
      ++n;
    }
    std::size_t i = ReadingFrom(from);
    if (n < kMinSettledRows) {
      // Nothing settled to compare with (the load moves on, as in a long
      // sweep): the first window of the opening is held off, where an
      // enrichment would be.
      for (; i < produced_.size() && produced_[i] < from + options_.EnrichmentWindow; ++i) enriched_[i] = true;
      return;
    }
    const double reference = sum / static_cast<double>(n);
    const double deviation = std::sqrt(std::max(0.0, squares / static_cast<double>(n) - reference * reference));
    const auto richer = [&](std::size_t k) {
      std::size_t local = 0;
      const double mean = LocalMean(k, local);
      const double margin =
          std::max(kNoiseMargin * deviation / std::sqrt(static_cast<double>(local)), kLeastRicher * reference);
      return local > 0 && mean < reference - margin;
    };
    // The enrichment may reach the sensor some rows into a slow opening
    // (an accelerator pump that fires when the rise quickens): it begins
    // with the first richer reading up to EnrichmentWindow after the
    // opening ended, and lasts while the readings stay richer.
    const double latestStart = std::min(ended + options_.EnrichmentWindow, settled);
    while (i < produced_.size() && produced_[i] < latestStart && !richer(i)) ++i;
    for (; i < produced_.size() && produced_[i] < settled && richer(i); ++i) enriched_[i] = true;
  }

  // The time at which the engine has turned `revolutions` from row `row`
  // on, at the logged RPM; the log's end when it does not get there.
  [[nodiscard]] double AfterRevolutions(std::size_t row, double revolutions) const {
    double turned = 0.0;
    for (std::size_t k = row; k + 1 < log_.Time.size(); ++k) {
      const double span = log_.Time[k + 1] - log_.Time[k];
      const double rpm = std::isfinite(log_.Rpm[k]) ? std::max(log_.Rpm[k], 0.0) : 0.0;
      const double step = rpm / 60.0 * span;
      if (turned + step >= revolutions) return log_.Time[k] + (step > 0.0 ? (revolutions - turned) / step * span : 0.0);
      turned += step;
    }
    return log_.Time.empty() ? 0.0 : log_.Time.back();
  }

  // The module's own pump fires whenever the throttle rises faster than
  // its trigger rate (measured over the module's 100 ms) and adds fuel
  // for its revolutions from the last time it fired: the readings of that
  // mixture, placed by the transport delay, are held off whatever they
  // show.
  void MarkAccelPump() {
    const TZRFuelCorrectionOptions::TAccelPump& pump = *options_.AccelPump;
    constexpr double kPumpRateWindow = 0.1;  // seconds, the module's rate of change
    std::size_t back = 0;
    for (std::size_t row = 1; row < log_.Time.size(); ++row) {
      const double t = log_.Time[row];
      while (back + 1 < row && log_.Time[back + 1] <= t - kPumpRateWindow) ++back;
      const double span = t - log_.Time[back];
      if (!(span > 0.0) || !((log_.Load[row] - log_.Load[back]) / span > pump.TriggerRate)) continue;
      const double until = AfterRevolutions(row, pump.Revolutions);
      for (std::size_t i = ReadingFrom(t); i < produced_.size() && produced_[i] <= until; ++i)
        enriched_[i] = true;
    }
  }

  void FindEnrichment() {
    enriched_.assign(log_.Time.size(), false);
    if (options_.AccelPump) MarkAccelPump();
    const std::vector<Opening> openings = FindOpenings(log_, options_);
    for (std::size_t k = 0; k < openings.size(); ++k)
      MarkEnrichment(openings[k], k + 1 < openings.size() ? openings[k + 1].begin : log_.Time.size());
  }

  void Accumulate() {
    states_ = ScanRows(log_, options_);
    PlaceReadings();
    FindEnrichment();
    for (std::size_t i = 0; i < log_.Time.size(); ++i) {
      const double produced = log_.Time[i] - ZRSensorDelay(options_, log_.Rpm[i]);
      const std::size_t source = RowAt(log_.Time, produced);
      const int filter = Filter(i, produced, source);
      if (filter >= 0) {
        ++result_.Removed[static_cast<std::size_t>(filter)];
        continue;
      }
      const double span = source + 1 < log_.Time.size() ? log_.Time[source + 1] - log_.Time[source] : 0.0;
      const double fraction = span > 0.0 ? std::clamp((produced - log_.Time[source]) / span, 0.0, 1.0) : 0.0;
      const double rpm = Between(log_.Rpm, source, fraction), load = Between(log_.Load, source, fraction);
      bool counted = false;
      std::array<TZRCellWeight, 4> corners;
      const int count = Corners(columns_, rows_, load, rpm, corners);
      for (int c = 0; c < count; ++c) {
        const TZRCellWeight& w = corners[static_cast<std::size_t>(c)];
        const std::size_t at = static_cast<std::size_t>(w.Row) * columns_.size() + static_cast<std::size_t>(w.Column);
        if (at >= sums_.size() || !(targets_[at] > 0.0)) continue;
        const double error = log_.Reading[i] / targets_[at] - 1.0;
        sums_[at].weight += w.Weight;
        sums_[at].error += w.Weight * error;
        sums_[at].squares += w.Weight * error * error;
        counted = true;
      }
      if (counted) ++result_.Used;
    }
  }

  void Conclude() {
    const double minHits = std::max(options_.Cell.MinRows, 1);
    int eligible = 0, beyond = 0;
    const std::size_t width = columns_.size();
    for (std::size_t at = 0; at < sums_.size(); ++at) {
      const CellSums& sums = sums_[at];
      if (sums.weight <= 0.0) continue;
      TZRFuelCell cell;
      cell.Column = static_cast<int>(at % width);
      cell.Row = static_cast<int>(at / width);
      cell.OldValue = cell.NewValue = fuel_.GetValue(cell.Column, cell.Row);
      cell.Hits = sums.weight;
      const double mean = sums.error / sums.weight;
      cell.Error = mean * 100.0;
      cell.Spread = std::sqrt(std::max(0.0, sums.squares / sums.weight - mean * mean)) * 100.0;
      if (cell.Hits >= minHits) {
        const double ideal = TZRCellCorrections::IdealValue(cell.OldValue, 1.0 + mean, 1.0);
        ++eligible;
        if (std::abs(ideal - cell.OldValue) > options_.Cell.MaxChange) ++beyond;
        cell.NewValue = TZRCellCorrections::LimitedValue(fuel_, cell.OldValue, ideal, options_.Cell.MaxChange);
        cell.Suggested = true;
      }
      result_.Cells.push_back(cell);
    }
    if (eligible == 0) {
      long long removed = 0;
      for (long long n : result_.Removed) removed += n;
      Refuse("no cell has %1 weighted hits (%2 of %3 rows removed by the filters); log longer at steady points",
             {Number(minHits, 0), std::to_string(removed), std::to_string(result_.Rows)});
    } else if (beyond > options_.MaxShareBeyondLimit * eligible) {
      Refuse("%1 of %2 cells with enough hits would move by more than %3 %; check the target and the wide-band "
             "channel",
             {std::to_string(beyond), std::to_string(eligible), Number(options_.Cell.MaxChange, 1)});
    }
    if (result_.Refused())
      for (TZRFuelCell& cell : result_.Cells) cell.NewValue = cell.OldValue, cell.Suggested = false;
  }

  const TZRTableData& fuel_;
  const TZRFuelLog& log_;
  const TZRFuelCorrectionOptions& options_;
  std::vector<double> columns_;
  std::vector<double> rows_;
  std::vector<double> targets_;
  std::vector<CellSums> sums_;
  std::vector<RowState> states_;
  // Per row: when its reading's mixture was made (kept in order), and
  // whether an opening's enrichment made it.
  std::vector<double> produced_;
  std::vector<bool> enriched_;
  bool readingLambda_ = false;
  TZRFuelCorrection result_;
};

}  // namespace

TZRFuelCorrection TZRFuelCorrector::Suggest(const TZRTableData& fuel, const TZRFuelLog& log,
                                            const TZRTableData* target, const TZRFuelCorrectionOptions& options) {
  const std::size_t rows = log.Time.size();
  if (log.Rpm.size() != rows || log.Load.size() != rows || log.Reading.size() != rows ||
      (!log.Coolant.empty() && log.Coolant.size() != rows)) {
    return Refused("the log's columns differ in length");
  }
  const TZRCellLookup grid(fuel);
  if (grid.ColumnCount() != fuel.ColumnCount() || grid.RowCount() != fuel.RowCount() || grid.RowCount() == 0 ||
      grid.ColumnCount() == 0) {
    return Refused("the table's axes do not match its cells");
  }
  return Run(fuel, log, target, options).Result();
}
