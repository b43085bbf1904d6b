// veltroctl map diff: the differing positions, tables and cells of two map
// files, for scripts that check a tune against another.
#include <QJsonDocument>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "map/edit/zrmapdiff.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "mapdiffoutput.h"

namespace {

// Exit statuses of the command. kError also covers a bad command line and a help text that could
// not be printed.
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

// Returns false after printing the reason on stderr. Passing an error_code keeps a filesystem
// error from throwing; such an error counts as "not a regular file" or "no such file". Only a
// regular file reaches TZRMapTransferFile, and a nonzero LoadFromFile result is reported with its
// FailureText.
bool LoadMap(const std::string& path, TZRMap& map) {
  std::error_code error;
  std::string reason;
  if (!std::filesystem::is_regular_file(path, error)) {
    reason = std::filesystem::exists(path, error) ? "not a regular file" : "no such file";
  } else if (TZRMapTransferFile transfer(map); transfer.LoadFromFile(path) != 0) {
    reason = transfer.FailureText();
  }
  // The reason stays empty only when both the file check and the load succeeded.
  if (reason.empty()) return true;
  std::fprintf(stderr, "veltroctl: %s: unreadable: %s\n", path.c_str(), reason.c_str());
  return false;
}

int RunDiff(const std::vector<std::string>& args) {
  // Help is looked for before parsing because CommandLine is told only of "--json" here. A failed
  // printf turns the help into kError.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return std::printf("%s", kDiffUsage) < 0 ? kError : kEqual;
  }
  const CommandLine line(args, {"--json"}, {});
  // A parse error or any count of paths other than two prints the usage on stderr.
  if (!line.Error().empty() || line.Positionals().size() != 2) {
    if (!line.Error().empty()) std::fprintf(stderr, "veltroctl: %s\n", line.Error().c_str());
    std::fprintf(stderr, "%s", kDiffUsage);
    return kError;
  }
  TZRMap a, b;
  // B is not read once A fails, so a run reports at most one unreadable file.
  if (!LoadMap(line.Positionals()[0], a) || !LoadMap(line.Positionals()[1], b)) return kError;
  const TZRMapDiff diff = TZRMapDiff::Compare(a, b);
  if (line.Has("--json")) {
    const QByteArray text = QJsonDocument(DiffJson(diff)).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
  } else {
    PrintText(diff);
  }
  // The exit status depends on the diff alone, whichever output format was chosen.
  return diff.Equal() ? kEqual : kDiffer;
}

const CommandRegistration kDiff("map diff", "show the differences between two map files", RunDiff);

}  // namespace
