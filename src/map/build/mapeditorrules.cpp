/*
 * Static map-editor rules applied to whole maps through a TZRMapBuilder. Import empties the other
 * device maps and reduces the tuner device map to its fuel tables over RPM and TPS. Demotion
 * rebuilds each tuner position's fuel tables in a copy and fills them from a chooser. A
 * single-position file map is merged by deleting the target position and copying its one position
 * in.
 */
#include "map/build/mapeditorrules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "map/build/demoteselection.h"
#include "map/build/zrmapbuilder.h"
#include "map/model/zrmapmode.h"

namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Each byte goes through unsigned char, since std::tolower on a negative char is undefined; a
  // path without an extension gives an empty string and so MapFileNone.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsTunerFuelTable(const TZRTableData& table) {
  const TZRAxis* column = table.ColumnAxis();
  const TZRAxis* row = table.RowAxis();
  // A missing axis counts as a match, so a fuel table lacking either axis is kept on import.
  return table.Kind() == TMapEditorRules::FuelKind &&
         (column == nullptr || column->AxisId() == TMapEditorRules::ColumnAxisId) &&
         (row == nullptr || row->AxisId() == TMapEditorRules::RowAxisId);
}

// First table of the position that is not a fuel table over RPM and TPS.
TZRTableData* FirstForeignTable(const TZRPosition& position) {
  for (int i = 0; i < position.Tables.Count(); ++i) {
    TZRTableData* table = position.Tables.Items(i);
    if (!IsTunerFuelTable(*table)) return table;
  }
  return nullptr;
}

// True when DeleteTables finds the table by its kind and axes: it has both
// axes and they are the position's first axes of their ids.
bool FoundByAxes(const TZRDeviceMap& tuner, std::int32_t position, const TZRTableData& table) {
  const TZRAxis* column = table.ColumnAxis();
  const TZRAxis* row = table.RowAxis();
  constexpr unsigned match = TZRAxisList::MatchPosition | TZRAxisList::MatchAxisId;
  // The axes are compared as objects, not only by id: a table pointing at a later axis of the same
  // id is removed directly.
  return column != nullptr && row != nullptr &&
         tuner.Axes.Find(match, position, column->AxisId(), 0) == column &&
         tuner.Axes.Find(match, position, row->AxisId(), 0) == row;
}

// Removes every table of the position but the fuel tables over RPM and TPS,
// each with its headers: through DeleteTables (which takes the kind's other
// tables over the same axes along) where that finds it, else directly.
void KeepOnlyFuelTables(TZRDeviceMap& tuner, TZRPosition& position, TZRMapBuilder& builder) {
  // The loop ends only when no foreign table is left, so each branch must take the found table out
  // of the position.
  while (TZRTableData* table = FirstForeignTable(position)) {
    if (FoundByAxes(tuner, position.Number, *table)) {
      builder.DeleteTables(tuner, position.Number, table->RowAxis()->AxisId(), table->ColumnAxis()->AxisId(),
                           table->Kind());
    } else {
      builder.RemoveHeadersOf(tuner, table);
      position.Tables.Remove(table);
    }
  }
}

}  // namespace

TMapFileKind TMapEditorRules::FileKind(const std::string& path) {
  const std::string extension = LowerExtension(path);
  if (extension == ".qvm") return MapFileOlder;
  if (extension == ".lvm") return MapFileOwn;
  if (extension == ".vqm") return MapFileForeign;
  return MapFileNone;
}

void TMapEditorRules::ImportPostProcess(TZRMap& map, TMapFileKind kind, TZRMapBuilder& builder) {
  TZRDeviceMap* tuner = map.TunerMap();
  if (tuner == nullptr) return;
  // The tuner map takes the primary map's contents, and every tuner table is then marked with the
  // tuner's module id; the marking runs even when there is no primary map.
  if (kind == MapFileOlder || kind == MapFileForeign) {
    if (const TZRDeviceMap* primary = map.PrimaryMap()) tuner->Assign(*primary, ZRModuleTuner);
    for (int p = 0; p < tuner->Positions.Count(); ++p) {
      const TZRPosition& position = *tuner->Positions.Items(p);
      for (int t = 0; t < position.Tables.Count(); ++t) position.Tables.Items(t)->ModuleId = ZRModuleTuner;
    }
  }
  for (int d = 0; d < map.DeviceMaps.Count(); ++d) {
    TZRDeviceMap& deviceMap = *map.DeviceMaps.Items(d);
    if (deviceMap.ModuleId != ZRModuleTuner) deviceMap.Clear();
  }
  for (int p = 0; p < tuner->Positions.Count(); ++p) {
    TZRPosition& position = *tuner->Positions.Items(p);
    builder.DeleteAutoTuneTables(*tuner, position.Number);
    KeepOnlyFuelTables(*tuner, position, builder);
  }
}

