// The histogram of a log's channel: bins a tuner reads without empty gaps,
// every counted row in one bin, the mean and median, and only the rows of
// the span and the mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "channels/logging/dataloghistogram.h"
#include "channels/logging/datalogreader.h"
#include "processtemp.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A one-channel log of `values` at `decimals`, read back.
class Histogram {
 public:
  // Written as text: the writer keeps to numbers a module sends, another
  // program's log may hold any.
  Histogram(const std::vector<double>& values, int decimals) {
    std::FILE* file = std::fopen(path_.c_str(), "w");
    EXPECT_NE(file, nullptr);
    std::fprintf(file, "Time (s),Channel [300]\n");
    for (std::size_t row = 0; row < values.size(); ++row) {
      const double value = values[row];
      if (std::isnan(value))
        std::fprintf(file, "%.2f,\n", static_cast<double>(row) * 0.05);
      else if (std::abs(value) > 1e15)
        std::fprintf(file, "%.2f,%.17g\n", static_cast<double>(row) * 0.05, value);
      else
        std::fprintf(file, "%.2f,%.*f\n", static_cast<double>(row) * 0.05, decimals, value);
    }
    std::fclose(file);
    EXPECT_EQ(log_.Read(path_), DataLogOk) << log_.Message();
    EXPECT_EQ(log_.RowCount(), static_cast<int>(values.size()));
  }
  ~Histogram() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const TDataLogReader& Log() const { return log_; }

 private:
  const std::string path_ = ProcessTempPath("histogram-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".csv");
  TDataLogReader log_;
};

std::vector<double> Ramp(int count, double from, double step) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(from + i * step);
  return values;
}

}  // namespace

// The bins for a few kinds of channel: whole numbers get one bin a value,
// a constant one bin around it, a wide ramp at most kMaxBins of a round
// width; values at the ends of what a number holds are counted too.
TEST(DataLogHistogramTest, BinsFitTheChannel) {
  struct Case {
    const char* name;
    std::vector<double> values;
    int decimals;
    double first, width;           // NaN: not checked
    std::vector<std::size_t> counts;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {"whole numbers", {0, 1, 1, 2, 2, 2, 3, 3, 3, 3}, 0, 0.0, 1.0, {1, 2, 3, 4}},
      {"knock counts, few rows", {0, 0, 0, 0, 0, 0, 0, 0, 1, 5}, 0, 0.0, 1.0, {8, 1, 0, 0, 0, 1}},
      {"constant", {14.7, 14.7, 14.7}, 1, 14.65, 0.1, {3}},
      {"tenths from 12 to 15", Ramp(31, 12.0, 0.1), 1, 12.0, 0.1, std::vector<std::size_t>(31, 1)},
      {"a ten-thousand wide ramp", Ramp(2000, 0.0, 5.0), 0, kNaN, kNaN, {}},
      {"the ends of a number", {-1.7e308, 0.0, 1.7e308}, 0, kNaN, kNaN, {}},
  };
  for (const Case& c : cases) {
    const Histogram source(c.values, c.decimals);
    const TDataLogHistogram histogram = DataLogHistogram(source.Log(), 0, 0, source.Log().RowCount());
    SCOPED_TRACE(c.name);
    ASSERT_GE(histogram.BinCount(), 1);
    EXPECT_LE(histogram.BinCount(), TDataLogHistogram::kMaxBins);
    EXPECT_EQ(std::accumulate(histogram.Counts.begin(), histogram.Counts.end(), std::size_t{0}), c.values.size());
    EXPECT_EQ(histogram.Total, c.values.size());
    EXPECT_LE(histogram.First, histogram.Min);
    EXPECT_GT(histogram.Lower(histogram.BinCount()) / 2, histogram.Max / 2);
    if (!std::isnan(c.first)) {
      EXPECT_NEAR(histogram.First, c.first, 1e-9);
      EXPECT_NEAR(histogram.Width, c.width, 1e-9);
    }
    if (!c.counts.empty()) {
      EXPECT_EQ(histogram.Counts, c.counts);
    }
    // A round width, so the edges read as the tuner's numbers.
    if (std::isfinite(histogram.Max - histogram.Min) && histogram.Max > histogram.Min) {
      const double mantissa = histogram.Width / std::pow(10.0, std::floor(std::log10(histogram.Width)));
      EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 2.5) < 1e-9 ||
                  std::abs(mantissa - 5) < 1e-9)
          << histogram.Width;
    }
  }
}

// Rows without a value are left out; a span and a mask narrow the rows;
// mean and median are of the counted rows; nothing to count leaves the
// figures NaN and no bins.
TEST(DataLogHistogramTest, CountsOnlyTheChosenRows) {
  const Histogram source({1, kNaN, 2, 3, 4, 5, 6, 7, 8, 100}, 0);
  const TDataLogReader& log = source.Log();
  const TDataLogHistogram all = DataLogHistogram(log, 0, 0, log.RowCount());
  EXPECT_EQ(all.Total, 9u);
  EXPECT_DOUBLE_EQ(all.Mean, 136.0 / 9);
  EXPECT_EQ(all.Median, 5.0);

  const TDataLogHistogram span = DataLogHistogram(log, 0, 2, 6);  // 2, 3, 4, 5
  EXPECT_EQ(span.Total, 4u);
  EXPECT_EQ(span.Median, 3.5);
  EXPECT_EQ(span.Min, 2.0);
  EXPECT_EQ(span.Max, 5.0);

  // The mask picks rows 0, 1 (no value), 8 and 9; a mask shorter than the
  // log picks none of the rows beyond it.
  const std::vector<std::uint8_t> mask{1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
  const TDataLogHistogram masked = DataLogHistogram(log, 0, 0, log.RowCount(), mask);
  EXPECT_EQ(masked.Total, 3u);
  EXPECT_EQ(masked.Median, 8.0);
  const std::vector<std::uint8_t> shortMask{1, 0, 1};
  EXPECT_EQ(DataLogHistogram(log, 0, 0, log.RowCount(), shortMask).Total, 2u);

  for (const TDataLogHistogram& none :
       {DataLogHistogram(log, 0, 5, 5), DataLogHistogram(log, 1, 0, 10), DataLogHistogram(log, 0, -5, -1)}) {
    EXPECT_EQ(none.Total, 0u);
    EXPECT_EQ(none.BinCount(), 0);
    EXPECT_TRUE(std::isnan(none.Mean) && std::isnan(none.Median));
  }
}
