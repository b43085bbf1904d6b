/*
 * Turns a data log into suggested fuel-table corrections and into per-cell statistics of any
 * column. SuggestFrom serves both the log file reader and the in-memory rows through templates. It
 * picks the reading column, finds the log columns of the fuel table's axes and narrows to one map
 * section's rows. It then copies those columns out, scaling lambda to air/fuel when the target is
 * in air/fuel, checks that the logged table's grid matches the edited one, and runs
 * TZRFuelCorrector::Suggest. Suggested cells whose edited value differs at the table's shown
 * decimals from the logged value are flagged, and Changes leaves them out unless asked.
 */
#include "logmaps/logfuelsuggestion.h"

#include <algorithm>
#include <cmath>

#include "channels/logging/datalogreader.h"
#include "logmaps/livelogrows.h"
#include "map/build/zrcellcorrections.h"
#include "map/model/zraxis.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrmap.h"
#include "map/model/zrtabledata.h"

namespace logmaps {

namespace {

// Multiplies a lambda reading into an air/fuel ratio in SuggestFrom, e.g. lambda 0.9 becomes
// 13.23.
constexpr double kStoichiometricAfr = 14.7;
// Below this a ratio is lambda, above an air/fuel ratio (as the corrector
// tells them apart).
constexpr double kLambdaCeiling = 3.0;

// Case-sensitive, so "afr" or "lambda" in lower case never match the name rules below.
bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The name the module gives the channel an axis measures, for logs
// without channel ids.
std::string_view AxisChannelName(std::int32_t axisId) {
  switch (axisId) {
    case ZRAxisRpm: return "Engine RPM";
    case ZRAxisTps: return "TPS (%)";
    case ZRAxisPressure: return "Pressure";
    default: return {};
  }
}

// Decides by the median of the finite per-cell targets, so a few odd cells cannot tip it; with no
// finite target the constant decides. E.g. targets {13.0, 0.9, 0.85} give median 0.9, below 3.0,
// so lambda.
bool TargetInLambda(const TZRTableData& fuel, const TZRTableData* target, double constant) {
  std::vector<double> aims;
  for (double aim : TZRCellCorrections::CellTargets(fuel, target, constant))
    if (std::isfinite(aim)) aims.push_back(aim);
  if (aims.empty()) return constant < kLambdaCeiling;
  // Index size/2 takes the upper of the two middles for an even count; nth_element guarantees only
  // that element's place.
  const auto middle = aims.begin() + static_cast<std::ptrdiff_t>(aims.size() / 2);
  std::nth_element(aims.begin(), middle, aims.end());
  return *middle < kLambdaCeiling;
}

// The log's columns for the corrector, over `rows`.
struct Columns {
  // Parallel columns, one entry a row; coolant stays empty when the log has no coolant channel.
  std::vector<double> time, rpm, load, reading, coolant;

