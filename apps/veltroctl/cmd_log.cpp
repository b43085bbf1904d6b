// veltroctl log: what a data log holds, a part of it as a log of its own,
// and the per-cell table of one channel over a map table's axes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "channels/logging/datalogcut.h"
#include "channels/logging/datalogenvelope.h"
#include "channels/logging/datalogreader.h"
#include "command.h"
#include "commandline.h"
#include "common/safefile.h"
#include "logmathoption.h"
#include "logreading.h"
#include "map/build/zrcellstatistics.h"
#include "map/model/zraxis.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "map/model/zrtabledata.h"

namespace {

constexpr int kDone = 0;
constexpr int kUsage = 1;
constexpr int kUnreadable = 2;

// A pause between two rows longer than this many polling periods is a gap.
constexpr double kGapPolls = 2.0;

constexpr const char* kInfoUsage =
    "usage: veltroctl log info FILE [--math NAME=FORMULA ...] [--json]\n"
    "  Shows a data log's channels with their units, its rows, duration and rate (rows a\n"
    "  second), the gaps longer than 2 polling periods, and its markers.\n"
    "  --math NAME=FORMULA  adds a formula channel over the log's channels, named in curly\n"
    "                       braces (\"Lean={AF2 - AFR 0} - 14.7\"; see log find); each\n"
    "                       formula may name those before it. With it every channel, logged\n"
    "                       or formula, is listed with its minimum, maximum and average.\n"
    "  Exit status: 0; 1 on wrong arguments; 2 when the file cannot be read or a line of it\n"
    "  had to be left out (each is named with its line and the column of its first bad\n"
    "  field), or a formula is refused (where and why on stderr).\n"
    "  --json  one JSON document on stdout:\n"
    "    {\"rows\": 720000, \"duration\": 35999.95, \"rate\": 20.0, \"period\": 0.05,\n"
    "     \"channels\": [{\"name\": \"TPS (%)\", \"unit\": \"%\", \"id\": 197}],\n"
    "     with --math each channel also {\"min\": 0.0, \"max\": 100.0, \"average\": 31.5}\n"
    "     (null without values), and a formula channel {\"formula\": \"...\", \"id\": -1},\n"
    "     \"gaps\": [{\"from\": 12.3, \"to\": 14.1}],\n"
    "     \"markers\": [{\"time\": 12.341, \"row\": 247, \"word\": \"lean\"}],\n"
    "     \"map\": \"<sha256>\", \"left_out\": [{\"line\": 5, \"column\": 3, \"reason\": \"...\"}],\n"
    "     \"left_out_count\": 1}\n"
    "    id is -1 for a channel the header names without an id, unit \"\" for one without.\n";

constexpr const char* kCutUsage =
    "usage: veltroctl log cut FILE [--from S] [--to S] [--channels LIST] OUT\n"
    "  Writes the rows of FILE from S to S seconds (both included; default its start and\n"
    "  end) to OUT as a data log, with their times and markers as they are in FILE.\n"
    "  --channels LIST  the channels to keep, by name or id, separated by commas\n"
    "                   (default all)\n"
    "  OUT is replaced only once the whole log is written.\n"
    "  Exit status: 0, 1 on wrong arguments or a failed write, 2 when FILE cannot be read.\n";

constexpr const char* kCellsUsage =
    "usage: veltroctl log cells FILE MAP.lvm --channel NAME [--position P] [--table I] [--json]\n"
    "  The per-cell table of one logged channel over the axes of table I (default 0) of map\n"
    "  position P (default 1): for each cell the rows that fell into it (each row goes to\n"
    "  the breakpoints nearest to its axis values, as the cell trace shows them), and the\n"
    "  channel's average, minimum, maximum and spread (standard deviation) there. The log\n"
    "  must hold the channels of both axes.\n"
    "  --channel NAME  the channel by name or id\n"
    "  --json  {\"channel\": \"AF2 - AFR 0\", \"table\": \"Fuel\", \"rows_counted\": 1200,\n"
    "           \"column_axis\": {\"name\": \"TPS\", \"breakpoints\": [0, 10]},\n"
    "           \"row_axis\": {\"name\": \"RPM\", \"breakpoints\": [500, 1000]},\n"
    "           \"cells\": [{\"column\": 1, \"row\": 0, \"count\": 3, \"average\": 13.1,\n"
    "                      \"minimum\": 12.9, \"maximum\": 13.4, \"spread\": 0.2}]}\n"
    "    cells lists the cells with rows; column and row count from 0.\n"
    "  Exit status: 0, 1 on wrong arguments or a map or channel that does not fit, 2 when\n"
    "  FILE cannot be read.\n";

// Looks for --help or -h anywhere among the arguments before any parsing, so help is shown even
// when the other arguments would be refused.
bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

// Prints the parser's own complaint only when it has one, then the usage text; it always returns
// kUsage so callers can return its result directly.
int Usage(const CommandLine& line, const char* usage) {
  if (!line.Error().empty()) std::fprintf(stderr, "veltroctl: %s\n", line.Error().c_str());
  std::fprintf(stderr, "%s", usage);
  return kUsage;
}

// The status defaults to kUsage, which is never kDone; LoadMap relies on that by comparing the
// result with kDone to turn a failure into false.
int Fail(const std::string& file, const std::string& reason, int status = kUsage) {
  std::fprintf(stderr, "veltroctl: %s: %s\n", file.c_str(), reason.c_str());
  return status;
}

void PrintJson(const QJsonObject& object) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
}

