// veltroctl log suggest: fuel corrections from a data log written into a
// copy of the map, with the filters' counts and each cell's confidence, or
// the reason why none were made.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "command.h"
#include "commandline.h"
#include "history/historystore.h"
#include "historyrecord.h"
#include "common/safefile.h"
#include "logmaps/logfuelsuggestion.h"
#include "logreading.h"
#include "map/build/zrcellcorrections.h"
#include "map/build/zrfuelcorrection.h"
#include "map/model/zraxis.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "map/model/zrtabledata.h"

namespace {

// Exit statuses of the command, matching the last lines of the usage text: 0 when the corrected
// map is written, 1 when the suggestion is refused, 2 for an unreadable file or a wrong command
// line.
constexpr int kSuggested = 0;
constexpr int kRefused = 1;
constexpr int kUnreadable = 2;

constexpr const char* kUsage =
    "usage: veltroctl log suggest LOG MAP.lvm --position P [--table NAME]\n"
    "                             [--target-afr X | --target-table] [--channel NAME]\n"
    "                             [--min-hits N] [--max-change PCT] [--no-filters] [--section N]\n"
    "                             [--map LOGGED.lvm | --history-db URL] [--flagged-too]\n"
    "                             --out OUT.lvm [--json]\n"
    "  Corrects the fuel table of map position P from the wide-band readings of the data\n"
    "  log and writes the corrected map to OUT.lvm (MAP.lvm stays as it is).\n"
    "  Rows logged while the engine was not steady are removed (steady state, the hold-off\n"
    "  after a throttle change and after coasting, the reading's valid range, warm-up where\n"
    "  the log has Engine Temp); each reading counts at the operating point where its\n"
    "  exhaust was produced, for the four cells around it by distance.\n"
    "  --table NAME      the fuel table of that name (default: the position's first)\n"
    "  --target-afr X    aim every cell at X (an air/fuel ratio, or lambda below 3; default 13.0)\n"
    "  --target-table    aim each cell at the position's Target AFR table\n"
    "  --channel NAME    the log's wide-band column (default: AF2 - AFR 0, else the first\n"
    "                    measured AFR or lambda; lambda against an AFR target is converted)\n"
    "  --section N       the rows of the log's Nth map section (default: the latest); a log\n"
    "                    starts a section where the module's map changed (a send, a restore)\n"
    "  --min-hits N      weighted hits a cell needs (default 50)\n"
    "  --max-change PCT  largest change of a cell either way (default 10)\n"
    "  --no-filters      count every reading (for comparison)\n"
    "  --json            the result as one JSON document on stdout\n"
    "  --map LOGGED.lvm  the map the log ran on (default: MAP.lvm when the log names it by its\n"
    "                    hash, else the history's revision of that hash)\n"
    "  --flagged-too     also change the cells whose value in MAP.lvm is not the one the log ran on\n"
    "  Each cell's suggestion is the logged map's value times the correction; a cell edited since\n"
    "  (its value in MAP.lvm differs) is flagged and left alone. A log whose map is found nowhere\n"
    "  gives no suggestion (exit 1); a log that names no map is corrected from MAP.lvm as it is.\n"
    "  Only the rows of one map count; the rows of the log's other maps are counted as left out.\n"
    "  Where the log names the module's Accel Pump settings, the enrichment filter holds off\n"
    "  their revolutions after each trigger.\n"
    "  Prints per cell the old and new value, the weighted hits and the error (percent of\n"
    "  the target), and the rows each filter removed.\n"
    "  Exit status: 0 suggestions written, 1 refused (the reason on stderr), 2 a file could\n"
    "  not be read (a log line left out is named, and nothing is written) or the command\n"
    "  line is wrong.\n";

// Every failure of a file or of the module's data goes through here, so each one prints one line
// to stderr and ends the command with status 2.
int Problem(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "veltroctl: %s: %s\n", subject.c_str(), reason.c_str());
  return kUnreadable;
}

