// The map's texts that the map tree shows, made for the window to translate
// (TCoreText): a position's name and a table's kind, group, cylinders and
// gears. The model's std::string names are their English().
#pragma once

#include "common/coretext.h"

class TZRPosition;
class TZRTableData;

// "Map Position %1".
TCoreText PositionText(const TZRPosition& position);
// The table's kind ("Fuel"), with its column axis for a pressure table
// ("%1 (%2)": "Fuel (Pressure)"); empty for a kind without a name.
TCoreText TableNameText(const TZRTableData& table);
// The kind's group ("Auto Tune"); empty for a kind without a name.
TCoreText TableGroupText(const TZRTableData& table);
// "Cylinder %1" ("Sensor %1" for the O2 sensor offsets) and "Gear %1",
// filled with the 1-based numbers of the set flags ("1,3").
TCoreText TableCylindersText(const TZRTableData& table);
TCoreText TableGearsText(const TZRTableData& table);
