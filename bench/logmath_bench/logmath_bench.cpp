// logmath_bench: formula channels and find by condition over a ten-hour
// data log.
//
// Writes a log of ten hours at 20 rows a second with 30 channels (720,000
// rows): RPM and throttle that climb to wide-open throttle now and then,
// an air/fuel ratio, and slow sensor voltages. Then prints, each the median
// and the slowest of a few runs:
//   - a formula channel computed over the whole log (read, checked and
//     evaluated): the error to a target, and a smoothed rate of change;
//   - a find of a condition over two channels: the spans where it holds,
//     their rows and time, and the row mask.
//
//   logmath_bench [--keep FILE]    (keep the generated log at FILE)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/logging/datalogformat.h"
#include "channels/logging/datalogreader.h"
#include "logmath/logcondition.h"
#include "logmath/logformula.h"
#include "logmath/logseries.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHours = 10;
constexpr int kRate = 20;  // rows a second
constexpr int kRows = kHours * 3600 * kRate;
constexpr int kChannels = 30;
constexpr int kRuns = 5;

// A pull on the throttle every few minutes: RPM above 6000 at wide-open
// throttle for some seconds of each.
bool WriteLog(const std::string& path) {
  std::vector<TDataLogColumn> columns = {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}, {"AF2 - AFR 0", 224, 2}};
  for (int id = 300; static_cast<int>(columns.size()) < kChannels; ++id)
    columns.push_back({"Sensor " + std::to_string(id) + " (V)", id, 3});
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::string text = datalog::HeaderLine(columns) + '\n';
  std::vector<double> values(columns.size());
  bool written = true;
  for (int row = 0; row < kRows && written; ++row) {
    const double seconds = static_cast<double>(row) / kRate;
    const double pull = std::max(0.0, std::sin(seconds / 40.0)) * std::max(0.0, std::sin(seconds / 300.0));
    values[0] = std::round(900.0 + 6200.0 * pull + 50.0 * std::sin(seconds * 3.0));
    values[1] = std::round(1000.0 * std::min(1.0, pull * 1.1)) / 10.0;
    values[2] = 14.7 - 2.5 * pull + 0.2 * std::sin(seconds * 7.0);
    for (std::size_t c = 3; c < columns.size(); ++c) values[c] = 2.5 + std::sin(seconds / (5.0 + c));
    datalog::AppendRow(text, seconds, columns, values, {});
    text += '\n';
    if (text.size() > (1u << 20) || row == kRows - 1) {
      written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
      text.clear();
    }
  }
  return std::fclose(file) == 0 && written;
}

void Time(const char* what, const std::function<std::string()>& step) {
  std::vector<double> ms;
  std::string result;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    result = step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.1f ms, slowest %.1f ms (%s)\n", what, ms[ms.size() / 2], ms.back(), result.c_str());
}

std::string FormulaChannel(const TDataLogReader& log, const char* text) {
  TLogFormula formula;
  if (!formula.Compile(text, log)) return LogFormulaErrorText(formula.Error());
  const std::vector<double> values = formula.Evaluate(log);
  const auto finite = std::count_if(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  return std::to_string(finite) + " values";
}

std::string Find(const TDataLogReader& log, const char* text) {
  TLogFormula condition;
  if (!condition.Compile(text, log)) return LogFormulaErrorText(condition.Error());
  const TLogFind find(SeriesTimes(log), condition.Evaluate(log));
  char figures[96];
  std::snprintf(figures, sizeof figures, "%zu spans, %d rows, %.0f s", find.Spans().size(), find.Rows(),
                find.Seconds());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
  const std::string path =
      keep ? argv[2]
           : (std::filesystem::temp_directory_path() / ("logmath_bench_" + std::to_string(getpid()) + ".csv")).string();
  if (!WriteLog(path)) {
    std::fprintf(stderr, "logmath_bench: cannot write %s\n", path.c_str());
    return 1;
  }
  TDataLogReader log;
  const auto start = Clock::now();
  if (log.Read(path) != DataLogOk) {
    std::fprintf(stderr, "logmath_bench: %s\n", log.Message().c_str());
    return 1;
  }
  std::printf("log: %d rows, %d channels, read in %.0f ms\n", log.RowCount(), log.ColumnCount(),
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  Time("formula channel {AF2 - AFR 0} / 14.7 (goal < 300 ms)",
       [&] { return FormulaChannel(log, "{AF2 - AFR 0} / 14.7"); });
  Time("formula channel smooth(rate({Engine RPM}), 0.5) (goal < 300 ms)",
       [&] { return FormulaChannel(log, "smooth(rate({Engine RPM}), 0.5)"); });
  Time("find {Engine RPM} > 6000 && {TPS (%)} > 90 (goal < 200 ms)",
       [&] { return Find(log, "{Engine RPM} > 6000 && {TPS (%)} > 90"); });
  if (!keep) std::filesystem::remove(path);
  return 0;
}
