/*
 * Compares two maps into a TZRMapDiff. Device maps pair by module id, positions within them by
 * number, and tables within positions by identity, each time taking the first unpaired candidate.
 * Each list is first copied through Items, so only one map's lock is held at a time. Entries are
 * appended as they are found: first what `map` has, in its order, with each device map's
 * other-only positions after its own; then the positions of device maps that only `other` has.
 */
#include "map/edit/zrmapdiff.h"

#include <algorithm>

#include "map/edit/zrbulkedit.h"
#include "map/edit/zrtableplace.h"
#include "map/model/zraxis.h"
#include "map/model/zrmap.h"

namespace {

bool SameBreakpoints(const TZRAxis* a, const TZRAxis* b) {
  // Two missing axes match; a missing axis against a present one does not.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Count() != b->Count()) return false;
  for (int i = 0; i < a->Count(); ++i)
    if (a->GetValue(i) != b->GetValue(i)) return false;
  return true;
}

bool SameShape(const TZRTableData& a, const TZRTableData& b) {
  return a.ColumnCount() == b.ColumnCount() && a.RowCount() == b.RowCount() && a.CellCount() == b.CellCount();
}

// The items of a list as it stands, taken under its lock alone: the
// comparison never holds one map's lock while it takes the other's, so two
// comparisons of the same maps, either way round, cannot wait on each other.
template <class List>
auto Items(const List& list) {
  std::vector<decltype(*list.Hold().begin())> items;
  for (auto* item : list.Hold()) items.push_back(item);
  return items;
}

// The table among `tables` with the identity of `table`, skipping tables
// already taken, so that two tables of one identity pair up in order.
TZRTableData* FindSame(const std::vector<TZRTableData*>& tables, TZRTableData& table,
                       const std::vector<const TZRTableData*>& taken) {
  const TZRTableID id = table.GetId();
  for (TZRTableData* candidate : tables) {
    // Without `taken`, a second table of the same identity would pair again with the first match.
    if (std::find(taken.begin(), taken.end(), candidate) != taken.end()) continue;
    if (candidate->GetId().SameAs(id, false)) return candidate;
  }
  return nullptr;
}

template <class Item>
const Item* WithNumber(const std::vector<Item*>& items, std::int32_t number) {
  const auto found = std::find_if(items.begin(), items.end(), [number](const Item* item) { return item->Number == number; });
  return found != items.end() ? *found : nullptr;
}

const TZRDeviceMap* WithModuleId(const std::vector<TZRDeviceMap*>& deviceMaps, std::uint8_t moduleId) {
  const auto found = std::find_if(deviceMaps.begin(), deviceMaps.end(),
                                  [moduleId](const TZRDeviceMap* deviceMap) { return deviceMap->ModuleId == moduleId; });
  return found != deviceMaps.end() ? *found : nullptr;
}

TZRTableDifference Entry(const TZRDeviceMap& deviceMap, const TZRPosition& position,
                         const TZRTableData& table, TZRPresence presence) {
  TZRTableDifference entry;
  entry.ModuleId = deviceMap.ModuleId;
  entry.Position = position.Number;
  entry.Name = TZRMapDiff::TableName(table);
  entry.Presence = presence;
  return entry;
}

void CompareTables(const TZRDeviceMap& deviceMap, const TZRPosition& position, TZRTableData& table,
                   const TZRTableData& other, TZRMapDiff& diff) {
  TZRTableDifference entry = Entry(deviceMap, position, table, TZRPresence::Both);
  entry.ShapeDiffers = !SameShape(table, other);
  if (!entry.ShapeDiffers) {
    entry.AxesDiffer = !SameBreakpoints(table.ColumnAxis(), other.ColumnAxis()) ||
                       !SameBreakpoints(table.RowAxis(), other.RowAxis());
    entry.Cells = TZRMapDiff::CompareCells(table, other);
  }
  // A pair is listed only when its shape, breakpoints or some cell differ; when the shapes differ,
  // neither axes nor cells are compared.
  if (entry.ShapeDiffers || entry.AxesDiffer || !entry.Cells.empty()) diff.Tables.push_back(std::move(entry));
}

void ComparePositions(const TZRDeviceMap& deviceMap, const TZRPosition& position, const TZRPosition& other,
                      TZRMapDiff& diff) {
  // Differing notes are recorded as a Both entry for the position, apart from any table entries.
  if (position.Notes != other.Notes)
    diff.Positions.push_back({deviceMap.ModuleId, position.Number, TZRPresence::Both});
  std::vector<const TZRTableData*> taken;
  const std::vector<TZRTableData*> theirs = Items(other.Tables);
  for (TZRTableData* table : Items(position.Tables)) {
    TZRTableData* match = FindSame(theirs, *table, taken);
    if (match == nullptr) {
      diff.Tables.push_back(Entry(deviceMap, position, *table, TZRPresence::OnlyThis));
      continue;
    }
    taken.push_back(match);
    CompareTables(deviceMap, position, *table, *match, diff);
  }
  for (const TZRTableData* table : theirs) {
    // Tables of `other` left over after pairing are listed under `other`'s position, which has the
    // same number.
    if (std::find(taken.begin(), taken.end(), table) == taken.end())
      diff.Tables.push_back(Entry(deviceMap, other, *table, TZRPresence::OnlyOther));
  }
}

void CompareDeviceMaps(const TZRDeviceMap& deviceMap, const TZRDeviceMap* other, TZRMapDiff& diff) {
  const std::vector<TZRPosition*> mine = Items(deviceMap.Positions);
  // Without a matching device map, every position is listed as OnlyThis and its tables are not
  // listed one by one.
  const std::vector<TZRPosition*> theirs = other != nullptr ? Items(other->Positions) : std::vector<TZRPosition*>{};
  for (const TZRPosition* position : mine) {
    const TZRPosition* match = WithNumber(theirs, position->Number);
    if (match == nullptr)
      diff.Positions.push_back({deviceMap.ModuleId, position->Number, TZRPresence::OnlyThis});
    else
      ComparePositions(deviceMap, *position, *match, diff);
  }
  for (const TZRPosition* position : theirs) {
    if (WithNumber(mine, position->Number) == nullptr)
      diff.Positions.push_back({deviceMap.ModuleId, position->Number, TZRPresence::OnlyOther});
  }
}

}  // namespace

