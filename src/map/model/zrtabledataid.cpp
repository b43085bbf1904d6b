/*
 * Identity checks for tables across maps: the accessors bound the flag indices, SamePlace compares
 * the placement fields, and SameAs and Covers each add their own flag rule on top of it.
 */
#include "map/model/zrtabledataid.h"

std::uint8_t TZRTableID::CylinderFlag(int i) const {
  return i >= 0 && i < CylinderFlagCount ? CylinderFlags[static_cast<std::size_t>(i)] : 0;
}

void TZRTableID::SetCylinderFlag(int i, std::uint8_t value) {
  if (i >= 0 && i < CylinderFlagCount) CylinderFlags[static_cast<std::size_t>(i)] = value;
}

std::uint8_t TZRTableID::GearFlag(int i) const {
  return i >= 0 && i < GearFlagCount ? GearFlags[static_cast<std::size_t>(i)] : 0;
}

void TZRTableID::SetGearFlag(int i, std::uint8_t value) {
  if (i >= 0 && i < GearFlagCount) GearFlags[static_cast<std::size_t>(i)] = value;
}

// Shared first test of SameAs and Covers; the module id is compared only when asked, so tables of
// different modules can still match.
bool TZRTableID::SamePlace(const TZRTableID& probe, bool checkModule) const {
  return Position == probe.Position && Kind == probe.Kind && ColumnAxisId == probe.ColumnAxisId &&
         RowAxisId == probe.RowAxisId && (!checkModule || ModuleId == probe.ModuleId);
}

bool TZRTableID::SameAs(const TZRTableID& probe, bool checkModule) const {
  return SamePlace(probe, checkModule) && CylinderFlags == probe.CylinderFlags && GearFlags == probe.GearFlags;
}

// Subset test: a probe for cylinder 1 is covered by a table for cylinders 1 and 2, but a probe for
// cylinders 1 and 2 is not covered by a table for cylinder 1 alone.
bool TZRTableID::Covers(const TZRTableID& probe, bool checkModule) const {
  if (!SamePlace(probe, checkModule)) return false;
  for (int i = 0; i < CylinderFlagCount; ++i) {
    if (probe.CylinderFlag(i) != 0 && CylinderFlag(i) == 0) return false;
  }
  for (int i = 0; i < GearFlagCount; ++i) {
    if (probe.GearFlag(i) != 0 && GearFlag(i) == 0) return false;
  }
  return true;
}
