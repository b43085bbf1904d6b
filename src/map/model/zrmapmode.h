// How specific the tables of one kind in a map position are.
#pragma once

#include <cstdint>

enum ZRMapModeValue : std::uint8_t {
  ZRModeNone = 0,
  ZRModeBasic = 1,             // one table serves every cylinder and gear
  ZRModeCylinder = 2,          // some table serves only some cylinders
  ZRModeGear = 3,              // some table serves only some gears
  ZRModeCylinderAndGear = 4,
};

class TZRMapMode {
 public:
  std::uint8_t Mode = ZRModeNone;

  // Folds the mode of one more table into the result.
  void Merge(std::uint8_t mode);
};
