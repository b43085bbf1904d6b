// Reshaping of maps in memory: building the tables of one kind of a map
// position in a map mode, deleting tables and positions, copying positions
// within and between maps, carrying values into reshaped tables, and
// resampling tables onto new axis breakpoints.
//
// The builder keeps no state; every operation works on the maps it is given
// and returns 0. A missing axis, position, device map or matching table
// makes the affected step do nothing. Values move byte for byte only
// between tables of equal size. Row axis ids come before column axis ids.
#pragma once

#include <cstdint>

#include "map/model/zrmap.h"

class TDemoteTableSelectionList;

class TZRMapBuilder {
 public:
  // DeleteTables, then CreateTables with the same arguments.
  int BuildTables(TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t rowAxisId,
                  std::int32_t columnAxisId, std::uint8_t kind, std::uint8_t mode);
  // Headers and tables of one kind for one position in a map mode (1 to 4),
  // on the position's existing axes. Fuel and ignition get one header per
  // output channel of that type; the auto-tune kinds one per wideband
  // sensor module. Mode 1 shares one table, 2 one per cylinder (or sensor),
  // 3 one per gear, 4 one per cylinder and gear.
  int CreateTables(TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t rowAxisId,
                   std::int32_t columnAxisId, std::uint8_t kind, std::uint8_t mode);
  // Deletes the position's tables of that kind over exactly that axis pair,
  // with their headers, then renumbers the addresses. Axes and position
  // stay. Nothing happens when either axis is missing.
  int DeleteTables(TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t rowAxisId,
                   std::int32_t columnAxisId, std::uint8_t kind);
  // Target AFR, Integrator and Trim over RPM x TPS and RPM x Pressure.
  int DeleteAutoTuneTables(TZRDeviceMap& deviceMap, std::int32_t position);
  // Removes every header that links to the table.
  int RemoveHeadersOf(TZRDeviceMap& deviceMap, const TZRTableData* table);
  // The position's headers, axes and the position with its tables.
  int DeletePosition(TZRDeviceMap& deviceMap, std::int32_t position);
  int DeletePositionEverywhere(TZRMap& map, std::int32_t position);
  // In every device map, deletes every position but `position`.
  int KeepOnlyPosition(TZRMap& map, std::int32_t position);
  // Position `from` of the source becomes position `to` of the target:
  // axes, headers with their tables, notes.
  int CopyPosition(TZRDeviceMap& target, const TZRDeviceMap& source, std::int32_t from, std::int32_t to);
  // Deletes `to` everywhere in the target, then copies `from` between the
  // device maps of equal module id. The source may be the target itself;
  // copying a position of one map onto itself changes nothing.
  int CopyPositionBetweenMaps(TZRMap& target, const TZRMap& source, std::int32_t from, std::int32_t to);
  // Gives each matching table of the target's tuner position the values of
  // the first source table that covers it (used after advancing).
  int CopyCoveringValues(TZRMap& target, TZRMap& source, std::int32_t rowAxisId, std::int32_t columnAxisId,
                         std::uint8_t kind, std::int32_t position);
  // Gives each matching table of the tuner position the average of the
  // section whose identity it covers, in section order.
  int ApplyDemoteSelections(TZRMap& map, std::int32_t rowAxisId, std::int32_t columnAxisId, std::uint8_t kind,
                            TDemoteTableSelectionList& selections, std::int32_t position);
  // Recomputes the target's tables that lie over its axis `axisId` (as row
  // axis) from the source's corresponding tables over the source's axis, by
  // linear interpolation; values beyond the source axis are held at its ends.
  int ResampleRows(TZRDeviceMap& target, TZRDeviceMap& source, std::int32_t axisId, std::int32_t position);
  // The same for tables that have the axis as column axis. A table that has
  // it as row axis is resampled along its rows.
  int ResampleColumns(TZRDeviceMap& target, TZRDeviceMap& source, std::int32_t axisId, std::int32_t position);

  // Index of the first breakpoint not below x; Count() when there is none.
  static int FindBreakpoint(const TZRAxis& axis, double x);
  // Linear interpolation between (xL, vL) and (xU, vU), held at the ends.
  // An upper point below the lower one (a falling axis) holds and
  // interpolates from the other side.
  static double Interpolate(double vU, double vL, double xU, double xL, double x);
};
