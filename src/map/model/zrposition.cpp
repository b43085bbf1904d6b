/*
 * Answers questions about one position's tables by kind and axis ids, and finds, adds and sorts
 * positions by number. Mode and HasTable share Matches, which needs both axes set; Mode merges the
 * matching tables' modes through TZRMapMode.
 */
#include "map/model/zrposition.h"

#include "map/model/zraxis.h"
#include "map/model/zrmapmode.h"
#include "map/model/zrtexts.h"

TZRPosition::TZRPosition(const TZRPosition& source)
    : Number(source.Number), Notes(source.Notes), SfmMode(source.SfmMode) {}

std::string TZRPosition::DisplayName() const { return PositionText(*this).English(); }

bool TZRPosition::Matches(const TZRTableData& table, std::uint8_t kind, std::int32_t columnAxisId,
                          std::int32_t rowAxisId) const {
  // A table missing either axis never matches, whatever ids are asked for.
  return table.Kind() == kind && table.ColumnAxis() && table.RowAxis() &&
         table.ColumnAxis()->AxisId() == columnAxisId && table.RowAxis()->AxisId() == rowAxisId;
}

std::uint8_t TZRPosition::Mode(std::uint8_t kind, std::int32_t columnAxisId, std::int32_t rowAxisId) const {
  TZRMapMode mode;
  for (int i = 0; i < Tables.Count(); ++i) {
    const TZRTableData* table = Tables.Items(i);
    if (table && Matches(*table, kind, columnAxisId, rowAxisId)) mode.Merge(table->Mode());
  }
  return mode.Mode;
}

bool TZRPosition::HasTable(std::uint8_t kind, std::int32_t columnAxisId, std::int32_t rowAxisId) const {
  for (int i = 0; i < Tables.Count(); ++i) {
    const TZRTableData* table = Tables.Items(i);
    if (table && Matches(*table, kind, columnAxisId, rowAxisId)) return true;
  }
  return false;
}

TZRPosition* TZRPositionList::Find(std::int32_t number) const {
  // Returns the first position with this number, so a later duplicate is never found.
  return FindFirst([&](const TZRPosition& p) { return p.Number == number; });
}

TZRPosition* TZRPositionList::FindOrAdd(std::int32_t number) {
  if (TZRPosition* found = Find(number)) return found;
  auto position = std::make_unique<TZRPosition>();
  position->Number = number;
  return Items(Add(std::move(position)));
}

void TZRPositionList::SortByNumber() {
  // Stable, so positions sharing a number keep their relative order.
  StableSort([](const TZRPosition& a, const TZRPosition& b) { return a.Number < b.Number; });
}
