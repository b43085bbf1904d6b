// Fuel table corrections from a data log that prove themselves before they
// are written: rows logged while the engine was not steady are filtered out
// (each filter counting what it removed), each wide-band reading is placed
// at the operating point of the moment its exhaust was produced, a reading
// counts for the four cells around that point by its distance to them, and
// every cell reports how sure it is (weighted hits and the spread of its
// error). When the inputs look wrong -- readings in lambda against an
// air/fuel target or the other way round, a target no engine runs at, most
// visited cells wanting more than the largest change -- nothing is
// suggested and the result says why.
//
// The caller hands in plain columns of numbers, one entry per log row in
// time order, so the engine knows nothing of where the log came from.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "map/build/zrcellcorrections.h"

class TZRTableData;

// One data log as columns, all of the same length (Coolant may be empty
// when the log has no temperature channel). Missing values are NaN.
struct TZRFuelLog {
  std::span<const double> Time;     // seconds, rising
  std::span<const double> Rpm;      // the fuel table's row axis input
  std::span<const double> Load;     // the column axis input (TPS or pressure)
  std::span<const double> Reading;  // wide-band air/fuel ratio or lambda
  std::span<const double> Coolant;  // degrees Celsius; empty: not logged
};

enum TZRFuelFilter : int {
  ZRFilterValidRange,  // reading missing, 0.0 (sensor warming) or beyond what a sensor shows
  ZRFilterWarmUp,      // coolant below the limit
  ZRFilterCoasting,    // closed throttle above idle, and the hold-off after it
  ZRFilterThrottle,    // the hold-off after a quick throttle change
  ZRFilterEnrichment,  // after a throttle opening of any rate, readings richer than the settled dwell
  ZRFilterSteady,      // RPM or load changing faster than the steady-state limits
  ZRFilterCount
};

// The name of a filter as reports show it ("steady state", ...).
const char* ZRFuelFilterName(int filter);

struct TZRFuelCorrectionOptions {
  // MinRows is the least weighted hits a cell needs, MaxChange the largest
  // change either way (percent), TargetAfr the constant target when no
  // target table is given (an air/fuel ratio, or lambda below 3).
  TZRCorrectionOptions Cell{.MinRows = 50, .MaxChange = 10.0, .TargetAfr = 13.0};
  // Which filters apply, by TZRFuelFilter; a reading that is missing is
  // never counted, whatever the valid range filter says.
  std::array<bool, ZRFilterCount> Filters{true, true, true, true, true, true};
  // Steady state: RPM and load rates over the window.
  double SteadyWindow = 0.3;   // seconds
  double MaxRpmRate = 1500.0;  // RPM per second
  double MaxLoadRate = 25.0;   // load units (percent) per second
  // A throttle change faster than this starts a hold-off.
  double ThrottleEventRate = 60.0;  // percent per second
  double HoldOff = 1.0;             // seconds after a throttle change or coasting
  // Enrichment after a throttle opening (an accelerator pump's, or the
  // ECU's own): a rise of the load by at least MinOpening, however slow,
  // is an opening; the readings of the dwell that follows are compared
  // with its settled part, which begins EnrichmentWindow after the
  // opening ends (and not before the dwell's middle). Readings richer than
  // the settled ones beyond their noise are held off from the opening on,
  // for as long as they stay so; without a settled part (the load moves on)
  // the opening's first EnrichmentWindow is.
  double MinOpening = 2.0;          // load units (percent)
  double EnrichmentWindow = 1.0;    // seconds
  // The module's Accel Pump settings, when the log carries them: after an
  // opening faster than TriggerRate the enrichment lasts Revolutions of
  // the engine at the logged RPM (plus the transport delay), and those
  // readings are held off whatever they show.
  struct TAccelPump {
    double TriggerRate = 0.0;  // load units (percent) per second
    double Revolutions = 0.0;
  };
  std::optional<TAccelPump> AccelPump;
  // Coasting: load at or below CoastLoad while the RPM is above CoastRpm.
  double CoastLoad = 2.0;
  double CoastRpm = 1500.0;
  // Readings a working sensor shows, in lambda (times 14.7 for AFR).
  double ValidLambdaLow = 0.55;
  double ValidLambdaHigh = 1.40;
  double MinCoolant = 70.0;  // degrees Celsius
  // Transport delay from injection to the sensor, falling linearly with
  // RPM from DelayAtIdle at IdleRpm to DelayAtRedline at RedlineRpm.
  bool DelayCorrection = true;
  double DelayAtIdle = 0.25;  // seconds
  double DelayAtRedline = 0.06;
  double IdleRpm = 1000.0;
  double RedlineRpm = 6500.0;
  // Refused when more than this share of the cells with enough hits want
  // a change beyond MaxChange.
  double MaxShareBeyondLimit = 0.5;
};

// What the engine found for one cell of the fuel table.
struct TZRFuelCell {
  int Column = 0;
  int Row = 0;
  double OldValue = 0.0;
  double NewValue = 0.0;  // OldValue when the cell gets no suggestion
  double Hits = 0.0;      // sum of the weights of the readings
  double Error = 0.0;     // weighted mean of measured / target - 1, percent
  double Spread = 0.0;    // weighted standard deviation of that error, percent
  bool Suggested = false;
};

struct TZRFuelCorrection {
  // Empty when suggestions were made; otherwise why none were. The same
  // as a text with %1, %2, ... and the values that go there, for a window
  // to translate.
  std::string Refusal;
  std::string RefusalFormat;
  std::vector<std::string> RefusalValues;
  std::array<long long, ZRFilterCount> Removed{};
  long long Rows = 0;      // rows in the log
  long long Used = 0;      // rows that counted for a cell
  std::vector<TZRFuelCell> Cells;  // every cell with hits, row after row

  [[nodiscard]] bool Refused() const { return !Refusal.empty(); }
  // The changes of the suggested cells whose value moves.
  [[nodiscard]] std::vector<TZRCellChange> Changes() const;
};

// The delay from injection to the wide-band reading at `rpm`.
double ZRSensorDelay(const TZRFuelCorrectionOptions& options, double rpm);

// The four cells around (column, row) inputs and their bilinear weights,
// which sum to 1; a point beyond the first or last breakpoint counts for
// the edge cells. Fewer than four entries (weight 0 dropped) at an edge.
struct TZRCellWeight {
  int Column = 0;
  int Row = 0;
  double Weight = 0.0;
};
std::vector<TZRCellWeight> ZRBilinearWeights(std::span<const double> columns, std::span<const double> rows,
                                             double columnValue, double rowValue);

class TZRFuelCorrector {
 public:
  // The corrections of `fuel` from `log` toward `target` (a Target AFR
  // table, or null for options.Cell.TargetAfr).
  static TZRFuelCorrection Suggest(const TZRTableData& fuel, const TZRFuelLog& log, const TZRTableData* target,
                                   const TZRFuelCorrectionOptions& options);
};
