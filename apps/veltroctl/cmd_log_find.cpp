// veltroctl log find: the spans of a data log where a condition holds.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "command.h"
#include "commandline.h"
#include "logmath/logcondition.h"
#include "logmath/logformula.h"
#include "logmath/logseries.h"
#include "logmathoption.h"
#include "logreading.h"

namespace {

// Status 2 covers an unreadable log, left-out lines, a refused --math formula and a condition that
// does not compile.
constexpr int kDone = 0;
constexpr int kUsage = 1;
constexpr int kRefused = 2;

constexpr const char* kFindUsage =
    "usage: veltroctl log find FILE CONDITION [--math NAME=FORMULA ...] [--json]\n"
    "  The spans of rows of a data log where CONDITION holds, each with the times of its\n"
    "  first and last row and its rows, then the rows and the time in all. CONDITION is a\n"
    "  formula over the log's channels, named in curly braces, that holds where it is not 0:\n"
    "    \"{Engine RPM} > 6000 && {TPS (%)} > 90\"\n"
    "  Formulas know + - * / ^, < <= > >= == !=, && ||, ?:, abs, min, max, rate({X}) (per\n"
    "  second) and smooth({X}, SECONDS).\n"
    "  --math NAME=FORMULA  a formula channel the condition can name as {NAME} (repeatable)\n"
    "  --json  {\"rows\": 240, \"seconds\": 12.0,\n"
    "           \"spans\": [{\"from\": 12.3, \"to\": 14.1, \"rows\": 37}]}\n"
    "  Exit status: 0, also when the condition never holds; 1 on wrong arguments; 2 when FILE\n"
    "  cannot be read or a line of it had to be left out, or a formula is refused (where and\n"
    "  why on stderr).\n";

int Usage(const CommandLine& line) {
  if (!line.Error().empty()) std::fprintf(stderr, "veltroctl: %s\n", line.Error().c_str());
  std::fprintf(stderr, "%s", kFindUsage);
  return kUsage;
}

void PrintJson(const TLogFind& find) {
  QJsonArray spans;
  for (const TLogSpan& span : find.Spans())
    spans.append(QJsonObject{{"from", span.From}, {"to", span.To}, {"rows", span.Rows()}});
  const QByteArray text =
      QJsonDocument(QJsonObject{{"rows", find.Rows()}, {"seconds", find.Seconds()}, {"spans", spans}})
          .toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
}

void PrintText(const TLogFind& find) {
  for (const TLogSpan& span : find.Spans())
    std::printf("%.3f s to %.3f s  %d rows\n", span.From, span.To, span.Rows());
  std::printf("%zu spans, %d rows, %.3f s\n", find.Spans().size(), find.Rows(), find.Seconds());
}

// Help is checked before any parsing, so it is shown even when the other arguments are wrong.
int RunFind(const std::vector<std::string>& args) {
  if (std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "--help" || arg == "-h"; }))
    return std::printf("%s", kFindUsage) < 0 ? kUsage : kDone;
  const CommandLine line(args, {"--json"}, {"--math"});
  // The two positionals are the log file and the condition.
  if (!line.Error().empty() || line.Positionals().size() != 2) return Usage(line);
  const std::string& path = line.Positionals()[0];
  TDataLogReader log;
  bool whole = false;
  // A log with left-out lines is still searched; whole only changes the exit status at the end.
  if (!ReadLog(path, log, whole)) return kRefused;
  std::vector<std::string> formulas;
  // The --math channels are added to the log before the condition is compiled, which is what lets
  // the condition name them as {NAME}.
  if (const TMathOptionStatus added = AddMathChannels(log, path, line.Values("--math"), formulas);
      added != MathOptionsAdded)
    return added == MathOptionMalformed ? kUsage : kRefused;
  TLogFormula condition;
  // The condition is compiled against the log, including the added channels, so a channel name it
  // cannot resolve is reported here with status 2.
  if (!condition.Compile(line.Positionals()[1], log)) {
    std::fprintf(stderr, "veltroctl: condition %s\n", LogFormulaErrorText(condition.Error()).c_str());
    return kRefused;
  }
  // The spans are built from each row's time together with the condition's value at that row.
  const TLogFind find(SeriesTimes(log), condition.Evaluate(log));
  if (line.Has("--json"))
    PrintJson(find);
  else
    PrintText(find);
  // Finding no span still gives 0; only left-out lines turn a finished search into status 2.
  return whole ? kDone : kRefused;
}

const CommandRegistration kFind("log find", "the spans of a data log where a condition over its channels holds",
                                RunFind);

}  // namespace
