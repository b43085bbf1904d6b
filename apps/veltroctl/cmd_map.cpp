// veltroctl map info | dump | convert: reading, inspecting and writing map files.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "common/bytes.h"
#include "common/safefile.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapimport.h"
#include "map/model/zrmapmode.h"
#include "map/model/zrmaptransferfile.h"

namespace {

// Prints the file's problem and yields status 1, the failure status of every map subcommand.
int Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "veltroctl: %s: %s\n", file.c_str(), reason.c_str());
  return 1;
}

// Reads the map file; on failure prints the one-line reason and returns false.
bool LoadMap(const std::string& path, TZRMap& map) {
  // `Fail(...) == 0` prints the reason and turns Fail's 1 into false. Checking existence
  // separately from regular-file-ness tells "no such file" apart from a directory or device. The
  // error_code overloads keep both checks from throwing.
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return Fail(path, "no such file") == 0;
  if (!std::filesystem::is_regular_file(path, error)) return Fail(path, "not a regular file") == 0;
  TZRMapTransferFile transfer(map);
  if (transfer.LoadFromFile(path) != 0) return Fail(path, transfer.FailureText()) == 0;
  return true;
}

// The format number in the first word of a file that has loaded.
std::uint32_t FormatOf(const std::string& path) {
  // The word is zero-initialised and `format` starts at 0, so a short read or a failed Get yields
  // 0 and not stale bytes. Get's result is discarded deliberately.
  std::array<std::uint8_t, 4> word{};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(word.data()), word.size());
  std::uint32_t format = 0;
  (void)bytes::Get(word, 0, format);
  return format;
}

const char* SourceText(std::uint8_t source) {
  switch (source) {
    case ZRSourceNew:
      return "new";
    case ZRSourceFile:
      return "file";
    case ZRSourceDevice:
      return "module";
    default:
      return "???";
  }
}

// Any mode value without a name here prints as "Unknown".
const char* ModeText(std::uint8_t mode) {
  switch (mode) {
    case ZRModeBasic:
      return "Basic";
    case ZRModeCylinder:
      return "Cylinder Advanced";
    case ZRModeGear:
      return "Gear Advanced";
    case ZRModeCylinderAndGear:
      return "Cylinder and Gear Advanced";
    default:
      return "Unknown";
  }
}

std::string Hex(unsigned value) {
  // Only the low byte is shown: 0x1A3 prints as "0xA3". Eight characters hold "0xFF" and its
  // terminator.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
  return text;
}

