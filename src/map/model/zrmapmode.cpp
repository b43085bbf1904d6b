/*
 * Merges modes so the result only grows: None adopts any mode, Cylinder plus Gear becomes
 * CylinderAndGear, and Basic or equal input changes nothing once set.
 */
#include "map/model/zrmapmode.h"

void TZRMapMode::Merge(std::uint8_t mode) {
  if (Mode == ZRModeNone) {
    Mode = mode;
  } else if (mode == ZRModeCylinderAndGear) {
    Mode = ZRModeCylinderAndGear;
  } else if (mode == ZRModeCylinder) {
    if (Mode == ZRModeBasic) Mode = ZRModeCylinder;
    else if (Mode == ZRModeGear) Mode = ZRModeCylinderAndGear;
  } else if (mode == ZRModeGear) {
    if (Mode == ZRModeBasic) Mode = ZRModeGear;
    else if (Mode == ZRModeCylinder) Mode = ZRModeCylinderAndGear;
  }
}
