// veltroctl log suggest: fuel corrections from a data log written into a
// copy of the map, with the filters' counts and each cell's confidence, or
// the reason why none were made.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "command.h"
#include "commandline.h"
#include "common/safefile.h"
#include "logreading.h"
#include "map/build/zrcellcorrections.h"
#include "map/build/zrfuelcorrection.h"
#include "map/model/zraxis.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "map/model/zrtabledata.h"

namespace {

constexpr int kSuggested = 0;
constexpr int kRefused = 1;
constexpr int kUnreadable = 2;

constexpr std::int64_t kWidebandChannel = 224;  // "AF2 - AFR 0"
constexpr std::int64_t kCoolantChannel = 113;   // "Engine Temp"

constexpr const char* kUsage =
    "usage: veltroctl log suggest LOG MAP.lvm --position P [--table NAME]\n"
    "                             [--target-afr X | --target-table] [--channel NAME]\n"
    "                             [--min-hits N] [--max-change PCT] [--no-filters]\n"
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
    "  --channel NAME    the log's wide-band column (default: AF2 - AFR 0, else the first AFR)\n"
    "  --min-hits N      weighted hits a cell needs (default 50)\n"
    "  --max-change PCT  largest change of a cell either way (default 10)\n"
    "  --no-filters      count every reading (for comparison)\n"
    "  --json            the result as one JSON document on stdout\n"
    "  Prints per cell the old and new value, the weighted hits and the error (percent of\n"
    "  the target), and the rows each filter removed.\n"
    "  Exit status: 0 suggestions written, 1 refused (the reason on stderr), 2 a file could\n"
    "  not be read (a log line left out is named, and nothing is written) or the command\n"
    "  line is wrong.\n";

int Problem(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "veltroctl: %s: %s\n", subject.c_str(), reason.c_str());
  return kUnreadable;
}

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

// The fuel table of the position: the one named `name`, else the first.
TZRTableData* FindFuelTable(TZRMap& map, int position, const std::optional<std::string>& name,
                            TZRDeviceMap*& owner) {
  for (TZRDeviceMap* deviceMap : map.DeviceMaps.Hold()) {
    TZRPosition* found = deviceMap->Positions.Find(position);
    if (found == nullptr) continue;
    for (TZRTableData* table : found->Tables.Hold()) {
      if (table->Kind() != ZRKindFuel || (name && table->Name() != *name)) continue;
      owner = deviceMap;
      return table;
    }
  }
  return nullptr;
}

// The log column of the axis's channel: by its id, else, for a log written
// by another program, by the channel's name.
int ColumnOf(const TDataLogReader& log, const TZRAxis& axis, std::int32_t axisId, std::string_view name) {
  const int byId = log.FindColumn(static_cast<std::int64_t>(axis.AxisId()));
  return byId >= 0 || axis.AxisId() != axisId ? byId : log.FindColumn(name);
}

int ReadingColumn(const TDataLogReader& log, const std::optional<std::string>& name) {
  if (name) return log.FindColumn(*name);
  if (const int wideband = log.FindColumn(kWidebandChannel); wideband >= 0) return wideband;
  for (int i = 0; i < log.ColumnCount(); ++i) {
    const std::string& column = log.Columns()[static_cast<std::size_t>(i)].Name;
    if (column.find("AFR") != std::string::npos && column.find("Target") == std::string::npos) return i;
  }
  return -1;
}

struct LogColumns {
  std::vector<double> time, rpm, load, reading, coolant;
};

LogColumns Extract(const TDataLogReader& log, int rpm, int load, int reading, int coolant) {
  LogColumns columns;
  const auto rows = static_cast<std::size_t>(log.RowCount());
  for (auto* column : {&columns.time, &columns.rpm, &columns.load, &columns.reading}) column->reserve(rows);
  for (int row = 0; row < log.RowCount(); ++row) {
    columns.time.push_back(log.Time(row));
    columns.rpm.push_back(log.Value(row, rpm));
    columns.load.push_back(log.Value(row, load));
    columns.reading.push_back(log.Value(row, reading));
    if (coolant >= 0) columns.coolant.push_back(log.Value(row, coolant));
  }
  return columns;
}

QJsonObject ResultJson(const TZRFuelCorrection& result) {
  QJsonObject removed;
  for (int f = 0; f < ZRFilterCount; ++f)
    removed.insert(ZRFuelFilterName(f), static_cast<double>(result.Removed[static_cast<std::size_t>(f)]));
  QJsonArray cells;
  for (const TZRFuelCell& cell : result.Cells) {
    cells.append(QJsonObject{{"column", cell.Column}, {"row", cell.Row}, {"old", cell.OldValue},
                             {"new", cell.NewValue}, {"hits", cell.Hits}, {"error", cell.Error},
                             {"spread", cell.Spread}, {"suggested", cell.Suggested}});
  }
  return QJsonObject{{"refused", result.Refused()}, {"reason", QString::fromStdString(result.Refusal)},
                     {"rows", static_cast<double>(result.Rows)}, {"used", static_cast<double>(result.Used)},
                     {"removed", removed}, {"cells", cells}};
}