// Formats a value with the given number of decimals.
std::string Number(double value, int decimals) {
  char text[48];
  // With 1 decimal, 13.456 prints as "13.5"; the precision comes from the axis or table.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Gives the table's index within the list of its own position, the same index map dump takes with
// --table. It returns -1 for a null table or when the table's position is not in the map.
int TableIndexOf(const TZRDeviceMap& deviceMap, const TZRTableData* table) {
  if (table == nullptr) return -1;
  const TZRPosition* position = deviceMap.Positions.Find(table->Position);
  return position ? position->Tables.IndexOf(table) : -1;
}

// The table's cells as rows of the row axis, each over the column axis. A
// table with one axis only is one column (row axis) or one row (column axis).
std::vector<std::vector<double>> TableRows(const TZRTableData& table) {
  // GetValue takes the column first, then the row. A table over a row axis of 8 breakpoints only
  // gives 8 rows of one value each, read at column r, row 0. A table over a column axis of 5 only
  // gives one row of 5. A table without cells gives no rows at all.
  std::vector<std::vector<double>> rows;
  if (table.CellCount() == 0) return rows;
  const int rowCount = table.RowAxis() ? table.RowCount() : 1;
  const int columnCount = table.ColumnAxis() ? table.ColumnCount() : 1;
  for (int r = 0; r < rowCount; ++r) {
    std::vector<double>& row = rows.emplace_back();
    for (int c = 0; c < columnCount; ++c) row.push_back(table.ColumnAxis() ? table.GetValue(c, r) : table.GetValue(r, 0));
  }
  return rows;
}

// Returns the numbers of the set flags counting from 1: cylinder flags 0 and 2 set give {1, 3}.
std::vector<int> SetFlags(const TZRTableData& table, bool cylinders) {
  std::vector<int> numbers;
  const int count = cylinders ? TZRTableData::CylinderFlagCount : TZRTableData::GearFlagCount;
  for (int i = 0; i < count; ++i) {
    if ((cylinders ? table.CylinderFlag(i) : table.GearFlag(i)) != 0) numbers.push_back(i + 1);
  }
  return numbers;
}

std::vector<TZRDeviceMap*> NonEmptyDeviceMaps(const TZRMap& map) {
  // The pointers point into `map` and stay valid only while it lives. The order of DeviceMaps is
  // kept, so the first entry is the first module with content.
  std::vector<TZRDeviceMap*> result;
  for (int i = 0; i < map.DeviceMaps.Count(); ++i) {
    if (!map.DeviceMaps.Items(i)->IsEmpty()) result.push_back(map.DeviceMaps.Items(i));
  }
  return result;
}

// ---- JSON ----

QJsonValue AxisJson(const TZRAxis* axis) {
  // A missing axis becomes JSON null, so every table object has both axis keys.
  if (axis == nullptr) return QJsonValue::Null;
  QJsonArray values;
  for (int i = 0; i < axis->Count(); ++i) values.append(axis->GetValue(i));
  return QJsonObject{{"id", axis->AxisId()},
                     {"name", QString::fromStdString(ZRAxisName(axis->AxisId()))},
                     {"values", values}};
}

QJsonArray IntArray(const std::vector<int>& numbers) {
  QJsonArray array;
  for (int n : numbers) array.append(n);
  return array;
}

QJsonObject TableJson(const TZRTableData& table, int index) {
  QJsonArray rows;
  for (const std::vector<double>& row : TableRows(table)) {
    QJsonArray cells;
    for (double value : row) cells.append(value);
    rows.append(cells);
  }
  // The values come from TableRows, so one-axis tables appear as a single column or row in the
  // same shape as the text grid.
  return QJsonObject{{"index", index},
                     {"kind", table.Kind()},
                     {"name", QString::fromStdString(table.Name())},
                     {"group", QString::fromStdString(table.GroupName())},
                     {"mode", table.Mode()},
                     {"cylinders", IntArray(SetFlags(table, true))},
                     {"gears", IntArray(SetFlags(table, false))},
                     {"column_axis", AxisJson(table.ColumnAxis())},
                     {"row_axis", AxisJson(table.RowAxis())},
                     {"values", rows}};
}

QJsonObject DeviceMapJson(const TZRDeviceMap& deviceMap) {
  const TZRLayout& layout = deviceMap.Layout;
  QJsonArray assoc, types;
  // All four channel slots are emitted whatever Channels() says, whereas the text view prints only
  // the used ones.
  for (int i = 0; i < 4; ++i) {
    assoc.append(layout.AssociatedCylinder(i));
    types.append(layout.ChannelType(i));
  }
  QJsonArray headers;
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    // A header with no table gets null, since -1 would look like an index.
    const int table = TableIndexOf(deviceMap, header.Table);
    headers.append(QJsonObject{{"position", header.Position},
                               {"kind", header.Kind()},
                               {"gear_mask", header.GearMask()},
                               {"channel_code", header.ChannelCode()},
                               {"table", table < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(table)}});
  }
  QJsonArray positions;
  for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
    const TZRPosition& position = *deviceMap.Positions.Items(p);
    QJsonArray tables;
    for (int t = 0; t < position.Tables.Count(); ++t) tables.append(TableJson(*position.Tables.Items(t), t));
    positions.append(QJsonObject{{"number", position.Number},
                                 {"notes", QString::fromStdString(position.Notes)},
                                 {"sfm_mode", position.SfmMode},
                                 {"tables", tables}});
  }
  return QJsonObject{
      {"module_id", deviceMap.ModuleId},
      {"module_name", QString::fromStdString(deviceMap.ModuleName())},
      {"map_version", deviceMap.MapVersion},
      {"layout", QJsonObject{{"channels", layout.Channels()},
                             {"cylinders", layout.Cylinders()},
                             {"gears", layout.Gears()},
                             {"assoc_cylinder", assoc},
                             {"channel_type", types}}},
      {"wideband", QJsonObject{{"sensor_modules", deviceMap.Wideband.SensorModules()},
                               {"cylinder_mask", QJsonArray{deviceMap.Wideband.CylinderMask(0),
                                                            deviceMap.Wideband.CylinderMask(1)}}}},
      {"table_memory_percent", deviceMap.TableMemoryPercent()},
      {"header_memory_percent", deviceMap.HeaderMemoryPercent()},
      {"headers", headers},
      {"positions", positions}};
}

