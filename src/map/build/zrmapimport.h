// Import of older ".vqm" maps: the file's fuel and ignition tables become a
// map with one position, number 1, over a TPS and an RPM axis, resampled
// onto the standard ten-point TPS axis.
#pragma once

#include <memory>
#include <string>

#include "map/model/zrmap.h"
#include "map/build/zrmapbuilder.h"

class TVQMMap;

class TZRMapImport {
 public:
  // The standard TPS axis every imported map ends with, in percent.
  static constexpr int StandardTpsCount = 10;
  static constexpr double StandardTps[StandardTpsCount] = {0, 2, 5, 10, 15, 20, 40, 60, 80, 100};

  // The converted map (Source 1, FileName the file's name), or null when the
  // file cannot be read or converted, or holds a value or breakpoint that the
  // module's tables and axes cannot store.
  std::unique_ptr<TZRMap> Import(const std::string& path);

 private:
  std::unique_ptr<TZRMap> Convert(const TVQMMap& file, const std::string& path);
  std::unique_ptr<TZRMap> ResampleOntoStandardTps(TZRMap& converted);

  TZRMapBuilder builder_;
};
