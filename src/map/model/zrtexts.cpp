/*
 * Builds the translatable texts of the map tree: a table's kind is looked up in one constant table
 * for its name and group, and its cylinder and gear flags become number lists through one shared
 * helper.
 */
#include "map/model/zrtexts.h"

#include <string>

#include "map/model/zraxis.h"
#include "map/model/zrposition.h"
#include "map/model/zrtabledata.h"

namespace {

struct KindNames {
  std::uint8_t kind;
  const char* name;
  const char* group;
};

constexpr KindNames kKindNames[] = {
    {ZRKindFuel, CoreTemplate("Fuel"), CoreTemplate("Fuel")},
    {ZRKindIgnition, CoreTemplate("Ignition"), CoreTemplate("Ignition")},
    {ZRKindTargetAfr, CoreTemplate("Target AFR"), CoreTemplate("Auto Tune")},
    {ZRKindIntegrator, CoreTemplate("Integrator"), CoreTemplate("Auto Tune")},
    {ZRKindTrim, CoreTemplate("Trim"), CoreTemplate("Auto Tune")},
    {ZRKindOffsetVolts, CoreTemplate("Offset (Volts)"), CoreTemplate("O2")},
};

// A kind missing from the table yields null, which the callers turn into an empty text.
const KindNames* NamesOf(std::uint8_t kind) {
  for (const KindNames& names : kKindNames)
    if (names.kind == kind) return &names;
  return nullptr;
}

// `pattern` filled with the 1-based numbers of the set flags, joined by ",".
template <class Flag>
TCoreText FlagText(const char* pattern, int count, Flag flag) {
  std::string numbers;
  // Flags are read through the callback so one loop serves both cylinders and gears; with flags 0
  // and 2 set the list is "1,3", and with none set the pattern gets an empty number list.
  for (int i = 0; i < count; ++i) {
    if (flag(i) == 0) continue;
    if (!numbers.empty()) numbers += ",";
    numbers += std::to_string(i + 1);
  }
  return TCoreText(pattern, {numbers});
}

}  // namespace

TCoreText PositionText(const TZRPosition& position) {
  return TCoreText("Map Position %1", {std::to_string(position.Number)});
}

TCoreText TableNameText(const TZRTableData& table) {
  const KindNames* names = NamesOf(table.Kind());
  if (names == nullptr) return {};
  const TZRAxis* column = table.ColumnAxis();
  // Only a pressure column axis adds the axis name in brackets; any other axis, or none, leaves
  // the bare kind name.
  if (column && column->AxisId() == ZRAxisPressure)
    return TCoreText("%1 (%2)", {names->name, TZRTableData::AxisName(column)});
  return TCoreText(names->name);
}

TCoreText TableGroupText(const TZRTableData& table) {
  const KindNames* names = NamesOf(table.Kind());
  return names ? TCoreText(names->group) : TCoreText();
}

TCoreText TableCylindersText(const TZRTableData& table) {
  // The oxygen sensor offsets use their cylinder flags for sensors, so only the word in the
  // pattern differs.
  return FlagText(table.Kind() == ZRKindOffsetVolts ? CoreTemplate("Sensor %1") : CoreTemplate("Cylinder %1"),
                  TZRTableData::CylinderFlagCount, [&table](int i) { return table.CylinderFlag(i); });
}

TCoreText TableGearsText(const TZRTableData& table) {
  return FlagText(CoreTemplate("Gear %1"), TZRTableData::GearFlagCount, [&table](int i) { return table.GearFlag(i); });
}