// A missing text gives nullopt just like a bad one, so callers call this only once the option is
// known to be present. The whole text must be a number: "12.5" gives 12.5, while "12.5s" stops
// early and is refused. "inf" and "nan" parse but fail the finiteness check, so a range can never
// be bounded by them.
std::optional<double> Seconds(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  double value = 0.0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The unit a channel's name gives in its trailing parentheses ("TPS (%)").
std::string UnitOf(const std::string& name) {
  // Takes the text after the last " (" and drops the closing parenthesis: for "TPS (%)" open is 3,
  // so substr(5, 7 - 3 - 3) gives "%". A name without " (" or not ending in ')' has no unit, and
  // "A ()" gives an empty unit.
  const std::size_t open = name.rfind(" (");
  if (open == std::string::npos || !name.ends_with(')')) return {};
  return name.substr(open + 2, name.size() - open - 3);
}

std::string Lower(std::string text) {
  // Each char goes through unsigned char so that bytes above 127 never reach tolower as negative
  // values; the text is lowered byte by byte.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A channel by its id, its exact name, or its name without regard to case.
int FindChannel(const TDataLogReader& log, const std::string& word) {
  // The id comes first, so a word that parses as an integer and matches a channel id wins over a
  // channel named by that same number. An integer that is no channel's id falls through to the
  // name checks. Of several names equal apart from case, the lowest column wins; -1 means no
  // match.
  if (const auto id = CommandLine::ParseInteger(word);
      id && log.FindColumn(static_cast<std::int64_t>(*id)) >= 0)
    return log.FindColumn(static_cast<std::int64_t>(*id));
  if (const int exact = log.FindColumn(word); exact >= 0) return exact;
  for (int c = 0; c < log.ColumnCount(); ++c)
    if (Lower(log.Columns()[static_cast<std::size_t>(c)].Name) == Lower(word)) return c;
  return -1;
}

std::string Number(double value, int decimals) {
  // A NaN value prints as an empty field, so a missing figure leaves a blank in the text tables.
  if (std::isnan(value)) return "";
  std::string text;
  datalog::AppendNumber(text, value, decimals);
  return text;
}

// ---- log info ----

struct TGap {
  // From is the time of the last row before the pause and To the time of the first row after it.
  double From = 0.0;
  double To = 0.0;
};

// The polling period: the median step between rows, which pauses and a
// loaded machine's late rows do not move.
double PollingPeriod(const TDataLogReader& log) {
  // With fewer than two rows there is no step, and 0 is returned; Gaps takes 0 to mean that there
  // are no gaps.
  if (log.RowCount() < 2) return 0.0;
  std::vector<double> steps(static_cast<std::size_t>(log.RowCount() - 1));
  for (int row = 1; row < log.RowCount(); ++row)
    steps[static_cast<std::size_t>(row - 1)] = log.Time(row) - log.Time(row - 1);
  // nth_element only partly orders the steps, which is enough to place the element at index
  // size/2; with an even count that is the upper of the two middle steps. Example: times 0, 0.05,
  // 0.10, 0.50, 0.55 give steps 0.05, 0.05, 0.40, 0.05, and index 2 holds 0.05, whereas the mean
  // would be 0.1375.
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

std::vector<TGap> Gaps(const TDataLogReader& log, double period) {
  std::vector<TGap> gaps;
  // The period is 0 for short logs, and it is zero or negative when at least half the steps are,
  // as with repeated times. Without this guard, every positive step would count as a gap against a
  // threshold of 0.
  if (period <= 0.0) return gaps;
  // A step counts only when it is strictly above two periods: with a period of 0.05 the threshold
  // is 0.1, so a step from 0.10 to 0.50 gives the gap {0.10, 0.50}.
  for (int row = 1; row < log.RowCount(); ++row)
    if (log.Time(row) - log.Time(row - 1) > kGapPolls * period)
      gaps.push_back({log.Time(row - 1), log.Time(row)});
  return gaps;
}

// What --math adds: the formula of each formula channel, and the figures
// of every channel.
struct TInfoMath {
  // Shown is set when --math is given at all. Formulas must follow the formula columns in order,
  // because column c reads entry c - LoggedColumnCount().
  bool Shown = false;
  std::vector<std::string> Formulas;
};

// NaN and infinities become JSON null, which JSON itself cannot hold as numbers; this is the "null
// without values" of the usage text.
QJsonValue JsonNumber(double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); }

// Minimum, maximum and average are taken over the whole log from the channel's envelope, and only
// when --math was given. Columns from LoggedColumnCount() on are the formula channels, and only
// they get a "formula" key.
QJsonObject ChannelJson(const TDataLogReader& log, int c, const TInfoMath& math) {
  const TDataLogColumn& column = log.Columns()[static_cast<std::size_t>(c)];
  QJsonObject channel{{"name", QString::fromStdString(column.Name)},
                      {"unit", QString::fromStdString(UnitOf(column.Name))},
                      {"id", static_cast<qint64>(column.ChannelId)}};
  if (!math.Shown) return channel;
  const TDataLogSpan figures = TDataLogEnvelope(log, c).Whole();
  channel["min"] = JsonNumber(figures.Min);
  channel["max"] = JsonNumber(figures.Max);
  channel["average"] = JsonNumber(figures.Average);
  if (c >= log.LoggedColumnCount())
    channel["formula"] = QString::fromStdString(math.Formulas[static_cast<std::size_t>(c - log.LoggedColumnCount())]);
  return channel;
}

void PrintInfoJson(const TDataLogReader& log, double duration, double rate, double period,
                   const std::vector<TGap>& gaps, const TInfoMath& math) {
  QJsonArray channels, gapList, markers, leftOut;
  for (int c = 0; c < log.ColumnCount(); ++c) channels.append(ChannelJson(log, c, math));
  for (const TGap& gap : gaps) gapList.append(QJsonObject{{"from", gap.From}, {"to", gap.To}});
  // Markers() and MarkerRows() are read side by side by index, so the row list must have an entry
  // for each marker.
  for (std::size_t i = 0; i < log.Markers().size(); ++i)
    markers.append(QJsonObject{{"time", log.Markers()[i].Time},
                               {"row", log.MarkerRows()[i]},
                               {"word", QString::fromStdString(log.Markers()[i].Word)}});
  for (const TDataLogLineError& error : log.LeftOut())
    leftOut.append(QJsonObject{{"line", static_cast<qint64>(error.Line)},
                               {"column", static_cast<qint64>(error.Column)},
                               {"reason", QString::fromStdString(error.Reason)}});
  // "map" is always present, unlike the text output, which prints the map line only for a
  // non-empty hash. "left_out_count" comes from the reader's own count, separately from the listed
  // entries.
  PrintJson(QJsonObject{{"rows", log.RowCount()},
                        {"duration", duration},
                        {"rate", rate},
                        {"period", period},
                        {"channels", channels},
                        {"gaps", gapList},
                        {"markers", markers},
                        {"map", QString::fromStdString(log.MapHash())},
                        {"left_out", leftOut},
                        {"left_out_count", static_cast<qint64>(log.LeftOutCount())}});
}

// A channel without a unit prints "-", and one without an id (a negative ChannelId) prints nothing
// in the id field. The average gets one more decimal than the channel, capped at 9: with Decimals
// 1 a channel prints min "12.3" but average "12.35".
void PrintInfoText(const std::string& path, const TDataLogReader& log, double duration, double rate,
                   double period, const std::vector<TGap>& gaps, const TInfoMath& math) {
  std::printf("File: %s\nRows: %d\nDuration: %.3f s\nRate: %.2f rows/s (polling period %.3f s)\n",
              path.c_str(), log.RowCount(), duration, rate, period);
  if (!log.MapHash().empty()) std::printf("Map: sha256:%s\n", log.MapHash().c_str());
  std::printf("Channels: %d\n", log.ColumnCount());
  for (int c = 0; c < log.ColumnCount(); ++c) {
    const TDataLogColumn& column = log.Columns()[static_cast<std::size_t>(c)];
    const std::string unit = UnitOf(column.Name);
    std::printf("  %-40s %-8s %s", column.Name.c_str(), unit.empty() ? "-" : unit.c_str(),
                column.ChannelId < 0 ? "" : ("[" + std::to_string(column.ChannelId) + "]").c_str());
    if (math.Shown) {
      const TDataLogSpan figures = TDataLogEnvelope(log, c).Whole();
      std::printf("  min %s, max %s, average %s", Number(figures.Min, column.Decimals).c_str(),
                  Number(figures.Max, column.Decimals).c_str(), Number(figures.Average, std::min(column.Decimals + 1, 9)).c_str());
      if (c >= log.LoggedColumnCount())
        std::printf("  = %s", math.Formulas[static_cast<std::size_t>(c - log.LoggedColumnCount())].c_str());
    }
    std::printf("\n");
  }
  std::printf("Gaps longer than %g polls: %zu\n", kGapPolls, gaps.size());
  for (const TGap& gap : gaps)
    std::printf("  %.3f s to %.3f s (%.3f s)\n", gap.From, gap.To, gap.To - gap.From);
  std::printf("Markers: %zu\n", log.Markers().size());
  for (std::size_t i = 0; i < log.Markers().size(); ++i)
    std::printf("  %.3f s (row %d) %s\n", log.Markers()[i].Time, log.MarkerRows()[i],
                log.Markers()[i].Word.c_str());
}

int RunInfo(const std::vector<std::string>& args) {
  // A failed write of the help text gives status 1 rather than 0.
  if (WantsHelp(args)) return std::printf("%s", kInfoUsage) < 0 ? kUsage : kDone;
  const CommandLine line(args, {"--json"}, {"--math"});
  // Exactly one positional, the log file, is accepted.
  if (!line.Error().empty() || line.Positionals().size() != 1) return Usage(line, kInfoUsage);
  const std::string& path = line.Positionals()[0];
  TDataLogReader log;
  bool whole = false;
  // The log is still shown when some of its lines were left out; whole records that, and it only
  // changes the exit status at the end.
  if (!ReadLog(path, log, whole)) return kUnreadable;
  TInfoMath math{line.Has("--math"), {}};
  // The math channels are appended as new columns before any figure is computed, so the listing
  // below includes them. A malformed NAME=FORMULA exits with 1 and a refused formula with 2.
  if (const TMathOptionStatus added = AddMathChannels(log, path, line.Values("--math"), math.Formulas);
      added != MathOptionsAdded)
    return added == MathOptionMalformed ? kUsage : kUnreadable;
  // The duration runs from the first row's time to the last; the rate counts intervals rather than
  // rows. Example: 720000 rows over 35999.95 s give 719999 / 35999.95 = 20.0. A log of one row has
  // duration 0 and rate 0.
  const double duration = log.RowCount() > 0 ? log.Time(log.RowCount() - 1) - log.Time(0) : 0.0;
  const double rate = duration > 0.0 ? (log.RowCount() - 1) / duration : 0.0;
  const double period = PollingPeriod(log);
  const std::vector<TGap> gaps = Gaps(log, period);
  if (line.Has("--json"))
    PrintInfoJson(log, duration, rate, period, gaps, math);
  else
    PrintInfoText(path, log, duration, rate, period, gaps, math);
  // The report is already printed, but a log with left-out lines still ends with status 2.
  return whole ? kDone : kUnreadable;
}

// ---- log cut ----

int RunCut(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::printf("%s", kCutUsage) < 0 ? kUsage : kDone;
  // There are no flags, only the three options that take values, and FILE and OUT are the two
  // positionals.
  const CommandLine line(args, {}, {"--from", "--to", "--channels"});
  if (!line.Error().empty() || line.Positionals().size() != 2) return Usage(line, kCutUsage);
  const std::string& in = line.Positionals()[0];
  const std::string& out = line.Positionals()[1];
  // An absent bound becomes minus or plus infinity, so the range reaches the log's start or end. A
  // present but malformed bound becomes nullopt and is refused below. Equal bounds are accepted,
  // since both ends are included.
  const std::optional<double> from = line.Has("--from") ? Seconds(line.Value("--from")) : -HUGE_VAL;
  const std::optional<double> to = line.Has("--to") ? Seconds(line.Value("--to")) : HUGE_VAL;
  if (!from || !to || *from > *to) {
    std::fprintf(stderr, "veltroctl: --from and --to take seconds, --from not after --to\n");
    return kUsage;
  }
  TDataLogReader log;
  if (!ReadWholeLog(in, log)) return kUnreadable;
  std::vector<int> kept;
  if (const auto list = line.Value("--channels")) {
    // The loop runs while start <= size, so an empty LIST, a trailing comma or ",," yields an
    // empty word, which is looked up like any name. Words are not trimmed, so "TPS, RPM" looks for
    // " RPM". Example "TPS,197": the comma at 3 gives "TPS" and start 4; no further comma, so min
    // picks 7 and "197" follows, and start 8 ends the loop. A repeated word is kept twice, in the
    // order given.
    for (std::size_t start = 0; start <= list->size();) {
      const std::size_t comma = std::min(list->find(',', start), list->size());
      const std::string word = list->substr(start, comma - start);
      const int column = FindChannel(log, word);
      // An unknown channel ends the command with the default status 1, before anything is written.
      if (column < 0) return Fail(in, "has no channel \"" + word + "\"");
      kept.push_back(column);
      start = comma + 1;
    }
  } else {
    for (int c = 0; c < log.ColumnCount(); ++c) kept.push_back(c);
  }
  std::string error;
  // A failed write exits with 1, as the usage text says, and prints the reason the cut writer
  // reports.
  if (!SaveDataLogCut(out, in, log, *from, *to, kept, error)) return Fail(out, error);
  return kDone;
}

// ---- log cells ----

bool LoadMap(const std::string& path, TZRMap& map) {
  // The error_code overload keeps a failed status query from throwing; a missing path or a
  // directory both count as "no such file".
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return Fail(path, "no such file") == kDone;
  // Any nonzero result from LoadFromFile is a failure. The transfer object exists only within this
  // if and loads straight into map.
  if (TZRMapTransferFile transfer(map); transfer.LoadFromFile(path) != 0)
    return Fail(path, "unreadable: " + transfer.FailureText()) == kDone;
  return true;
}

// The tuner map when it has content, else the first device map that has.
const TZRDeviceMap* ContentMap(const TZRMap& map) {
  // The tuner map is tried first, then the device maps in index order. nullptr means that no map
  // has content, which RunCells reports as a missing position.
  if (map.TunerMap() != nullptr && !map.TunerMap()->IsEmpty()) return map.TunerMap();
  for (int i = 0; i < map.DeviceMaps.Count(); ++i)
    if (!map.DeviceMaps.Items(i)->IsEmpty()) return map.DeviceMaps.Items(i);
  return nullptr;
}

// An absent option gives the fallback unchecked. A present one must be an integer from 0 to 255;
// anything else gives nullopt.
std::optional<int> SmallNumber(const CommandLine& line, const std::string& name, int fallback) {
  const auto text = line.Value(name);
  if (!text) return fallback;
  const auto value = CommandLine::ParseInteger(*text);
  if (!value || *value < 0 || *value > 255) return std::nullopt;
  return static_cast<int>(*value);
}

// The breakpoints come from the statistics' lookup rather than from the axis; the axis gives only
// the name.
QJsonObject AxisJson(const TZRAxis* axis, const TZRCellLookup& lookup, bool columns) {
  QJsonArray breakpoints;
  const int count = columns ? lookup.ColumnCount() : lookup.RowCount();
  for (int i = 0; i < count; ++i)
    breakpoints.append(columns ? lookup.ColumnBreakpoint(i) : lookup.RowBreakpoint(i));
  return {{"name", QString::fromStdString(TZRTableData::AxisName(axis))}, {"breakpoints", breakpoints}};
}

// Cells are listed row by row, columns within each row, and a cell is listed only when rows fell
// into it. rows_counted is the statistics' own total.
void PrintCellsJson(const TZRCellStatistics& cells, const TZRTableData& table, const std::string& channel) {
  QJsonArray list;
  for (int row = 0; row < cells.RowCount(); ++row)
    for (int column = 0; column < cells.ColumnCount(); ++column)
      if (cells.Count(column, row) > 0)
        list.append(QJsonObject{{"column", column},
                                {"row", row},
                                {"count", cells.Count(column, row)},
                                {"average", cells.Average(column, row)},
                                {"minimum", cells.Minimum(column, row)},
                                {"maximum", cells.Maximum(column, row)},
                                {"spread", cells.Spread(column, row)}});
  PrintJson(QJsonObject{{"channel", QString::fromStdString(channel)},
                        {"table", QString::fromStdString(table.Name())},
                        {"rows_counted", static_cast<qint64>(cells.Total())},
                        {"column_axis", AxisJson(table.ColumnAxis(), cells.Lookup(), true)},
                        {"row_axis", AxisJson(table.RowAxis(), cells.Lookup(), false)},
                        {"cells", list}});
}

// Without an axis, breakpoints print with no decimals.
int AxisDecimals(const TZRAxis* axis) { return axis ? axis->Decimals() : 0; }

// One grid per quantity: rows along the row axis, columns along the
// column axis, an empty cell where no row fell.
void PrintCellsText(const TZRCellStatistics& cells, const TZRTableData& table, const std::string& channel,
                    int decimals) {
  const TZRCellLookup& lookup = cells.Lookup();
  // The member-function pointer lets one loop print the four value grids through the same grid
  // routine.
  struct Quantity {
    const char* name;
    double (TZRCellStatistics::*value)(int, int) const;
    int decimals;
  };
  // Average and spread get one more decimal than the channel, with no cap here; minimum and
  // maximum keep the channel's. With Decimals 2, the average prints three decimals.
  const Quantity quantities[] = {{"Average", &TZRCellStatistics::Average, decimals + 1},
                                 {"Minimum", &TZRCellStatistics::Minimum, decimals},
                                 {"Maximum", &TZRCellStatistics::Maximum, decimals},
                                 {"Spread", &TZRCellStatistics::Spread, decimals + 1}};
  std::printf("%s over %s: %lld rows counted\n", channel.c_str(), table.Name().c_str(), cells.Total());
  // The corner cell reads "RowAxis\ColumnAxis" padded to 10 characters; the breakpoints and values
  // are right-aligned in fields 9 wide, and a longer value widens its field and shifts the rest of
  // that line.
  const auto grid = [&](const char* name, const std::function<std::string(int, int)>& text) {
    std::printf("\n%s\n%-10s", name,
                (TZRTableData::AxisName(table.RowAxis()) + "\\" + TZRTableData::AxisName(table.ColumnAxis()))
                    .c_str());
    for (int column = 0; column < lookup.ColumnCount(); ++column)
      std::printf(" %9s", Number(lookup.ColumnBreakpoint(column), AxisDecimals(table.ColumnAxis())).c_str());
    std::printf("\n");
    for (int row = 0; row < lookup.RowCount(); ++row) {
      std::printf("%-10s", Number(lookup.RowBreakpoint(row), AxisDecimals(table.RowAxis())).c_str());
      for (int column = 0; column < lookup.ColumnCount(); ++column)
        std::printf(" %9s", text(column, row).c_str());
      std::printf("\n");
    }
  };
  // A count of 0 prints as an empty field, matching the blank cells in the other grids.
  grid("Count", [&](int column, int row) {
    const int count = cells.Count(column, row);
    return count == 0 ? std::string() : std::to_string(count);
  });
  for (const Quantity& quantity : quantities)
    grid(quantity.name, [&](int column, int row) {
      return Number((cells.*quantity.value)(column, row), quantity.decimals);
    });
}

int RunCells(const std::vector<std::string>& args) {
  if (WantsHelp(args)) return std::printf("%s", kCellsUsage) < 0 ? kUsage : kDone;
  const CommandLine line(args, {"--json"}, {"--channel", "--position", "--table"});
  // --channel is required, and the log and the map are the two positionals.
  if (!line.Error().empty() || line.Positionals().size() != 2 || !line.Has("--channel"))
    return Usage(line, kCellsUsage);
  const std::string& logPath = line.Positionals()[0];
  const std::string& mapPath = line.Positionals()[1];
  const auto position = SmallNumber(line, "--position", 1);
  const auto tableIndex = SmallNumber(line, "--table", 0);
  if (!position || !tableIndex) {
    std::fprintf(stderr, "veltroctl: --position and --table take a number from 0 to 255\n");
    return kUsage;
  }
  TDataLogReader log;
  // The log is read before the map: an unreadable log exits with 2, while a map that fails to load
  // exits with 1.
  if (!ReadWholeLog(logPath, log)) return kUnreadable;
  TZRMap map;
  if (!LoadMap(mapPath, map)) return kUsage;
  const TZRDeviceMap* deviceMap = ContentMap(map);
  // Without a content map there is no position to find, and the same message as for an unknown
  // position number is printed.
  const TZRPosition* found = deviceMap ? deviceMap->Positions.Find(*position) : nullptr;
  if (found == nullptr) return Fail(mapPath, "has no position " + std::to_string(*position));
  const TZRTableData* table = found->Tables.Items(*tableIndex);
  if (table == nullptr)
    return Fail(mapPath,
                "position " + std::to_string(*position) + " has no table " + std::to_string(*tableIndex));
  // Dereferencing the value is sound here because --channel was required above.
  const int valueColumn = FindChannel(log, *line.Value("--channel"));
  if (valueColumn < 0) return Fail(logPath, "has no channel \"" + *line.Value("--channel") + "\"");
  // Index 0 is the row axis and 1 the column axis; Add below takes the values in that same order,
  // followed by the channel's value. An axis's channel is found only by the axis id, never by
  // name, and a table without such an axis is refused.
  const TZRAxis* axes[] = {table->RowAxis(), table->ColumnAxis()};
  int axisColumns[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    axisColumns[i] = axes[i] ? log.FindColumn(static_cast<std::int64_t>(axes[i]->AxisId())) : -1;
    if (axisColumns[i] < 0)
      return Fail(logPath, "has no channel of the table's " + std::string(i == 0 ? "row" : "column") +
                               " axis (" + TZRTableData::AxisName(axes[i]) + ")");
  }
  TZRCellStatistics cells(*table);
  // Every row of the log is offered to the statistics; the statistics decide where each row falls.
  for (int row = 0; row < log.RowCount(); ++row)
    cells.Add(log.Value(row, axisColumns[0]), log.Value(row, axisColumns[1]), log.Value(row, valueColumn));
  // The output names the channel as the log names it, not by the word typed after --channel, and
  // its Decimals set the precision of the text tables.
  const TDataLogColumn& channel = log.Columns()[static_cast<std::size_t>(valueColumn)];
  if (line.Has("--json"))
    PrintCellsJson(cells, *table, channel.Name);
  else
    PrintCellsText(cells, *table, channel.Name, channel.Decimals);
  return kDone;
}

// Each registration pairs a command name and its one-line description with the function that runs
// it.
const CommandRegistration kInfo("log info", "show a data log's channels, rows, rate, gaps and markers",
                                RunInfo);
const CommandRegistration kCut("log cut", "write a span and some channels of a data log to a new log",
                               RunCut);
const CommandRegistration kCells("log cells", "per-cell table of a logged channel over a map table's axes",
                                 RunCells);

}  // namespace
