/*
 * Keeps at most one device map per module id: construction and copying visit modules 1, 2, 3 and 6
 * in that order, and both add functions return an existing map instead of appending a second.
 * Clear empties each device map but leaves it in the list.
 */
#include "map/model/zrmap.h"

namespace {
constexpr std::uint8_t kModuleOrder[] = {ZRModulePrimary, ZRModuleSecondary, ZRModuleIgnition, ZRModuleTuner};
}

TZRMap::TZRMap() {
  for (std::uint8_t id : kModuleOrder) AddDeviceMap(id);
}

TZRMap::TZRMap(const TZRMap& source) : Source(source.Source), FileName(source.FileName) {
  for (std::uint8_t id : kModuleOrder) {
    // A module absent from the source stays absent from the copy; no empty map is made for it.
    if (const TZRDeviceMap* deviceMap = source.GetDeviceMap(id)) AddDeviceMapCopy(*deviceMap);
  }
}

TZRDeviceMap* TZRMap::AddDeviceMap(std::uint8_t moduleId) {
  if (TZRDeviceMap* found = GetDeviceMap(moduleId)) return found;
  auto deviceMap = std::make_unique<TZRDeviceMap>();
  deviceMap->ModuleId = moduleId;
  return DeviceMaps.Items(DeviceMaps.Add(std::move(deviceMap)));
}

TZRDeviceMap* TZRMap::AddDeviceMapCopy(const TZRDeviceMap& source) {
  if (TZRDeviceMap* found = GetDeviceMap(source.ModuleId)) return found;
  return DeviceMaps.Items(DeviceMaps.Add(std::make_unique<TZRDeviceMap>(source)));
}

void TZRMap::Clear() {
  for (int i = 0; i < DeviceMaps.Count(); ++i) DeviceMaps.Items(i)->Clear();
  Source = ZRSourceNew;
}

bool TZRMap::IsEmpty() const { return NonEmptyCount() == 0; }

int TZRMap::NonEmptyCount() const {
  std::lock_guard guard(lock_);
  int count = 0;
  for (int i = 0; i < DeviceMaps.Count(); ++i) {
    if (!DeviceMaps.Items(i)->IsEmpty()) ++count;
  }
  return count;
}

void TZRMap::SetFileName(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  // Example: "maps/a.bin" gives "a.bin"; a path ending in a separator gives an empty name.
  FileName = separator == std::string::npos ? path : path.substr(separator + 1);
}