void PrintJson(const QJsonObject& object) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
}

// ---- Text ----

std::string Joined(const std::vector<int>& numbers) {
  std::string text;
  // Empty gives "none"; {1, 3} gives "1,3".
  for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text.empty() ? "none" : text;
}

std::string AxisSummary(const TZRAxis* axis) {
  if (axis == nullptr) return "none";
  const std::string name = ZRAxisName(axis->AxisId());
  // An axis without a name is shown by its id. For example, an axis of 3 values with 1 decimal
  // prints as "NAME (3: 0.5 1.0 1.5)".
  std::string text = (name.empty() ? "axis " + std::to_string(axis->AxisId()) : name) + " (" +
                     std::to_string(axis->Count()) + ":";
  for (int i = 0; i < axis->Count(); ++i) text += " " + Number(axis->GetValue(i), axis->Decimals());
  return text + ")";
}

void PrintDeviceMap(const TZRDeviceMap& deviceMap) {
  const std::string name = deviceMap.ModuleName();
  std::printf("\nModule %d%s, map version %d\n", deviceMap.ModuleId, name.empty() ? "" : (" (" + name + ")").c_str(),
              deviceMap.MapVersion);
  const TZRLayout& layout = deviceMap.Layout;
  std::printf("  Layout: %d channels, %d cylinders, %d gears\n", layout.Channels(), layout.Cylinders(), layout.Gears());
  // The associated cylinder is printed counting from 1. Channel type 1 is printed as fuel and 2 as
  // ignition; any other value is printed as unused.
  for (int i = 0; i < 4 && i < layout.Channels(); ++i) {
    const int type = layout.ChannelType(i);
    std::printf("    channel %d: cylinder %d, %s\n", i, layout.AssociatedCylinder(i) + 1,
                type == 1 ? "fuel" : type == 2 ? "ignition" : "unused");
  }
  std::printf("  Wideband: sensor modules %d, cylinder masks %s %s\n", deviceMap.Wideband.SensorModules(),
              Hex(deviceMap.Wideband.CylinderMask(0)).c_str(), Hex(deviceMap.Wideband.CylinderMask(1)).c_str());
  std::printf("  Memory: tables %.1f %%, headers and axes %.1f %%\n", deviceMap.TableMemoryPercent(),
              deviceMap.HeaderMemoryPercent());
  std::printf("  Headers: %d\n", deviceMap.Headers.Count());
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    const int table = TableIndexOf(deviceMap, header.Table);
    std::printf("    %2d: position %d, kind %s, gear mask %s, channel %d, table %s\n", i, header.Position,
                Hex(header.Kind()).c_str(), Hex(header.GearMask()).c_str(), header.ChannelCode(),
                table < 0 ? "none" : std::to_string(table).c_str());
  }
  for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
    const TZRPosition& position = *deviceMap.Positions.Items(p);
    std::printf("  %s (SFM mode %d)\n", position.DisplayName().c_str(), position.SfmMode);
    if (!position.Notes.empty()) std::printf("    Notes: %s\n", position.Notes.c_str());
    for (int t = 0; t < position.Tables.Count(); ++t) {
      const TZRTableData& table = *position.Tables.Items(t);
      // A table without a name is shown by its kind in hex.
      std::printf("    Table %d: %s [%s], %s, cylinders %s, gears %s\n", t,
                  table.Name().empty() ? Hex(table.Kind()).c_str() : table.Name().c_str(), table.GroupName().c_str(),
                  ModeText(table.Mode()), Joined(SetFlags(table, true)).c_str(), Joined(SetFlags(table, false)).c_str());
      std::printf("      columns: %s\n      rows:    %s\n", AxisSummary(table.ColumnAxis()).c_str(),
                  AxisSummary(table.RowAxis()).c_str());
    }
  }
}

