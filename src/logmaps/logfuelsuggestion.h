// From a data log to a fuel table's cells, the one way the window and
// `veltroctl log suggest` both take:
//
// - the axes: the log column of the axis's channel id, else (a log written
//   by another program) the column named as the module names that channel;
// - the wide-band reading: the column the user names, else "AF2 - AFR 0"
//   by its id, else the first column named as a measured AFR or lambda (not
//   a target, not raw ticks); a lambda column against an air/fuel target
//   is converted (times 14.7), so that a log with a lambda column alone
//   corrects toward the usual target;
// - coolant ("Engine Temp") where the log has it, for the warm-up filter;
// - the rows of one map: a log's map sections (datalogreader.h), the latest
//   by default, and how many rows of other maps were left out;
// - the module's Accel Pump settings where the log's header carries them;
// - the map the log ran on: where the caller found it (by the log's hash,
//   in the map history or the module's copy), each cell's suggestion is
//   that map's value times the correction, and a cell whose value in the
//   table being edited differs from it is flagged and left alone unless
//   the user asks for it.
//
// The per-cell statistics of any column use the same axis columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/coretext.h"
#include "map/build/zrcellstatistics.h"
#include "map/build/zrfuelcorrection.h"

class TDataLogReader;
class TLogRowsInMemory;
class TZRAxis;
class TZRDeviceMap;
class TZRMap;
class TZRTableData;
struct TDataLogColumn;

namespace logmaps {

inline constexpr std::int64_t kWidebandChannel = 224;  // "AF2 - AFR 0"
inline constexpr std::int64_t kCoolantChannel = 113;   // "Engine Temp"

// Whether the column holds a measured air/fuel ratio or lambda: the
// wide-band channel, or a column named AFR or Lambda that is no target
// and no raw sensor ticks.
bool IsMeasuredRatio(const TDataLogColumn& column);
// Whether such a column is in lambda (its name says so).
bool IsLambdaColumn(const TDataLogColumn& column);
// The column of the wide-band reading chosen by default; -1 when none.
int DefaultReadingColumn(const TDataLogReader& log);
// The log column of the channel `axis` measures: by id, else by the
// channel's name; -1 when the log has neither.
int AxisColumn(const TDataLogReader& log, const TZRAxis* axis);

// Rows [First, End) of a log.
struct TLogRows {
  int First = 0;
  int End = 0;
};

// The rows of the map section `section` (-1: the latest) and the rows of
// the other sections.
struct TLogMapRows {
  TLogRows Rows;
  long long OtherMapRows = 0;
  std::string MapHash;  // "" when the section names no map
  int Section = 0;
  int SectionCount = 1;
};
TLogMapRows MapRows(const TDataLogReader& log, int section = -1);

// The statistics of `valueColumn` over `table`'s cells from `rows`; a log
// without the axes' columns, or a column outside the log, counts nothing.
// With `found` (one flag a log row, as a find gives) only the rows found
// count.
TZRCellStatistics CellStatistics(const TDataLogReader& log, const TZRTableData& table, int valueColumn,
                                 std::optional<TLogRows> rows = std::nullopt,
                                 std::span<const std::uint8_t> found = {});

// What the caller chooses; the rest comes from the log.
struct TLogFuelRequest {
  // The wide-band column; -1: DefaultReadingColumn.
  int ReadingColumn = -1;
  // The map section whose rows count; -1: the latest.
  int Section = -1;
  // Used as given, but for the Accel Pump settings, taken from the log's
  // header where it has them.
  TZRFuelCorrectionOptions Options;
  // The same table of the map the log ran on; null: the table being edited
  // stands for it.
  const TZRTableData* LoggedTable = nullptr;
};

// A cell whose value in the table being edited is not the one the log ran
// on: the log says nothing about the value now.
struct TLogFlaggedCell {
  int Column = 0;
  int Row = 0;
  double Logged = 0.0;
  double Edited = 0.0;
};

struct TLogFuelSuggestion {
  // Empty when the corrector ran (it may still have refused: see
  // Correction.Refused()); else why it could not.
  TCoreText Problem;
  TZRFuelCorrection Correction;
  int ReadingColumn = -1;
  bool Converted = false;  // the lambda readings were converted to air/fuel ratios
  TLogMapRows Map;
  // The Accel Pump settings the enrichment filter used, from the log.
  std::optional<TZRFuelCorrectionOptions::TAccelPump> AccelPump;
  // The suggested cells edited since the log was recorded, row after row.
  std::vector<TLogFlaggedCell> Flagged;

  [[nodiscard]] bool Ran() const { return Problem.Empty(); }
  [[nodiscard]] bool IsFlagged(int column, int row) const;
  // The changes to the table being edited (`edited`): each suggested
  // cell's new value against its value now; the flagged cells only with
  // `flaggedToo`.
  [[nodiscard]] std::vector<TZRCellChange> Changes(const TZRTableData& edited, bool flaggedToo) const;
};

// The fuel table of map position `position` in `map`: the one named `name`,
// else the position's first; null when there is none. `owner` gets the
// device map it is in.
TZRTableData* FuelTable(const TZRMap& map, int position, const std::optional<std::string>& name,
                        TZRDeviceMap** owner = nullptr);
// The map position of `table` in `deviceMap`; -1 when it is in none.
int PositionOf(const TZRDeviceMap& deviceMap, const TZRTableData& table);

// The corrections of `fuel` (the table being edited) from `log` toward
// `target` (or the constant of the options), made on request.LoggedTable
// where given: its axes must be `fuel`'s.
TLogFuelSuggestion SuggestFromLog(const TDataLogReader& log, const TZRTableData& fuel, const TZRTableData* target,
                                  const TLogFuelRequest& request);
// The same from the rows of a recording so far.
TLogFuelSuggestion SuggestFromLog(const TLogRowsInMemory& rows, const TZRTableData& fuel, const TZRTableData* target,
                                  const TLogFuelRequest& request);

}  // namespace logmaps
