// The differences between two maps: positions that only one of them has or
// whose notes differ, tables that only one of them has, and the cells that
// differ between corresponding tables. Tables correspond by identity (the
// module, position, kind, axes and the cylinders and gears they serve), not
// by address, so maps laid out differently compare table by table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZRMap;
class TZRTableData;

enum class TZRPresence {
  Both,       // in both maps
  OnlyThis,   // only in the map compared
  OnlyOther,  // only in the map compared with
};

struct TZRCellDifference {
  int Column = 0;
  int Row = 0;
  double Value = 0.0;       // in the map compared
  double OtherValue = 0.0;  // in the map compared with
  bool operator==(const TZRCellDifference&) const = default;
};

struct TZRPositionDifference {
  std::uint8_t ModuleId = 0;
  std::int32_t Position = 0;
  TZRPresence Presence = TZRPresence::Both;  // Both: the notes differ
};

struct TZRTableDifference {
  std::uint8_t ModuleId = 0;
  std::int32_t Position = 0;
  std::string Name;  // "Fuel (Cylinder 1,2)", with the gears when split by gear
  TZRPresence Presence = TZRPresence::Both;
  bool ShapeDiffers = false;  // other column or row counts: no cells compared
  bool AxesDiffer = false;    // same shape, other breakpoints
  std::vector<TZRCellDifference> Cells;
};

class TZRMapDiff {
 public:
  // The differences of `map` against `other`, in the order of `map`'s
  // device maps, positions and tables; tables and positions only `other`
  // has follow those of each device map.
  static TZRMapDiff Compare(const TZRMap& map, const TZRMap& other);
  // The cells in which two tables of the same shape differ; empty for
  // tables of different shapes.
  static std::vector<TZRCellDifference> CompareCells(const TZRTableData& table, const TZRTableData& other);
  // The table of `other` corresponding to `table` of `map`, or null.
  static TZRTableData* Counterpart(const TZRMap& map, const TZRTableData& table, const TZRMap& other);
  // "Fuel (Cylinder 1,2)" and the like, as the differences name tables.
  static std::string TableName(const TZRTableData& table);

  [[nodiscard]] bool Equal() const { return Positions.empty() && Tables.empty(); }

  std::vector<TZRPositionDifference> Positions;
  std::vector<TZRTableDifference> Tables;
};
