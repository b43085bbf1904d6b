#include "history/revisiondiff.h"

#include <cstdio>

#include "map/edit/zrmapdiff.h"
#include "map/model/zrmap.h"

namespace {

// The table of `map` that the difference names, or null.
const TZRTableData* FindTable(const TZRMap& map, const TZRTableDifference& difference) {
  const TZRDeviceMap* deviceMap = map.GetDeviceMap(difference.ModuleId);
  const TZRPosition* position = deviceMap ? deviceMap->Positions.Find(difference.Position) : nullptr;
  if (position == nullptr) return nullptr;
  for (const TZRTableData* table : position->Tables.Hold())
    if (TZRMapDiff::TableName(*table) == difference.Name) return table;
  return nullptr;
}

// "Primary Module: " before the tables of other modules than the tuner.
std::string ModulePrefix(const TZRMap& map, std::uint8_t moduleId) {
  const TZRDeviceMap* deviceMap = map.GetDeviceMap(moduleId);
  const std::string name = deviceMap ? deviceMap->ModuleName() : std::string();
  return name.empty() ? std::string() : name + ": ";
}

// "Fuel" for a table serving every cylinder and gear, otherwise the name
// with its cylinders and gears, so that split tables stay apart.
std::string ShortName(const TZRTableData* table, const TZRTableDifference& difference) {
  if (table == nullptr || table->IsCylinderSpecific() || table->IsGearSpecific()) return difference.Name;
  return table->Name();
}

std::string Signed(double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, "%+.1f%s", value, unit);
  return text;
}

std::string CellsText(const TZRTableDifference& difference, bool percent) {
  double sum = 0.0;
  for (const TZRCellDifference& cell : difference.Cells) sum += cell.Value - cell.OtherValue;
  const std::size_t count = difference.Cells.size();
  std::string text = std::to_string(count) + (count == 1 ? " cell, " : " cells, ") +
                     Signed(sum / static_cast<double>(count), percent ? " %" : "") + " on average";
  if (difference.AxesDiffer) text += ", other breakpoints";
  return text;
}

std::string TableLine(const TZRMap& map, const TZRMap& parent, const TZRTableDifference& difference) {
  const TZRTableData* table = FindTable(difference.Presence == TZRPresence::OnlyOther ? parent : map, difference);
  const std::string head = ModulePrefix(map, difference.ModuleId) + ShortName(table, difference) + ", position " +
                           std::to_string(difference.Position) + ": ";
  if (difference.Presence == TZRPresence::OnlyThis) return head + "added";
  if (difference.Presence == TZRPresence::OnlyOther) return head + "removed";
  if (difference.ShapeDiffers) return head + "other size";
  if (difference.Cells.empty()) return head + "other breakpoints";
  return head + CellsText(difference, table != nullptr && table->Kind() == ZRKindFuel);
}

std::string PositionLine(const TZRMap& map, const TZRPositionDifference& difference) {
  const std::string head = ModulePrefix(map, difference.ModuleId) + "position " + std::to_string(difference.Position);
  switch (difference.Presence) {
    case TZRPresence::OnlyThis:
      return head + ": added";
    case TZRPresence::OnlyOther:
      return head + ": removed";
    case TZRPresence::Both:
      break;
  }
  return head + ": notes changed";
}

}  // namespace

TRevisionDiff TRevisionDiff::Compare(const TZRMap& map, const TZRMap& parent) {
  const TZRMapDiff diff = TZRMapDiff::Compare(map, parent);
  TRevisionDiff result;
  for (const TZRPositionDifference& position : diff.Positions) result.Lines.push_back(PositionLine(map, position));
  for (const TZRTableDifference& table : diff.Tables) {
    result.Lines.push_back(TableLine(map, parent, table));
    for (const TZRCellDifference& cell : table.Cells) {
      result.Cells.push_back(
          {{table.ModuleId, table.Position, table.Name, cell.Column, cell.Row}, cell.OtherValue, cell.Value});
    }
  }
  return result;
}

std::string TRevisionDiff::Summary() const {
  if (Lines.empty()) return "no change";
  std::string text;
  for (const std::string& line : Lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}
