// What a revision changed against the one it came from, built on the map
// differences (map/edit/zrmapdiff.h): one line per changed table or
// position for people ("Fuel, position 1: 14 cells, +2.1 % on average"),
// and every changed cell with its value before and after, which the
// history keeps to answer a cell's history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZRMap;

// One cell of a map, as the history names it across revisions: the module,
// the map position, the table by its identity (the difference's name,
// "Fuel (Cylinder 1,2,3,4)") and the cell's column and row from 0.
struct TRevisionCell {
  std::uint8_t ModuleId = 0;
  std::int32_t Position = 0;
  std::string Table;
  int Column = 0;
  int Row = 0;
  bool operator==(const TRevisionCell&) const = default;
};

struct TRevisionCellChange {
  TRevisionCell Cell;
  double Before = 0.0;  // in the parent
  double After = 0.0;   // in the revision
};

class TRevisionDiff {
 public:
  // The changes that lead from `parent` to `map`.
  static TRevisionDiff Compare(const TZRMap& map, const TZRMap& parent);

  // The summary lines joined by "; ", or "no change".
  [[nodiscard]] std::string Summary() const;
  [[nodiscard]] bool Equal() const { return Lines.empty(); }

  std::vector<std::string> Lines;
  std::vector<TRevisionCellChange> Cells;
};