// ---- Commands ----

bool WantsHelp(const std::vector<std::string>& args) {
  // Help is found before parsing, so it works on any command line.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// The parse error, if any, comes first, then the usage; the status is always 1.
int Usage(const CommandLine& line, const char* usage) {
  if (!line.Error().empty()) std::fprintf(stderr, "veltroctl: %s\n", line.Error().c_str());
  std::fprintf(stderr, "%s", usage);
  return 1;
}

constexpr const char* kInfoUsage =
    "usage: veltroctl map info FILE [--json]\n"
    "  Shows the map file's format and, for each module with content, its layout, wideband\n"
    "  sensors, memory use, headers, positions, notes and tables with axes and values.\n"
    "  --json  one JSON document on stdout\n";

int RunInfo(const std::vector<std::string>& args) {
  // The status is 0 once the usage is printed, or 1 if printf fails.
  if (WantsHelp(args)) return std::printf("%s", kInfoUsage) < 0;
  const CommandLine line(args, {"--json"}, {});
  if (!line.Error().empty() || line.Positionals().size() != 1) return Usage(line, kInfoUsage);
  const std::string path = line.Positionals()[0];
  TZRMap map;
  if (!LoadMap(path, map)) return 1;
  // The format is read only after the map loaded, so the file exists and can be opened.
  const std::uint32_t format = FormatOf(path);

  // JSON and text list the same modules, only those with content.
  if (line.Has("--json")) {
    QJsonArray deviceMaps;
    for (const TZRDeviceMap* deviceMap : NonEmptyDeviceMaps(map)) deviceMaps.append(DeviceMapJson(*deviceMap));
    PrintJson(QJsonObject{{"format", static_cast<int>(format)},
                          {"source", map.Source},
                          {"file_name", QString::fromStdString(map.FileName)},
                          {"device_maps", deviceMaps}});
    return 0;
  }
  std::printf("File: %s\nFormat: %u\nSource: %s\n", map.FileName.c_str(), format, SourceText(map.Source));
  for (const TZRDeviceMap* deviceMap : NonEmptyDeviceMaps(map)) PrintDeviceMap(*deviceMap);
  return 0;
}

constexpr const char* kDumpUsage =
    "usage: veltroctl map dump FILE --table I [--position P] [--module M] [--csv]\n"
    "  Prints table I (from 0) of map position P (default 1) as a grid: one row per row-axis\n"
    "  breakpoint, one column per column-axis breakpoint, values in display units.\n"
    "  --module M  module id of the device map (default: the tuner map, else the first with content)\n"
    "  --csv       comma-separated values\n";

// Returns the fallback when the option is absent and nullopt for text outside 0 to 255, so the
// casts to uint8_t and int that follow cannot wrap.
std::optional<int> IntegerOption(const CommandLine& line, const std::string& name, int fallback) {
  const auto text = line.Value(name);
  if (!text) return fallback;
  const auto value = CommandLine::ParseInteger(*text);
  if (!value || *value < 0 || *value > 255) return std::nullopt;
  return static_cast<int>(*value);
}

// An explicit module id may find no map; the caller checks for null and for an empty map alike.
// Without one, the tuner map is preferred, then the first module with content.
const TZRDeviceMap* ChooseDeviceMap(const TZRMap& map, std::optional<int> moduleId) {
  if (moduleId) return map.GetDeviceMap(static_cast<std::uint8_t>(*moduleId));
  if (!map.TunerMap()->IsEmpty()) return map.TunerMap();
  const auto nonEmpty = NonEmptyDeviceMaps(map);
  return nonEmpty.empty() ? nullptr : nonEmpty.front();
}

void PrintGrid(const TZRTableData& table, bool csv) {
  const TZRAxis* columns = table.ColumnAxis();
  const TZRAxis* rows = table.RowAxis();
  // The corner names both axes, row axis first, separated by a backslash.
  const std::string corner = TZRTableData::AxisName(rows) + "\\" + TZRTableData::AxisName(columns);
  // Text mode left-aligns the first cell in 10 characters and right-aligns the others in 8, after
  // one space. CSV separates cells with commas only.
  const auto cell = [&](const std::string& text, bool first) {
    if (csv) std::printf("%s%s", first ? "" : ",", text.c_str());
    else std::printf(first ? "%-10s" : " %8s", text.c_str());
  };
  cell(corner, true);
  const int columnCount = columns ? columns->Count() : 1;
  // Without a column axis the header row holds one empty cell above the single value column.
  for (int c = 0; c < columnCount; ++c) cell(columns ? Number(columns->GetValue(c), columns->Decimals()) : "", false);
  std::printf("\n");
  const std::vector<std::vector<double>> grid = TableRows(table);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    const int index = static_cast<int>(r);
    cell(rows ? Number(rows->GetValue(index), rows->Decimals()) : "", true);
    for (double value : grid[r]) cell(Number(value, table.Decimals()), false);
    std::printf("\n");
  }
}

