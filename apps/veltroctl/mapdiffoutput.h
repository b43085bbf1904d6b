// How veltroctl shows the differences between two maps (map diff, history
// diff): as text for people, or as one JSON object for scripts.
#pragma once

#include <QJsonObject>

#include "map/edit/zrmapdiff.h"

// {"equal": .., "positions": [..], "tables": [..]}; "a" is the map compared,
// "b" the map it is compared with.
QJsonObject DiffJson(const TZRMapDiff& diff);
// A line per differing position and table, and one per differing cell.
void PrintText(const TZRMapDiff& diff);
