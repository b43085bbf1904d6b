// The choice, per new table of a demoted map position, of which old tables
// give it its values: the chosen old tables are averaged cell by cell.
//
// The advance and demote dialog fills the selections; the map builder takes
// each section's Average() into the new tables.
#pragma once

#include <memory>

#include "map/model/zrmapobj.h"
#include "map/model/zrtabledata.h"
#include "map/model/zrtabledataid.h"

// One old table offered for a section: a copy of it with its marks.
class TDemoteTable {
 public:
  // Copies the table's values, axes links, layout and its cylinder and gear
  // marks. The axes stay those of the table's map.
  explicit TDemoteTable(const TZRTableData& table);

  std::unique_ptr<TZRTableData> Table;
  bool Selected = false;  // chosen for the average
};

// The old tables of one section, in the position's table order.
class TDemoteTableList : public TZRList<TDemoteTable> {
 public:
  [[nodiscard]] TDemoteTable* Get(int index) const { return Items(index); }
};

// One section: one new table to be filled.
class TDemoteTableSelection {
 public:
  // The identity of the section's new table; null when none was given.
  std::unique_ptr<TZRTableID> Id;
  TDemoteTableList Tables;

  // Appends a copy of the table, not selected.
  void AddTable(const TZRTableData& table);
  [[nodiscard]] int SelectedCount() const;
  // The cell-by-cell average of the selected tables (each cell the mean
  // plus 0.5, stored truncated), shaped like the section's first table; a
  // table of zeros when nothing is selected. Owned by the selection and
  // valid until the next call.
  const TZRTableData& Average();

 private:
  std::unique_ptr<TZRTableData> result_ = std::make_unique<TZRTableData>();
};

// All sections of one demotion, in the dialog's tab order.
class TDemoteTableSelectionList : public TZRList<TDemoteTableSelection> {
 public:
  [[nodiscard]] TDemoteTableSelection* Get(int index) const { return Items(index); }
};