int RunDump(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::printf("%s", kDumpUsage) < 0;
  const CommandLine line(args, {"--csv"}, {"--position", "--table", "--module"});
  // --table is required even though IntegerOption has a fallback. The fallback of --module is
  // never used, since the module is taken only when the option is given.
  if (!line.Error().empty() || line.Positionals().size() != 1 || !line.Has("--table")) return Usage(line, kDumpUsage);
  const std::string path = line.Positionals()[0];
  const auto position = IntegerOption(line, "--position", 1);
  const auto tableIndex = IntegerOption(line, "--table", 0);
  const auto moduleOption = IntegerOption(line, "--module", 0);
  if (!position || !tableIndex || !moduleOption) {
    std::fprintf(stderr, "veltroctl: --position, --table and --module take a number from 0 to 255\n");
    return 1;
  }
  TZRMap map;
  if (!LoadMap(path, map)) return 1;
  const TZRDeviceMap* deviceMap =
      ChooseDeviceMap(map, line.Has("--module") ? std::optional<int>(*moduleOption) : std::nullopt);
  if (deviceMap == nullptr || deviceMap->IsEmpty()) return Fail(path, "no device map with content for that module");
  const TZRPosition* found = deviceMap->Positions.Find(*position);
  if (found == nullptr) return Fail(path, "module " + std::to_string(deviceMap->ModuleId) + " has no position " + std::to_string(*position));
  // An index past the position's table count gives null, which is reported with the count.
  const TZRTableData* table = found->Tables.Items(*tableIndex);
  if (table == nullptr) {
    return Fail(path, "position " + std::to_string(*position) + " has " + std::to_string(found->Tables.Count()) +
                          " tables; there is no table " + std::to_string(*tableIndex));
  }
  // The title line is left out of CSV so the output is the grid alone.
  if (!line.Has("--csv")) {
    std::printf("%s, %s, %s\n", table->Name().empty() ? Hex(table->Kind()).c_str() : table->Name().c_str(),
                found->DisplayName().c_str(), ("module " + std::to_string(deviceMap->ModuleId)).c_str());
  }
  PrintGrid(*table, line.Has("--csv"));
  return 0;
}