// Returns `fallback` when the option is absent and nullopt when its text is not one whole finite
// number. The `used` check rejects trailing text: "12.5x" stops after 4 of 5 characters and fails.
// The isfinite check rejects "inf" and "nan", which stod accepts. The catch covers text with no
// number at all and values out of range.
std::optional<double> Number(const CommandLine& line, const std::string& option, double fallback) {
  const std::optional<std::string> text = line.Value(option);
  if (!text) return fallback;
  try {
    std::size_t used = 0;
    const double value = std::stod(*text, &used);
    if (used == text->size() && std::isfinite(value)) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The map the log ran on, loaded from a file or the history.
struct LoggedMap {
  // Null when the log's map is MAP.lvm itself or the log names no map; then the request gets no
  // LoggedTable.
  std::unique_ptr<TZRMap> map;
  std::string from;  // where it was found, for the report
};

// The error_code overload of is_regular_file keeps a missing path or a permission failure from
// throwing, and a directory gets the same "no such file" answer. A nonzero result from
// LoadFromFile is a failure whose text the transfer object keeps.
bool LoadMapFile(const std::string& path, TZRMap& map, std::string& error) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) {
    error = "no such file";
    return false;
  }
  TZRMapTransferFile transfer(map);
  if (transfer.LoadFromFile(path) == 0) return true;
  error = transfer.FailureText();
  return false;
}

// The newest revision of the history kept under `hash`; null when the
// history cannot be opened or keeps none.
std::unique_ptr<TZRMap> HistoryMap(const CommandLine& line, const std::string& hash) {
  std::string error;
  const std::unique_ptr<THistoryStore> store = OpenHistory(line, error);
  std::vector<THistoryRevision> revisions;
  if (!store || !store->RevisionsWithHash(QString::fromStdString(hash), revisions) || revisions.empty()) return nullptr;
  return store->LoadMap(revisions.back().Id);
}

// Builds the document that --json prints. The removed rows are keyed by each filter's name, and
// every cell carries its flag so a reader can tell which suggestions were left alone. The section
// is shown counting from 1 to match --section: internal section 0 is reported as 1 of
// SectionCount.
QJsonObject ResultJson(const logmaps::TLogFuelSuggestion& suggestion) {
  const TZRFuelCorrection& result = suggestion.Correction;
  QJsonObject removed;
  for (int f = 0; f < ZRFilterCount; ++f)
    removed.insert(ZRFuelFilterName(f), static_cast<double>(result.Removed[static_cast<std::size_t>(f)]));
  QJsonArray cells;
  for (const TZRFuelCell& cell : result.Cells) {
    cells.append(QJsonObject{{"column", cell.Column}, {"row", cell.Row}, {"old", cell.OldValue},
                             {"new", cell.NewValue}, {"hits", cell.Hits}, {"error", cell.Error},
                             {"spread", cell.Spread}, {"suggested", cell.Suggested},
                             {"flagged", suggestion.IsFlagged(cell.Column, cell.Row)}});
  }
  return QJsonObject{{"refused", result.Refused()}, {"reason", QString::fromStdString(result.Refusal)},
                     {"rows", static_cast<double>(result.Rows)}, {"used", static_cast<double>(result.Used)},
                     {"removed", removed}, {"cells", cells},
                     {"section", suggestion.Map.Section + 1}, {"sections", suggestion.Map.SectionCount},
                     {"mapHash", QString::fromStdString(suggestion.Map.MapHash)},
                     {"otherMapRows", static_cast<double>(suggestion.Map.OtherMapRows)}};
}

// Prints the same figures as ResultJson as text. Each removed count is prefixed with a comma
// except the first, giving for example "removed: steady 12, warm-up 3".
void PrintText(const logmaps::TLogFuelSuggestion& suggestion) {
  const TZRFuelCorrection& result = suggestion.Correction;
  std::printf("map section %d of %d", suggestion.Map.Section + 1, suggestion.Map.SectionCount);
  if (!suggestion.Map.MapHash.empty()) std::printf(" (map %s)", suggestion.Map.MapHash.c_str());
  std::printf(", rows of other maps left out %lld\n", suggestion.Map.OtherMapRows);
  std::printf("rows %lld, used %lld\nremoved:", result.Rows, result.Used);
  for (int f = 0; f < ZRFilterCount; ++f)
    std::printf("%s %s %lld", f == 0 ? "" : ",", ZRFuelFilterName(f), result.Removed[static_cast<std::size_t>(f)]);
  std::printf("\n%6s %4s %8s %8s %8s %8s %8s\n", "column", "row", "old", "new", "hits", "error%", "spread%");
  for (const TZRFuelCell& cell : result.Cells) {
    // A cell with too few hits is named as such even when it is also flagged, because it was not
    // suggested at all.
    const char* note = !cell.Suggested                                   ? "  (too few hits)"
                       : suggestion.IsFlagged(cell.Column, cell.Row) ? "  (edited since the log: left alone)"
                                                                         : "";
    std::printf("%6d %4d %8.2f %8.2f %8.1f %8.2f %8.2f%s\n", cell.Column, cell.Row, cell.OldValue, cell.NewValue,
                cell.Hits, cell.Error, cell.Spread, note);
  }
}

