/*
 * Renders a map diff either as one JSON object or as text on stdout. Both walk the position
 * differences first and then the table differences, in their stored order. PresenceText gives the
 * JSON presence labels, while the text form spells presence out itself. For tables held by both
 * maps, the text reports a size mismatch alone, or else the count and list of differing cells.
 */
#include "mapdiffoutput.h"

#include <QJsonArray>
#include <cstdio>

namespace {

// A position present in both maps is labelled notes_differ, as the text form also calls it; a
// table present in both stays "both", and its differences are told by the other fields.
const char* PresenceText(TZRPresence presence, bool position) {
  switch (presence) {
    case TZRPresence::OnlyThis:
      return "only_a";
    case TZRPresence::OnlyOther:
      return "only_b";
    case TZRPresence::Both:
      break;
  }
  return position ? "notes_differ" : "both";
}

}  // namespace

QJsonObject DiffJson(const TZRMapDiff& diff) {
  QJsonArray positions, tables;
  for (const TZRPositionDifference& p : diff.Positions)
    positions.append(QJsonObject{
        {"module", p.ModuleId}, {"position", p.Position}, {"presence", PresenceText(p.Presence, true)}});
  for (const TZRTableDifference& t : diff.Tables) {
    QJsonArray cells;
    for (const TZRCellDifference& c : t.Cells)
      cells.append(QJsonObject{{"column", c.Column}, {"row", c.Row}, {"a", c.Value}, {"b", c.OtherValue}});
    tables.append(QJsonObject{{"module", t.ModuleId},
                              {"position", t.Position},
                              {"table", QString::fromStdString(t.Name)},
                              {"presence", PresenceText(t.Presence, false)},
                              {"shape_differs", t.ShapeDiffers},
                              {"axes_differ", t.AxesDiffer},
                              {"cells", cells}});
  }
  return QJsonObject{{"equal", diff.Equal()}, {"positions", positions}, {"tables", tables}};
}

void PrintText(const TZRMapDiff& diff) {
  if (diff.Equal()) {
    std::printf("The maps are equal.\n");
    return;
  }
  for (const TZRPositionDifference& p : diff.Positions) {
    const char* what = p.Presence == TZRPresence::OnlyThis    ? "only in A"
                       : p.Presence == TZRPresence::OnlyOther ? "only in B"
                                                              : "notes differ";
    std::printf("Module %d, Map Position %d: %s\n", p.ModuleId, p.Position, what);
  }
  for (const TZRTableDifference& t : diff.Tables) {
    std::printf("Module %d, Map %d - %s: ", t.ModuleId, t.Position, t.Name.c_str());
    // A table missing from one map has no cells to compare, and a size mismatch ends the line too,
    // so cells are listed only for same-size tables held by both maps.
    if (t.Presence != TZRPresence::Both) {
      std::printf("%s\n", t.Presence == TZRPresence::OnlyThis ? "only in A" : "only in B");
      continue;
    }
    if (t.ShapeDiffers) {
      std::printf("other size\n");
      continue;
    }
    std::printf("%zu cell(s) differ%s\n", t.Cells.size(), t.AxesDiffer ? ", other breakpoints" : "");
    for (const TZRCellDifference& c : t.Cells)
      std::printf("  column %d, row %d: %g -> %g\n", c.Column, c.Row, c.Value, c.OtherValue);
  }
}
