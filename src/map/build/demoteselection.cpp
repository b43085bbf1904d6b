/*
 * Keeps copies of old tables for one section and averages the selected ones cell by cell. Average
 * rebuilds its result from the first copy's layout, kind and axes, then sums every selected copy
 * into it.
 */
#include "map/build/demoteselection.h"

#include <vector>

TDemoteTable::TDemoteTable(const TZRTableData& table)
    : Table(std::make_unique<TZRTableData>(table, table.Layout(), table.ColumnAxis(), table.RowAxis())) {
  for (int i = 0; i < TZRTableData::CylinderFlagCount; ++i) Table->SetCylinderFlag(i, table.CylinderFlag(i));
  for (int i = 0; i < TZRTableData::GearFlagCount; ++i) Table->SetGearFlag(i, table.GearFlag(i));
}

void TDemoteTableSelection::AddTable(const TZRTableData& table) {
  Tables.Add(std::make_unique<TDemoteTable>(table));
}

int TDemoteTableSelection::SelectedCount() const {
  int count = 0;
  for (int i = 0; i < Tables.Count(); ++i) {
    if (Tables.Get(i)->Selected) ++count;
  }
  return count;
}

const TZRTableData& TDemoteTableSelection::Average() {
  // A fresh result drops the last call's values; when Get(0) gives null, the previous result and
  // its shape are kept.
  if (const TDemoteTable* first = Tables.Get(0)) {
    const TZRTableData& shape = *first->Table;
    auto result = std::make_unique<TZRTableData>();
    result->SetLayout(shape.Layout());
    result->SetKind(shape.Kind());
    result->SetRowAxis(shape.RowAxis());
    result->SetColumnAxis(shape.ColumnAxis());
    result_ = std::move(result);
  }
  const int columns = result_->ColumnCount();
  const int rows = result_->RowCount();
  std::vector<double> sums(static_cast<std::size_t>(result_->CellCount()), 0.0);
  int selected = 0;
  for (int i = 0; i < Tables.Count(); ++i) {
    const TDemoteTable& candidate = *Tables.Get(i);
    if (!candidate.Selected) continue;
    ++selected;
    // Selected tables are read over the first table's rows and columns, so each must have at least
    // that many.
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        sums[static_cast<std::size_t>(c + r * columns)] += candidate.Table->GetValue(c, r);
      }
    }
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Adding 0.5 before the value is stored truncated rounds to nearest: cells 10 and 11 give
      // 10.5 + 0.5 = 11.
      const double mean =
          selected > 0 ? sums[static_cast<std::size_t>(c + r * columns)] / selected + 0.5 : 0.0;
      result_->SetValue(c, r, mean);
    }
  }
  return *result_;
}