int Run(const std::vector<std::string>& args) {
  // Looks for help before parsing, so "--help" prints the usage even on a command line that would
  // not parse. If printing fails, the status is 2.
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return std::printf("%s", kUsage) < 0 ? kUnreadable : kSuggested;
  const CommandLine line(args, {"--json", "--no-filters", "--target-table", "--flagged-too"},
                         {"--position", "--table", "--target-afr", "--channel", "--min-hits", "--max-change", "--section",
                          "--map", "--history-db", "--out"});
  const std::optional<long long> position = CommandLine::ParseInteger(line.Value("--position").value_or(""));
  const std::optional<double> targetAfr = Number(line, "--target-afr", 13.0);
  const std::optional<double> minHits = Number(line, "--min-hits", 50.0);
  const std::optional<double> maxChange = Number(line, "--max-change", 10.0);
  // Without --section the value is 1 so that the range check below passes; the request itself then
  // gets -1, meaning the latest section.
  const std::optional<long long> section = line.Has("--section")
                                               ? CommandLine::ParseInteger(line.Value("--section").value_or(""))
                                               : std::optional<long long>(1);
  // The cap of 1e9 on --min-hits keeps the later cast to int in range. --target-afr and
  // --target-table choose the target in two ways, so both together are rejected.
  if (!line.Error().empty() || line.Positionals().size() != 2 || !line.Has("--out") || !position || !targetAfr ||
      !minHits || !maxChange || !section || *minHits < 0 || *maxChange < 0 || *minHits > 1e9 ||
      (line.Has("--target-afr") && line.Has("--target-table"))) {
    if (!line.Error().empty()) std::fprintf(stderr, "veltroctl: %s\n", line.Error().c_str());
    std::fprintf(stderr, "%s", kUsage);
    return kUnreadable;
  }
  const std::string& logPath = line.Positionals()[0];
  const std::string& mapPath = line.Positionals()[1];
  const std::string out = *line.Value("--out");
  // The corrected map never replaces the map or the log it comes from.
  const safefile::InputFile guardedMap(mapPath, "the input map");
  const safefile::InputFile guardedLog(logPath, "the log being read");

  TDataLogReader log;
  if (!ReadWholeLog(logPath, log)) return kUnreadable;
  TZRMap map;
  if (std::string failure; !LoadMapFile(mapPath, map, failure)) return Problem(mapPath, failure);

  TZRDeviceMap* owner = nullptr;
  // `owner` is set to the device map that holds the fuel table. The Target AFR lookup below needs
  // it. A table over fewer than two axes cannot take per-cell corrections and is refused.
  TZRTableData* fuel = logmaps::FuelTable(map, static_cast<int>(*position), line.Value("--table"), &owner);
  if (fuel == nullptr || fuel->RowAxis() == nullptr || fuel->ColumnAxis() == nullptr)
    return Problem(mapPath, "position " + std::to_string(*position) + " has no such fuel table over two axes");
  const TZRTableData* target = nullptr;
  if (line.Has("--target-table")) {
    target = TZRCellCorrections::TargetAfrTable(*owner, *fuel);
    if (target == nullptr) return Problem(mapPath, "position " + std::to_string(*position) + " has no Target AFR table");
  }
  logmaps::TLogFuelRequest request;
  // Without --channel, ReadingColumn stays at the request's default. A named column missing from
  // the log is an error and is not silently replaced.
  if (const std::optional<std::string> channel = line.Value("--channel")) {
    request.ReadingColumn = log.FindColumn(*channel);
    if (request.ReadingColumn < 0) return Problem(logPath, "the log has no column \"" + *channel + "\"");
  }
  const int sections = static_cast<int>(log.MapSections().size());
  // A log without section markers is treated as one section, so --section 1 is still accepted.
  // With 3 sections, --section 4 fails and --section 2 becomes request.Section 1.
  if (*section < 1 || *section > std::max(sections, 1))
    return Problem(logPath, "the log has " + std::to_string(std::max(sections, 1)) + " map sections, not " +
                                std::to_string(*section));
  request.Section = line.Has("--section") ? static_cast<int>(*section) - 1 : -1;
  request.Options.Cell.TargetAfr = *targetAfr;
  // The hit count is truncated to whole rows: 50.7 becomes 50.
  request.Options.Cell.MinRows = static_cast<int>(*minHits);
  request.Options.Cell.MaxChange = *maxChange;
  // Either every filter is on or, with --no-filters, every filter is off; no single filter can be
  // switched.
  request.Options.Filters.fill(!line.Has("--no-filters"));
  // The suggestions come from the map the log ran on: --map, MAP.lvm when
  // it is that map, else the history's copy of it.
  const std::string logHash = logmaps::MapRows(log, request.Section).MapHash;
  LoggedMap logged;
  if (const std::optional<std::string> loggedPath = line.Value("--map")) {
    logged.map = std::make_unique<TZRMap>();
    if (std::string failure; !LoadMapFile(*loggedPath, *logged.map, failure)) return Problem(*loggedPath, failure);
    logged.from = *loggedPath;
  } else if (logHash.empty()) {
    std::fprintf(stderr, "veltroctl: %s names no map; the suggestions start from %s as it is\n", logPath.c_str(),
                 mapPath.c_str());
  } else if (QString unkept; THistoryStore::MapHash(map, unkept).toStdString() != logHash) {
    logged.map = HistoryMap(line, logHash);
    if (logged.map == nullptr) {
      std::fprintf(stderr,
                   "veltroctl: no suggestion: the log ran on map %s, which is neither %s nor in the history; "
                   "name it with --map FILE\n",
                   logHash.c_str(), mapPath.c_str());
      // This is a refusal (status 1), not a read failure: every file was read, but the base map
      // cannot be found.
      return kRefused;
    }
    logged.from = "the history";
  }
  if (logged.map != nullptr) {
    // The logged map must hold a table of the same name at the same position. Otherwise the cells
    // of the two maps cannot be paired.
    request.LoggedTable = logmaps::FuelTable(*logged.map, static_cast<int>(*position), fuel->Name());
    if (request.LoggedTable == nullptr)
      return Problem(logged.from, "the map the log ran on has no fuel table \"" + fuel->Name() + "\" at position " +
                                      std::to_string(*position));
  }
  const logmaps::TLogFuelSuggestion suggestion = logmaps::SuggestFromLog(log, *fuel, target, request);
  // Ran() is false when the log could not be processed at all. A refused correction still counts
  // as run, and its counts are printed below.
  if (!suggestion.Ran()) return Problem(logPath, suggestion.Problem.English());
  const TZRFuelCorrection& result = suggestion.Correction;

  if (line.Has("--json")) {
    const QByteArray text = QJsonDocument(ResultJson(suggestion)).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
  } else {
    PrintText(suggestion);
  }
  // The report is printed before the refusal is handled, so the filter counts that explain the
  // refusal are still shown.
  if (result.Refused()) {
    std::fprintf(stderr, "veltroctl: no suggestion: %s\n", result.Refusal.c_str());
    return kRefused;
  }
  // The changes go into the in-memory copy of MAP.lvm loaded above; only `out` is written. With
  // --flagged-too, cells edited since the log are changed as well.
  TZRCellCorrections::Apply(*fuel, suggestion.Changes(*fuel, line.Has("--flagged-too")));
  TZRMapTransferFile transfer(map);
  if (transfer.SaveToFile(out) != 0) return Problem(out, transfer.FailureText());
  std::fprintf(stderr, "veltroctl: wrote %s\n", out.c_str());
  return kSuggested;
}

// The registration is a namespace-scope object, so the command is registered when the program
// starts and is looked up under the words "log suggest".
const CommandRegistration kSuggest("log suggest", "correct a map's fuel table from a data log", Run);

}  // namespace