TZRMapDiff TZRMapDiff::Compare(const TZRMap& map, const TZRMap& other) {
  TZRMapDiff diff;
  const std::vector<TZRDeviceMap*> mine = Items(map.DeviceMaps);
  const std::vector<TZRDeviceMap*> theirs = Items(other.DeviceMaps);
  for (const TZRDeviceMap* deviceMap : mine)
    CompareDeviceMaps(*deviceMap, WithModuleId(theirs, deviceMap->ModuleId), diff);
  for (const TZRDeviceMap* deviceMap : theirs) {
    if (WithModuleId(mine, deviceMap->ModuleId) != nullptr) continue;
    // Device maps that only `other` has add their positions alone, as OnlyOther.
    for (const TZRPosition* position : Items(deviceMap->Positions))
      diff.Positions.push_back({deviceMap->ModuleId, position->Number, TZRPresence::OnlyOther});
  }
  return diff;
}

std::vector<TZRCellDifference> TZRMapDiff::CompareCells(const TZRTableData& table,
                                                        const TZRTableData& other) {
  std::vector<TZRCellDifference> cells;
  if (!SameShape(table, other)) return cells;
  const TZRCellRect whole = TZRBulkEdit::WholeTable(table);
  // The shapes match, so the bounds of `table` serve for both; values are compared exactly, with
  // no rounding.
  for (int row = 0; row <= whole.Bottom; ++row) {
    for (int column = 0; column <= whole.Right; ++column) {
      const double value = table.GetValue(column, row), otherValue = other.GetValue(column, row);
      if (value != otherValue) cells.push_back({column, row, value, otherValue});
    }
  }
  return cells;
}

TZRTableData* TZRMapDiff::Counterpart(const TZRMap& map, const TZRTableData& table, const TZRMap& other) {
  // The table's module and position in `map` locate the position in `other`; the result is null
  // when either is missing.
  const std::optional<TZRTablePlace> place = TZRTablePlace::Of(map, &table);
  if (!place) return nullptr;
  const TZRDeviceMap* deviceMap = other.GetDeviceMap(place->ModuleId);
  const TZRPosition* position = deviceMap != nullptr ? deviceMap->Positions.Find(place->Position) : nullptr;
  if (position == nullptr) return nullptr;
  // With an empty taken list, the first table of that identity is returned, even when several
  // tables share it.
  return FindSame(Items(position->Tables), *place->Find(map), {});
}

std::string TZRMapDiff::TableName(const TZRTableData& table) {
  // Example: the name "Fuel" with cylinder text "Cylinder 1,2" gives "Fuel (Cylinder 1,2)"; the
  // gear text is added before the closing parenthesis only for gear-specific tables.
  std::string name = table.Name() + " (" + table.CylinderText();
  if (table.IsGearSpecific()) name += ", " + table.GearText();
  return name + ")";
}