bool TMapEditorRules::NeedsDemotion(const TZRMap& map) {
  const TZRDeviceMap* tuner = map.TunerMap();
  if (tuner == nullptr) return false;
  for (int p = 0; p < tuner->Positions.Count(); ++p) {
    const std::uint8_t mode =
        tuner->PositionMode(tuner->Positions.Items(p)->Number, FuelKind, RowAxisId, ColumnAxisId);
    // The first gear-split position is enough; positions split only by cylinder, or not split,
    // need nothing.
    if (mode == ZRModeGear || mode == ZRModeCylinderAndGear) return true;
  }
  return false;
}

std::uint8_t TMapEditorRules::DemotionTargetMode(const TZRMap& map, std::int32_t position) {
  const TZRDeviceMap* tuner = map.TunerMap();
  // Gear drops to Basic and Cylinder and Gear keeps its cylinder split; any other mode, or a map
  // without a tuner map, also gives Basic.
  if (tuner != nullptr &&
      tuner->PositionMode(position, FuelKind, RowAxisId, ColumnAxisId) == ZRModeCylinderAndGear) {
    return ZRModeCylinder;
  }
  return ZRModeBasic;
}

std::unique_ptr<TZRMap> TMapEditorRules::DemoteMap(const TZRMap& map, TZRMapBuilder& builder,
                                                   const TDemoteChooser& chooser) {
  // The copy is rebuilt while the chooser and the target modes see the untouched original; on
  // cancel the copy is freed and null returned.
  auto copy = std::make_unique<TZRMap>(map);
  const TZRDeviceMap* tuner = map.TunerMap();
  TZRDeviceMap* copyTuner = copy->TunerMap();
  if (tuner == nullptr || copyTuner == nullptr) return copy;
  for (int p = 0; p < tuner->Positions.Count(); ++p) {
    const std::int32_t number = tuner->Positions.Items(p)->Number;
    const std::uint8_t target = DemotionTargetMode(map, number);
    builder.BuildTables(*copyTuner, number, RowAxisId, ColumnAxisId, FuelKind, target);
    std::unique_ptr<TDemoteTableSelectionList> selections = chooser(number, target, map);
    if (!selections) return nullptr;
    builder.ApplyDemoteSelections(*copy, RowAxisId, ColumnAxisId, FuelKind, *selections, number);
  }
  return copy;
}

std::unique_ptr<TZRMap> TMapEditorRules::SinglePositionCopy(const TZRMap& map, std::int32_t position,
                                                            TZRMapBuilder& builder) {
  auto copy = std::make_unique<TZRMap>(map);
  // The position is copied from the original map, which still holds it whatever KeepOnlyPosition
  // removed from the copy.
  builder.KeepOnlyPosition(*copy, 1);
  builder.CopyPositionBetweenMaps(*copy, map, position, 1);
  return copy;
}

std::int32_t TMapEditorRules::SinglePositionOfFileMap(const TZRMap& map) {
  const TZRDeviceMap* tuner = map.TunerMap();
  // Maps from the module, maps without a tuner map and maps with zero or several positions all
  // give -1.
  if (map.Source != ZRSourceFile || tuner == nullptr || tuner->Positions.Count() != 1) return -1;
  return tuner->Positions.Items(0)->Number;
}

bool TMapEditorRules::PositionOccupied(const TZRMap& deviceMap, std::int32_t position) {
  const TZRDeviceMap* tuner = deviceMap.TunerMap();
  return tuner != nullptr && tuner->Positions.Find(position) != nullptr;
}

void TMapEditorRules::MergeSinglePosition(TZRMap& deviceMap, const TZRMap& fileMap, std::int32_t source,
                                          std::int32_t target, TZRMapBuilder& builder) {
  // The target is deleted even when either map lacks a tuner map, leaving the position empty.
  builder.DeletePositionEverywhere(deviceMap, target);
  TZRDeviceMap* moduleTuner = deviceMap.TunerMap();
  const TZRDeviceMap* fileTuner = fileMap.TunerMap();
  if (moduleTuner != nullptr && fileTuner != nullptr)
    builder.CopyPosition(*moduleTuner, *fileTuner, source, target);
}

bool TMapEditorRules::FitsDeviceMemory(const TZRMap& map) {
  const TZRDeviceMap* tuner = map.TunerMap();
  // A map without a tuner map counts as fitting.
  return tuner == nullptr || (tuner->TableMemoryPercent() <= 100.0 && tuner->HeaderMemoryPercent() <= 100.0);
}

double TMapEditorRules::TransferProgress(int module, int modules, int total, int done) {
  // Each module takes an equal share of 0 to 100: module 1 of 4 with 50 of 100 done gives (0.25 +
  // 0.25 × 0.5) × 100 = 37.5. Zero modules or zero total count as no progress in that part.
  const double start = modules != 0 ? static_cast<double>(module) / modules : 0.0;
  const double end = modules != 0 ? static_cast<double>(module + 1) / modules : 0.0;
  const double fraction = total != 0 ? static_cast<double>(done) / total : 0.0;
  return (start + (end - start) * fraction) * 100.0;
}