  // Packs the columns in the order the corrector's log aggregate declares them.
  [[nodiscard]] TZRFuelLog Log() const { return {time, rpm, load, reading, coolant}; }
};

// Copies rows [First, End); an inverted range clamps count to 0 and the loop runs no row. A
// coolant index below 0 means no coolant column.
template <class Log>
Columns Extract(const Log& log, TLogRows rows, int rpm, int load, int reading, int coolant,
                double readingScale) {
  Columns columns;
  const auto count = static_cast<std::size_t>(std::max(rows.End - rows.First, 0));
  for (auto* column : {&columns.time, &columns.rpm, &columns.load, &columns.reading}) column->reserve(count);
  if (coolant >= 0) columns.coolant.reserve(count);
  for (int row = rows.First; row < rows.End; ++row) {
    columns.time.push_back(log.Time(row));
    columns.rpm.push_back(log.Value(row, rpm));
    columns.load.push_back(log.Value(row, load));
    columns.reading.push_back(log.Value(row, reading) * readingScale);
    if (coolant >= 0) columns.coolant.push_back(log.Value(row, coolant));
  }
  return columns;
}

// Same size, same presence of each axis and exactly equal breakpoints; with no axes only the size
// is compared.
bool SameGrid(const TZRTableData& a, const TZRTableData& b) {
  if (a.ColumnCount() != b.ColumnCount() || a.RowCount() != b.RowCount()) return false;
  if ((a.ColumnAxis() == nullptr) != (b.ColumnAxis() == nullptr) || (a.RowAxis() == nullptr) != (b.RowAxis() == nullptr))
    return false;
  // The null test sits in the loop condition because the presence check above already proved b has
  // the axis whenever a has it.
  for (int c = 0; a.ColumnAxis() != nullptr && c < a.ColumnCount(); ++c)
    if (a.ColumnAxis()->GetValue(c) != b.ColumnAxis()->GetValue(c)) return false;
  for (int r = 0; a.RowAxis() != nullptr && r < a.RowCount(); ++r)
    if (a.RowAxis()->GetValue(r) != b.RowAxis()->GetValue(r)) return false;
  return true;
}

// Whether two values of a table differ in what it shows (its decimals).
bool Differs(const TZRTableData& table, double a, double b) {
  // Half a unit of the last shown decimal: with 1 decimal the threshold is 0.05, so 10.00 and
  // 10.04 do not differ but 10.00 and 10.05 do.
  return std::abs(a - b) >= 0.5 * std::pow(10.0, -table.Decimals());
}

}  // namespace

// Linear scan; Flagged holds only suggested cells, so it stays small.
bool TLogFuelSuggestion::IsFlagged(int column, int row) const {
  return std::any_of(Flagged.begin(), Flagged.end(),
                     [&](const TLogFlaggedCell& cell) { return cell.Column == column && cell.Row == row; });
}

// The change's old value is the table's value now, not the logged OldValue, and cells already
// equal at the shown precision are dropped. Nothing is returned when the corrector did not run or
// refused.
std::vector<TZRCellChange> TLogFuelSuggestion::Changes(const TZRTableData& edited, bool flaggedToo) const {
  std::vector<TZRCellChange> changes;
  if (!Ran() || Correction.Refused()) return changes;
  for (const TZRFuelCell& cell : Correction.Cells) {
    if (!cell.Suggested || (!flaggedToo && IsFlagged(cell.Column, cell.Row))) continue;
    const double now = edited.GetValue(cell.Column, cell.Row);
    if (Differs(edited, now, cell.NewValue)) changes.push_back({cell.Column, cell.Row, now, cell.NewValue});
  }
  return changes;
}

// The wide-band id wins whatever the name; otherwise the name must contain AFR or Lambda and
// neither Target nor Ticks.
bool IsMeasuredRatio(const TDataLogColumn& column) {
  if (column.ChannelId == kWidebandChannel) return true;
  const std::string& name = column.Name;
  return (Holds(name, "AFR") || Holds(name, "Lambda")) && !Holds(name, "Target") && !Holds(name, "Ticks");
}

// The wide-band channel never counts as lambda, and a name holding both Lambda and AFR reads as
// air/fuel.
bool IsLambdaColumn(const TDataLogColumn& column) {
  return column.ChannelId != kWidebandChannel && Holds(column.Name, "Lambda") && !Holds(column.Name, "AFR");
}

namespace {

// By the wide-band id first, else the first qualifying column in column order.
template <class Log>
int DefaultReadingColumnOf(const Log& log) {
  if (const int wideband = log.FindColumn(kWidebandChannel); wideband >= 0) return wideband;
  const auto& columns = log.Columns();
  const auto found = std::find_if(columns.begin(), columns.end(), IsMeasuredRatio);
  return found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
}

// An axis id is looked up as a channel id first; an axis id with no known name and no column gives
// -1.
template <class Log>
int AxisColumnOf(const Log& log, const TZRAxis* axis) {
  if (axis == nullptr) return -1;
  if (const int byId = log.FindColumn(static_cast<std::int64_t>(axis->AxisId())); byId >= 0) return byId;
  const std::string_view name = AxisChannelName(axis->AxisId());
  return name.empty() ? -1 : log.FindColumn(name);
}

// Without sections the whole log is one section 0 with no hash and no other rows. A section out of
// range, -1 included, picks the last. E.g. sections at rows 0, 500 and 1200 of 2000 rows with
// section -1: Section 2, rows [1200, 2000), OtherMapRows 1200.
template <class Log>
TLogMapRows MapRowsOf(const Log& log, int section) {
  const std::vector<TDataLogMapSection>& sections = log.MapSections();
  TLogMapRows chosen;
  chosen.Rows = {0, log.RowCount()};
  // At least 1, so callers can show "1 of 1" for a log without sections.
  chosen.SectionCount = std::max(static_cast<int>(sections.size()), 1);
  if (sections.empty()) return chosen;
  const int count = static_cast<int>(sections.size());
  chosen.Section = section < 0 || section >= count ? count - 1 : section;
  const auto at = static_cast<std::size_t>(chosen.Section);
  chosen.Rows = {sections[at].FirstRow, at + 1 < sections.size() ? sections[at + 1].FirstRow : log.RowCount()};
  chosen.MapHash = sections[at].Hash;
  chosen.OtherMapRows = log.RowCount() - (chosen.Rows.End - chosen.Rows.First);
  return chosen;
}

}  // namespace

int DefaultReadingColumn(const TDataLogReader& log) { return DefaultReadingColumnOf(log); }

int AxisColumn(const TDataLogReader& log, const TZRAxis* axis) { return AxisColumnOf(log, axis); }

TLogMapRows MapRows(const TDataLogReader& log, int section) { return MapRowsOf(log, section); }

// The range is clamped to [0, RowCount). A non-empty found mask counts only flagged rows, and rows
// past its end count as not found.
TZRCellStatistics CellStatistics(const TDataLogReader& log, const TZRTableData& table, int valueColumn,
                                 std::optional<TLogRows> rows, std::span<const std::uint8_t> found) {
  TZRCellStatistics statistics(table);
  const int rowColumn = AxisColumn(log, table.RowAxis());
  const int columnColumn = AxisColumn(log, table.ColumnAxis());
  if (rowColumn < 0 || columnColumn < 0 || valueColumn < 0 || valueColumn >= log.ColumnCount()) return statistics;
  const TLogRows range = rows.value_or(TLogRows{0, log.RowCount()});
  const auto counted = [&](int row) {
    const auto at = static_cast<std::size_t>(row);
    return found.empty() || (at < found.size() && found[at] != 0);
  };
  for (int row = std::max(range.First, 0); row < std::min(range.End, log.RowCount()); ++row)
    if (counted(row))
      statistics.Add(log.Value(row, rowColumn), log.Value(row, columnColumn), log.Value(row, valueColumn));
  return statistics;
}

// Searches device maps in order. A device map with the position but no matching table does not
// stop the search. owner is written only on success.
TZRTableData* FuelTable(const TZRMap& map, int position, const std::optional<std::string>& name,
                        TZRDeviceMap** owner) {
  for (TZRDeviceMap* deviceMap : map.DeviceMaps.Hold()) {
    TZRPosition* found = deviceMap->Positions.Find(position);
    if (found == nullptr) continue;
    for (TZRTableData* table : found->Tables.Hold()) {
      if (table->Kind() != ZRKindFuel || (name && table->Name() != *name)) continue;
      if (owner != nullptr) *owner = deviceMap;
      return table;
    }
  }
  return nullptr;
}

// Matches by pointer identity, so a copy of a table is in no position.
int PositionOf(const TZRDeviceMap& deviceMap, const TZRTableData& table) {
  for (TZRPosition* position : deviceMap.Positions.Hold())
    for (TZRTableData* each : position->Tables.Hold())
      if (each == &table) return position->Number;
  return -1;
}

namespace {

// Each check returns early with Problem set and the fields set so far kept; ReadingColumn is
// stored even when invalid.
template <class Log>
TLogFuelSuggestion SuggestFrom(const Log& log, const TZRTableData& fuel, const TZRTableData* target,
                               const TLogFuelRequest& request) {
  TLogFuelSuggestion suggestion;
  // An explicitly chosen column must still pass IsMeasuredRatio.
  suggestion.ReadingColumn = request.ReadingColumn >= 0 ? request.ReadingColumn : DefaultReadingColumnOf(log);
  const int reading = suggestion.ReadingColumn;
  if (reading < 0 || reading >= log.ColumnCount() ||
      !IsMeasuredRatio(log.Columns()[static_cast<std::size_t>(reading)])) {
    suggestion.Problem = TCoreText("the log has no measured air/fuel ratio or lambda: choose its wide-band channel");
    return suggestion;
  }
  // Axes come from fuel; SameGrid below ensures the logged table's axes are the same.
  const int rpm = AxisColumnOf(log, fuel.RowAxis());
  const int load = AxisColumnOf(log, fuel.ColumnAxis());
  if (rpm < 0 || load < 0) {
    suggestion.Problem = TCoreText("the log lacks the channels of the fuel table's axes");
    return suggestion;
  }
  suggestion.Map = MapRowsOf(log, request.Section);
  TZRFuelCorrectionOptions options = request.Options;
  // The log's header overrides any Accel Pump settings in the request's options.
  if (const std::optional<TDataLogAccelPump> pump = log.AccelPump()) {
    // The module's trigger is in tenths of a percent per 100 ms: numerically
    // percent per second.
    options.AccelPump = TZRFuelCorrectionOptions::TAccelPump{static_cast<double>(pump->Trigger),
                                                             static_cast<double>(pump->Revolutions)};
    suggestion.AccelPump = options.AccelPump;
  }
  const bool readingLambda = IsLambdaColumn(log.Columns()[static_cast<std::size_t>(reading)]);
  // The options' constant target is the fallback when no per-cell target is finite.
  const bool targetLambda = TargetInLambda(fuel, target, options.Cell.TargetAfr);
  // A lambda column against an air/fuel target is read as air/fuel ratios;
  // other mismatches stay for the corrector to refuse with its reason.
  suggestion.Converted = readingLambda && !targetLambda;
  // E.g. a lambda column against a 14.7 target: a reading of 0.95 is passed on as 13.965.
  const double scale = suggestion.Converted ? kStoichiometricAfr : 1.0;
  const Columns columns =
      Extract(log, suggestion.Map.Rows, rpm, load, reading, log.FindColumn(kCoolantChannel), scale);
  const TZRTableData& logged = request.LoggedTable != nullptr ? *request.LoggedTable : fuel;
  // Checked after extraction, so Map and Converted stay filled when this problem is reported.
  if (!SameGrid(logged, fuel)) {
    suggestion.Problem = TCoreText("the table's axes changed since the log was recorded; record a new log");
    return suggestion;
  }
  // Corrections scale the logged table's values, so suggestions hold for the map the log ran on.
  suggestion.Correction = TZRFuelCorrector::Suggest(logged, columns.Log(), target, options);
  // E.g. logged 42.0 and edited 45.0 at 1 decimal are flagged with Logged 42.0 and Edited 45.0;
  // the flags follow the order of Correction.Cells.
  for (const TZRFuelCell& cell : suggestion.Correction.Cells) {
    const double edited = fuel.GetValue(cell.Column, cell.Row);
    if (cell.Suggested && Differs(fuel, edited, cell.OldValue))
      suggestion.Flagged.push_back({cell.Column, cell.Row, cell.OldValue, edited});
  }
  return suggestion;
}

}  // namespace

// Instantiates the shared template for a log read from a file.
TLogFuelSuggestion SuggestFromLog(const TDataLogReader& log, const TZRTableData& fuel, const TZRTableData* target,
                                  const TLogFuelRequest& request) {
  return SuggestFrom(log, fuel, target, request);
}

// Instantiates the same template for rows recorded so far.
TLogFuelSuggestion SuggestFromLog(const TLogRowsInMemory& rows, const TZRTableData& fuel, const TZRTableData* target,
                                  const TLogFuelRequest& request) {
  return SuggestFrom(rows, fuel, target, request);
}

}  // namespace logmaps
