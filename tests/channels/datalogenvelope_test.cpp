// The envelope of a log's channel: the smallest, largest and average value
// of any run of rows against a plain count of the same rows, and the rows
// found for a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "channels/logging/datalogenvelope.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "processtemp.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kRows = 1000;

class DataLogEnvelopeTest : public ::testing::Test {
 protected:
  ~DataLogEnvelopeTest() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  // Column 0 wanders with holes every 37 rows and one spike in row 524;
  // column 1 has no value at all. Rows every 0.05 s.
  void SetUp() override {
    TDataLogWriter writer;
    ASSERT_EQ(writer.Open(path_, {{"Engine RPM", 28, 0}, {"Empty", 300, 1}}), DataLogOk);
    for (int row = 0; row < kRows; ++row) {
      const double rpm = row % 37 == 5 ? kNaN : row == 524 ? 9999 : 1000 + (row * 7919 % 3000);
      const double values[] = {rpm, kNaN};
      ASSERT_EQ(writer.WriteRow(row * 0.05, values), DataLogOk);
    }
    ASSERT_EQ(writer.Close(), DataLogOk);
    ASSERT_EQ(log_.Read(path_), DataLogOk) << log_.Message();
  }

  // The same figures row by row.
  TDataLogSpan Counted(int first, int end) const {
    TDataLogSpan span{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0, 0};
    double sum = 0;
    for (int row = std::max(0, first); row < std::min(end, kRows); ++row) {
      const double value = log_.Value(row, 0);
      if (std::isnan(value)) continue;
      span.Min = std::min(span.Min, value);
      span.Max = std::max(span.Max, value);
      sum += value;
      ++span.Count;
    }
    span.Average = span.Count > 0 ? sum / span.Count : kNaN;
    return span;
  }

  const std::string path_ = ProcessTempPath(std::string("envelope-") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv");
  TDataLogReader log_;
};

TEST_F(DataLogEnvelopeTest, EveryRunMatchesARowByRowCount) {
  const TDataLogEnvelope envelope(log_, 0);
  // Runs inside one block, across block and pyramid borders, touching the
  // ends, and reaching beyond the log.
  for (int first = -3; first < kRows; first += 13)
    for (int end = first; end <= kRows + 5; end += 29) {
      const TDataLogSpan expected = Counted(first, end);
      const TDataLogSpan span = envelope.Span(first, end);
      ASSERT_EQ(span.Count, expected.Count) << first << ".." << end;
      if (expected.Count == 0) continue;
      ASSERT_EQ(span.Min, expected.Min) << first << ".." << end;
      ASSERT_EQ(span.Max, expected.Max) << first << ".." << end;
      ASSERT_NEAR(span.Average, expected.Average, 1e-9) << first << ".." << end;
    }
  // The one-row spike is the largest value of every run that holds it.
  EXPECT_EQ(envelope.Span(500, 600).Max, 9999.0);
  EXPECT_EQ(envelope.Span(524, 525).Max, 9999.0);
  EXPECT_LT(envelope.Span(525, 1000).Max, 9999.0);
  EXPECT_EQ(envelope.Whole().Count, Counted(0, kRows).Count);
}

TEST_F(DataLogEnvelopeTest, NoValuesAndNoColumnGiveNoFigures) {
  for (const int column : {1, 2, -1}) {
    const TDataLogEnvelope envelope(log_, column);
    const TDataLogSpan span = envelope.Span(0, kRows);
    EXPECT_EQ(span.Count, 0u) << column;
    EXPECT_TRUE(std::isnan(span.Min) && std::isnan(span.Max) && std::isnan(span.Average)) << column;
  }
  const TDataLogEnvelope envelope(log_, 0);
  EXPECT_EQ(envelope.Span(10, 10).Count, 0u);
  EXPECT_EQ(envelope.Span(10, 4).Count, 0u);
}

TEST_F(DataLogEnvelopeTest, RowsForATime) {
  struct Case {
    double seconds;
    int before;
    int nearest;
  };
  for (const Case& c : {Case{-1.0, 0, 0}, Case{0.0, 0, 0}, Case{0.02, 1, 0}, Case{0.03, 1, 1}, Case{0.05, 1, 1},
                        Case{49.95, 999, 999}, Case{60.0, 1000, 999}}) {
    EXPECT_EQ(datalog::RowsBefore(log_, c.seconds), c.before) << c.seconds;
    EXPECT_EQ(datalog::NearestRow(log_, c.seconds), c.nearest) << c.seconds;
  }
  EXPECT_EQ(datalog::NearestRow(TDataLogReader(), 3.0), 0);
}

}  // namespace
