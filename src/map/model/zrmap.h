// A whole map: the device maps of the primary, secondary, ignition and tuner
// modules, where the map came from, and the file it was last read from.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "map/model/zrdevicemap.h"

enum ZRModuleId : std::uint8_t {
  ZRModulePrimary = 1,
  ZRModuleSecondary = 2,
  ZRModuleIgnition = 3,
  ZRModuleTuner = 6,
};

enum ZRMapSource : std::uint8_t {
  ZRSourceNew = 0,
  ZRSourceFile = 1,
  ZRSourceDevice = 2,
};

class TZRMap {
 public:
  // Creates empty device maps for modules 1, 2, 3 and 6, in this order.
  TZRMap();
  // Copies Source, FileName and the four device maps.
  TZRMap(const TZRMap& source);
  TZRMap& operator=(const TZRMap&) = delete;

  TZRDeviceMapList DeviceMaps;
  std::uint8_t Source = ZRSourceNew;  // ZRMapSource; other values are invalid
  std::string FileName;               // without folder

  // Held by file and device transfers for their whole run; re-entrant.
  void Lock() const { lock_.lock(); }
  void Unlock() const { lock_.unlock(); }

  [[nodiscard]] TZRDeviceMap* PrimaryMap() const { return GetDeviceMap(ZRModulePrimary); }
  [[nodiscard]] TZRDeviceMap* SecondaryMap() const { return GetDeviceMap(ZRModuleSecondary); }
  [[nodiscard]] TZRDeviceMap* IgnitionMap() const { return GetDeviceMap(ZRModuleIgnition); }
  [[nodiscard]] TZRDeviceMap* TunerMap() const { return GetDeviceMap(ZRModuleTuner); }
  [[nodiscard]] TZRDeviceMap* GetDeviceMap(std::uint8_t moduleId) const { return DeviceMaps.FindByModule(moduleId); }

  // The device map of the module, created empty and appended when missing.
  TZRDeviceMap* AddDeviceMap(std::uint8_t moduleId);
  // The device map with the source's module id; when missing, a copy of the
  // source is appended.
  TZRDeviceMap* AddDeviceMapCopy(const TZRDeviceMap& source);

  // Empties every device map and sets Source to 0. Does not take the lock:
  // the transfers call it while they hold it.
  void Clear();
  [[nodiscard]] bool IsEmpty() const;
  [[nodiscard]] int NonEmptyCount() const;
  // Keeps only the name part of the path (after the last '/', '\' or ':').
  void SetFileName(const std::string& path);

 private:
  mutable std::recursive_mutex lock_;
};