constexpr const char* kConvertUsage =
    "usage: veltroctl map convert IN OUT\n"
    "  Reads the map file IN and writes it to OUT as a map file (.lvm). OUT is replaced only\n"
    "  when the whole file was written, and may not be IN itself. An older map (.qvm) or an\n"
    "  imported one (.vqm) becomes, as the map editor opens it, a tuner map of fuel tables\n"
    "  over RPM rows and TPS columns.\n";

// The map as the map editor opens it: .vqm files imported, and .qvm and
// .vqm maps reduced to the tuner's fuel tables.
std::unique_ptr<TZRMap> LoadForConversion(const std::string& path) {
  // The kind is decided from the path. Foreign files are imported, all others go through the map
  // file reader.
  const TMapFileKind kind = TMapEditorRules::FileKind(path);
  std::unique_ptr<TZRMap> map;
  if (kind == MapFileForeign) {
    std::error_code error;
    // Existence is checked first because a null import result is reported as a damaged file.
    if (!std::filesystem::is_regular_file(path, error)) {
      Fail(path, "no such file");
      return nullptr;
    }
    map = TZRMapImport().Import(path);
    if (!map) {
      Fail(path, "damaged or unreadable .vqm map");
      return nullptr;
    }
  } else {
    map = std::make_unique<TZRMap>();
    if (!LoadMap(path, *map)) return nullptr;
  }
  TZRMapBuilder builder;
  // Only older and foreign maps are reduced to the tuner's fuel tables. A current map file is
  // converted as it is.
  if (kind == MapFileOlder || kind == MapFileForeign) TMapEditorRules::ImportPostProcess(*map, kind, builder);
  return map;
}

int RunConvert(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::printf("%s", kConvertUsage) < 0;
  const CommandLine line(args, {}, {});
  if (!line.Error().empty() || line.Positionals().size() != 2) return Usage(line, kConvertUsage);
  const std::string& in = line.Positionals()[0];
  const std::string& out = line.Positionals()[1];
  // The check comes before loading, so OUT cannot be the file being read, even through another
  // path to it.
  if (safefile::SameFile(in, out)) {
    std::fprintf(stderr, "veltroctl: %s: is the input map itself; write the converted map to another file\n",
                 out.c_str());
    return 1;
  }
  const std::unique_ptr<TZRMap> loaded = LoadForConversion(in);
  if (!loaded) return 1;
  TZRMap& map = *loaded;
  // An empty map is refused instead of being written as a file with nothing in it.
  if (map.IsEmpty()) return Fail(in, "holds no map position with tables; there is nothing to write");
  // Every module with content must fit the map file format; the first one that does not stops the
  // conversion before anything is written.
  for (const TZRDeviceMap* deviceMap : NonEmptyDeviceMaps(map)) {
    if (!TZRMapTransferFile::CanDescribe(*deviceMap)) {
      return Fail(in, "module " + std::to_string(deviceMap->ModuleId) +
                          " holds more than map position 1; a map file keeps position 1 only");
    }
  }
  TZRMapTransferFile transfer(map);
  if (transfer.SaveToFile(out) != 0) return Fail(out, transfer.FailureText());
  std::fprintf(stderr, "veltroctl: wrote %s\n", out.c_str());
  return 0;
}

// The three registrations are namespace-scope objects, so the map subcommands are registered at
// program start under the words shown.
const CommandRegistration kInfo("map info", "show what a map file holds", RunInfo);
const CommandRegistration kDump("map dump", "print one table of a map file as a grid", RunDump);
const CommandRegistration kConvert("map convert", "read a map file and write it as an .lvm file", RunConvert);

}  // namespace
