// veltroctl map diff: the differing positions, tables and cells of two map
// files, for scripts that check a tune against another.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "map/edit/zrmapdiff.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"

namespace {

constexpr int kEqual = 0;
constexpr int kDiffer = 1;
constexpr int kError = 2;

constexpr const char* kDiffUsage =
    "usage: veltroctl map diff A B [--json]\n"
    "  Compares two map files: positions that only one of them has or whose notes differ,\n"
    "  tables that only one of them has (tables correspond by module, position, kind, axes,\n"
    "  cylinders and gears), and the cells that differ, with A's and B's value.\n"
    "  Exit status: 0 the maps are equal, 1 they differ, 2 a file could not be read.\n"
    "  --json  one JSON document on stdout:\n"
    "    {\"equal\": false,\n"
    "     \"positions\": [{\"module\": 6, \"position\": 2, \"presence\": \"only_a\"}],\n"
    "     \"tables\": [{\"module\": 6, \"position\": 1, \"table\": \"Fuel (Cylinder 1,2,3,4)\",\n"
    "                 \"presence\": \"both\", \"shape_differs\": false, \"axes_differ\": false,\n"
    "                 \"cells\": [{\"column\": 3, \"row\": 5, \"a\": 12, \"b\": 16}]}]}\n"
    "    presence: \"only_a\", \"only_b\", or for a position in both \"notes_differ\", for a\n"
    "    table in both \"both\"; column and row count from 0 along the column (throttle or\n"
    "    pressure) and row (RPM) axis; cells are listed only for tables of the same shape.\n";

bool LoadMap(const std::string& path, TZRMap& map) {
  std::error_code error;
  std::string reason;
  if (!std::filesystem::is_regular_file(path, error)) {
    reason = std::filesystem::exists(path, error) ? "not a regular file" : "no such file";
  } else if (TZRMapTransferFile transfer(map); transfer.LoadFromFile(path) != 0) {
    reason = transfer.FailureText();
  }
  if (reason.empty()) return true;
  std::fprintf(stderr, "veltroctl: %s: unreadable: %s\n", path.c_str(), reason.c_str());
  return false;
}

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

int RunDiff(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return std::printf("%s", kDiffUsage) < 0 ? kError : kEqual;
  }
  const CommandLine line(args, {"--json"}, {});
  if (!line.Error().empty() || line.Positionals().size() != 2) {
    if (!line.Error().empty()) std::fprintf(stderr, "veltroctl: %s\n", line.Error().c_str());
    std::fprintf(stderr, "%s", kDiffUsage);
    return kError;
  }
  TZRMap a, b;
  if (!LoadMap(line.Positionals()[0], a) || !LoadMap(line.Positionals()[1], b)) return kError;
  const TZRMapDiff diff = TZRMapDiff::Compare(a, b);
  if (line.Has("--json")) {
    const QByteArray text = QJsonDocument(DiffJson(diff)).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
  } else {
    PrintText(diff);
  }
  return diff.Equal() ? kEqual : kDiffer;
}

const CommandRegistration kDiff("map diff", "show the differences between two map files", RunDiff);

}  // namespace
