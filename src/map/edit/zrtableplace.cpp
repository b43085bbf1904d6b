/*
 * Converts between a table object and its place. Of scans every device map, each position and each
 * position's tables for the very same object, and returns the first hit. Find walks back by module
 * id, position number and index, and gives null when the module or position is gone.
 */
#include "map/edit/zrtableplace.h"

#include "map/model/zrmap.h"

std::optional<TZRTablePlace> TZRTablePlace::Of(const TZRMap& map, const TZRTableData* table) {
  if (table == nullptr) return std::nullopt;
  for (int d = 0; d < map.DeviceMaps.Count(); ++d) {
    const TZRDeviceMap* deviceMap = map.DeviceMaps.Items(d);
    for (int p = 0; p < deviceMap->Positions.Count(); ++p) {
      const TZRPosition* position = deviceMap->Positions.Items(p);
      for (int t = 0; t < position->Tables.Count(); ++t) {
        if (position->Tables.Items(t) == table)
          return TZRTablePlace{deviceMap->ModuleId, position->Number, t};
      }
    }
  }
  return std::nullopt;
}

TZRTableData* TZRTablePlace::Find(const TZRMap& map) const {
  const TZRDeviceMap* deviceMap = map.GetDeviceMap(ModuleId);
  const TZRPosition* position = deviceMap != nullptr ? deviceMap->Positions.Find(Position) : nullptr;
  return position != nullptr ? position->Tables.Items(Index) : nullptr;
}