void PrintText(const TZRFuelCorrection& result) {
  std::printf("rows %lld, used %lld\nremoved:", result.Rows, result.Used);
  for (int f = 0; f < ZRFilterCount; ++f)
    std::printf("%s %s %lld", f == 0 ? "" : ",", ZRFuelFilterName(f), result.Removed[static_cast<std::size_t>(f)]);
  std::printf("\n%6s %4s %8s %8s %8s %8s %8s\n", "column", "row", "old", "new", "hits", "error%", "spread%");
  for (const TZRFuelCell& cell : result.Cells) {
    std::printf("%6d %4d %8.2f %8.2f %8.1f %8.2f %8.2f%s\n", cell.Column, cell.Row, cell.OldValue, cell.NewValue,
                cell.Hits, cell.Error, cell.Spread, cell.Suggested ? "" : "  (too few hits)");
  }
}

int Run(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return std::printf("%s", kUsage) < 0 ? kUnreadable : kSuggested;
  const CommandLine line(args, {"--json", "--no-filters", "--target-table"},
                         {"--position", "--table", "--target-afr", "--channel", "--min-hits", "--max-change", "--out"});
  const std::optional<long long> position = CommandLine::ParseInteger(line.Value("--position").value_or(""));
  const std::optional<double> targetAfr = Number(line, "--target-afr", 13.0);
  const std::optional<double> minHits = Number(line, "--min-hits", 50.0);
  const std::optional<double> maxChange = Number(line, "--max-change", 10.0);
  if (!line.Error().empty() || line.Positionals().size() != 2 || !line.Has("--out") || !position || !targetAfr ||
      !minHits || !maxChange || *minHits < 0 || *maxChange < 0 || *minHits > 1e9 ||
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
  TZRMapTransferFile transfer(map);
  std::error_code error;
  if (!std::filesystem::is_regular_file(mapPath, error)) return Problem(mapPath, "no such file");
  if (transfer.LoadFromFile(mapPath) != 0) return Problem(mapPath, transfer.FailureText());

  TZRDeviceMap* owner = nullptr;
  TZRTableData* fuel = FindFuelTable(map, static_cast<int>(*position), line.Value("--table"), owner);
  if (fuel == nullptr || fuel->RowAxis() == nullptr || fuel->ColumnAxis() == nullptr)
    return Problem(mapPath, "position " + std::to_string(*position) + " has no such fuel table over two axes");
  const TZRTableData* target = nullptr;
  if (line.Has("--target-table")) {
    target = TZRCellCorrections::TargetAfrTable(*owner, *fuel);
    if (target == nullptr) return Problem(mapPath, "position " + std::to_string(*position) + " has no Target AFR table");
  }
  const int rpm = ColumnOf(log, *fuel->RowAxis(), ZRAxisRpm, "Engine RPM");
  const int load = ColumnOf(log, *fuel->ColumnAxis(), ZRAxisTps, "TPS (%)");
  const int reading = ReadingColumn(log, line.Value("--channel"));
  if (rpm < 0 || load < 0 || reading < 0)
    return Problem(logPath, "the log lacks the fuel table's axis channels or the wide-band channel");
  const LogColumns columns = Extract(log, rpm, load, reading, log.FindColumn(kCoolantChannel));

  TZRFuelCorrectionOptions options;
  options.Cell.TargetAfr = *targetAfr;
  options.Cell.MinRows = static_cast<int>(*minHits);
  options.Cell.MaxChange = *maxChange;
  options.Filters.fill(!line.Has("--no-filters"));
  const TZRFuelCorrection result = TZRFuelCorrector::Suggest(
      *fuel, {columns.time, columns.rpm, columns.load, columns.reading, columns.coolant}, target, options);

  if (line.Has("--json")) {
    const QByteArray text = QJsonDocument(ResultJson(result)).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
  } else {
    PrintText(result);
  }
  if (result.Refused()) {
    std::fprintf(stderr, "veltroctl: no suggestion: %s\n", result.Refusal.c_str());
    return kRefused;
  }
  TZRCellCorrections::Apply(*fuel, result.Changes());
  if (transfer.SaveToFile(out) != 0) return Problem(out, transfer.FailureText());
  std::fprintf(stderr, "veltroctl: wrote %s\n", out.c_str());
  return kSuggested;
}

const CommandRegistration kSuggest("log suggest", "correct a map's fuel table from a data log", Run);

}  // namespace
