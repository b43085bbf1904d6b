// Formula channels and find by condition over small logs whose results are
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogsave.h"
#include "logmath/logcondition.h"
#include "logmath/logformula.h"
#include "logmath/logseries.h"

namespace {

// This marks an expected missing value. ExpectValues tests it with isnan, since NaN never compares
// equal to anything.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test owns a CSV named after it. Log writes the file and reads it into log_, and Values
// compiles against log_, so Log must run first.
class LogMathTest : public ::testing::Test {
 protected:
  // The error_code overload means a test that never wrote its file does not throw here.
  ~LogMathTest() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  // Reads `text` as a log file.
  TDataLogReader& Log(const std::string& text) {
    // The temporary stream closes at the end of this statement, so Read sees the whole text.
    std::ofstream(path_, std::ios::binary) << text;
    EXPECT_EQ(log_.Read(path_), DataLogOk) << log_.Message();
    return log_;
  }

  std::vector<double> Values(const std::string& formula) {
    TLogFormula compiled;
    // Evaluate on a refused formula gives an empty vector, so the caller's size check fails as
    // well.
    EXPECT_TRUE(compiled.Compile(formula, log_)) << formula << ": " << LogFormulaErrorText(compiled.Error());
    return compiled.Evaluate(log_);
  }

  const std::string path_ = (std::filesystem::path(::testing::TempDir()) /
                             ("logmath-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                              ".csv"))
                                .string();
  TDataLogReader log_;
};

// ASSERT_EQ returns from this helper only. On a size mismatch the row checks are skipped, so they
// never index past the end of actual.
void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t row = 0; row < expected.size(); ++row) {
    if (std::isnan(expected[row]))
      EXPECT_TRUE(std::isnan(actual[row])) << what << ", row " << row << ": " << actual[row];
    else
      EXPECT_NEAR(actual[row], expected[row], 1e-9) << what << ", row " << row;
  }
}

// The formulas below name each header without its last bracketed number, as in {Knock [dB]}. Row
// 0.10 has no AFR.
const std::string kDrive =
    "Time (s),Engine RPM [28],TPS (%) [197],AF2 - AFR 0 [224],Knock [dB] [301],Marker\n"
    "0.00,1000,10.0,14.70,1.5,\n"
    "0.05,2000,50.0,13.23,-2.0,\n"
    "0.10,6500,95.0,,0.5,\n"
    "0.15,6200,92.0,12.50,3.0,\n";

// Row 0 of the third case gives 10 * 2 + 1000 / 1000 = 21, so * and / bind tighter than +. The AFR
// ratio at row 1 is 13.23 / 14.7 = 0.9. Comparisons, && and || give 1 or 0.
TEST_F(LogMathTest, FormulasReadChannelsByTheirNamesInBraces) {
  Log(kDrive);
  const struct {
    const char* formula;
    std::vector<double> values;
  } cases[] = {
      {"{AF2 - AFR 0} - 13.0", {1.7, 0.23, kNaN, -0.5}},
      {"{AF2 - AFR 0} / 14.7", {1.0, 0.9, kNaN, 12.5 / 14.7}},
      {"{TPS (%)} * 2 + {Engine RPM} / 1000", {21.0, 102.0, 196.5, 190.2}},
      {"{Engine RPM} > 6000 && {TPS (%)} >= 92", {0, 0, 1, 1}},
      {"{Engine RPM} < 1500 || {Knock [dB]} > 2", {1, 0, 0, 1}},
      {"abs({Knock [dB]}) + min({TPS (%)}, 20) + max(1, 2, 3)", {14.5, 25.0, 23.5, 26.0}},
      {"{ knock [db] } ^ 2", {2.25, 4.0, 0.25, 9.0}},  // another case, blanks in the braces
      {"{AF2 - AFR 0} > 0 ? 1 : -1", {1, 1, -1, 1}},   // a missing value compares as false
  };
  for (const auto& c : cases) ExpectValues(Values(c.formula), c.values, c.formula);
}

// Uneven steps, a missing value, and the first row taking the slope to the
// second.
TEST_F(LogMathTest, RateIsPerSecondOfTheLogsTime) {
  Log("Time (s),Engine RPM [28],Boost (kPa) [40]\n"
      "0.0,1000,100\n"
      "0.5,1500,\n"
      "1.5,3500,110\n"
      "1.5,3600,111\n"
      "2.0,3100,115\n");
  // Row 1 takes the slope back to row 0, (1500 - 1000) / 0.5 = 1000, rather than forward to row 2.
  // Rows 2 and 3 share 1.5 s, so row 3 has no rate. Boost rows beside its gap have no rate, and
  // only row 4 gets (115 - 111) / 0.5 = 8.
  ExpectValues(Values("rate({Engine RPM})"), {1000, 1000, 2000, kNaN, -1000}, "rate");
  ExpectValues(Values("rate({Boost (kPa)})"), {kNaN, kNaN, kNaN, kNaN, 8}, "rate with gaps");
  // Rate applies to a whole expression: row 2 is (3.5 - 1.5) / 1 * 2 + 1 = 5.
  ExpectValues(Values("rate({Engine RPM} / 1000) * 2 + 1"), {3, 3, 5, kNaN, -1}, "rate of a formula");
}

// Centred windows of 0.5 s over rows 0.2 s apart hold the row and its
// neighbours (0.25 s either side); a row without a value is left out.
TEST_F(LogMathTest, SmoothAveragesOverSecondsAroundEachRow) {
  Log("Time (s),AF2 - AFR 0 [224]\n"
      "0.0,12.0\n"
      "0.2,13.0\n"
      "0.4,\n"
      "0.6,14.0\n"
      "0.8,16.0\n"
      "5.0,15.0\n");
  // Row 2 has no value of its own yet still gets one: its window from 0.15 to 0.65 s holds 13 and
  // 14, giving 13.5.
  ExpectValues(Values("smooth({AF2 - AFR 0}, 0.5)"), {12.5, 12.5, 13.5, 15.0, 15.0, 15.0}, "smooth");
  // Over 100 s every row sees all five values, so each result is 70 / 5 = 14.
  ExpectValues(Values("smooth({AF2 - AFR 0}, 100)"), {14.0, 14.0, 14.0, 14.0, 14.0, 14.0}, "whole log");
  // At 5.0 s the window holds that row alone, and its rate back to 0.8 s is (15 - 16) / 4.2, which
  // is below 0.
  ExpectValues(Values("smooth(rate({AF2 - AFR 0}), 0.5) > 0"), {1, 1, 1, 1, 1, 0}, "nested");
}

// Positions count from 0. They point at the offending token, such as 14 for the "*" in "+*", or at
// the end of the text when the formula ends too early. Nine nested rates are refused at the ninth,
// which starts at 40, after eight "rate(".
TEST_F(LogMathTest, RefusedFormulasSayWhereAndWhy) {
  Log(kDrive);
  const struct {
    const char* formula;
    std::size_t position;
    const char* reason;
  } cases[] = {
      {"", 0, "the formula is empty"},
      {"{Engine RPM", 0, "a \"{\" without its \"}\""},
      {"{Engine RPM}} + 1", 12, "a \"}\" without its \"{\""},
      {"1 + {  }", 4, "no channel is named in the braces"},
      {"{TPS (%)} + {Boost}", 12, "the log has no channel \"Boost\""},
      {"{Engine RPM} +* 2", 14, "unexpected \"*\""},
      {"{Engine RPM} {TPS (%)}", 13, "unexpected \"{TPS (%)}\""},
      {"({Engine RPM} + 1", 17, "a parenthesis is not closed"},
      {"{Engine RPM} > 1 &&", 19, "the formula ends too early"},
      {"boost + 1", 0, "unknown name \"boost\""},
      {"_c0 + 1", 0, "unknown name \"_c0\""},
      {"max()", 5, "wrong number of arguments for max"},
      {"1, {Engine RPM}", 1, "a formula gives one value"},
      {"rate({Engine RPM}", 0, "\"rate(\" without its \")\""},
      {"2 * rate({Engine RPM}, 1)", 4, "rate takes one argument: rate({channel})"},
      {"smooth({Engine RPM})", 0, "smooth takes two arguments: smooth({channel}, seconds)"},
      {"smooth({Engine RPM},  0)", 22, "smooth takes a time in seconds above 0"},
      {"smooth({Engine RPM}, x)", 21, "smooth takes a time in seconds above 0"},
      {"smooth( , 1)", 7, "the formula is empty"},
      {"10 * rate({AF2 - AFR 0} + {Boost})", 26, "the log has no channel \"Boost\""},
      {"smooth({TPS (%)} *, 1)", 18, "the formula ends too early"},
      {"rate(rate(rate(rate(rate(rate(rate(rate(rate({TPS (%)})))))))))", 40,
       "rate and smooth stand at most 8 deep in each other"},
  };
  // After each refusal the formula must report that it is not compiled and evaluate to an empty
  // vector.
  for (const auto& c : cases) {
    TLogFormula formula;
    EXPECT_FALSE(formula.Compile(c.formula, log_)) << c.formula;
    EXPECT_EQ(formula.Error().Position, c.position) << c.formula << ": " << LogFormulaErrorText(formula.Error());
    EXPECT_EQ(formula.Error().Reason.English(), c.reason) << c.formula;
    EXPECT_FALSE(formula.Compiled());
    EXPECT_TRUE(formula.Evaluate(log_).empty());
  }
}

// While it is typed: any name goes before a log is open, the syntax not.
TEST_F(LogMathTest, CheckWithoutALogTakesAnyName) {
  // Without a name list, Check resolves no channels, and a passing Check does not make the formula
  // compiled. With a list, names match regardless of case, so {lean} finds Lean, and 15 is where
  // {Boost} starts.
  TLogFormula formula;
  EXPECT_TRUE(formula.Check("smooth({Anything at all}, 2) - {Other [x]}"));
  EXPECT_FALSE(formula.Compiled());
  EXPECT_FALSE(formula.Check("{Anything} +"));
  EXPECT_EQ(formula.Error().Position, 12u);
  EXPECT_TRUE(formula.Check("{lean} * 2", {"Engine RPM", "Lean"}));
  EXPECT_FALSE(formula.Check("{Engine RPM} / {Boost}", {"Engine RPM", "Lean"}));
  EXPECT_EQ(formula.Error().Position, 15u);
}

// A row holds when its value is neither 0 nor missing, so -1 and 2 both hold. Seconds add each
// held row's step to the next row: in the middle case rows 1, 2 and 4 give 0.1 each, 0.3 in all.
// The last row adds nothing, which is why the always case gives 0.6 and not 0.7.
TEST_F(LogMathTest, FindGivesTheSpansWhereAConditionHolds) {
  const std::vector<double> times = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const struct {
    const char* what;
    std::vector<double> values;
    std::vector<std::pair<int, int>> spans;
    double seconds;
  } cases[] = {
      {"middle", {0, 1, 1, 0, 2, 0, 0}, {{1, 2}, {4, 4}}, 0.3},
      {"first and last rows", {1, 0, 0, 0, 0, 0, -1}, {{0, 0}, {6, 6}}, 0.1},
      {"never", {0, 0, 0, kNaN, 0, 0, 0}, {}, 0.0},
      {"always", {1, 1, 1, 1, 1, 1, 1}, {{0, 6}}, 0.6},
      {"no value breaks a span", {1, 1, kNaN, 1, 0, 0, 0}, {{0, 1}, {3, 3}}, 0.3},
  };
  for (const auto& c : cases) {
    const TLogFind find(times, c.values);
    ASSERT_EQ(find.Spans().size(), c.spans.size()) << c.what;
    int rows = 0;
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      const TLogSpan& span = find.Spans()[i];
      EXPECT_EQ(span.FirstRow, c.spans[i].first) << c.what;
      EXPECT_EQ(span.LastRow, c.spans[i].second) << c.what;
      EXPECT_DOUBLE_EQ(span.From, times[static_cast<std::size_t>(span.FirstRow)]) << c.what;
      EXPECT_DOUBLE_EQ(span.To, times[static_cast<std::size_t>(span.LastRow)]) << c.what;
      rows += span.Rows();
      for (int row = span.FirstRow; row <= span.LastRow; ++row)
        EXPECT_EQ(find.Mask()[static_cast<std::size_t>(row)], 1) << c.what;
    }
    EXPECT_EQ(find.Rows(), rows) << c.what;
    // Mask is 1 exactly on the spans' rows, so its count of ones equals the rows the spans cover.
    EXPECT_EQ(std::count(find.Mask().begin(), find.Mask().end(), 1), rows) << c.what;
    EXPECT_NEAR(find.Seconds(), c.seconds, 1e-9) << c.what;
  }
}

// Next gives the first span that starts strictly after the time, and Previous the last span that
// starts strictly before it, or -1 when there is none. At 2.0, inside the span that begins at 1,
// Previous returns that span.
TEST_F(LogMathTest, NextAndPreviousStepFromSpanToSpan) {
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7};
  const TLogFind find(times, std::vector<double>{0, 1, 1, 0, 1, 0, 1, 1});  // spans at 1, 4 and 6
  EXPECT_EQ(find.Next(0.0), 0);
  EXPECT_EQ(find.Next(1.0), 1);  // from a span's start, the one after it
  EXPECT_EQ(find.Next(4.5), 2);
  EXPECT_EQ(find.Next(6.0), -1);
  EXPECT_EQ(find.Previous(6.0), 1);
  EXPECT_EQ(find.Previous(2.0), 0);
  EXPECT_EQ(find.Previous(1.0), -1);
  const TLogFind none(times, std::vector<double>(times.size(), 0.0));
  EXPECT_EQ(none.Next(0.0), -1);
  EXPECT_EQ(none.Previous(7.0), -1);
}

// A formula channel reads as a column of the log, but a marker written
// back into the file keeps the file's own columns.
TEST_F(LogMathTest, FormulaColumnsAreNeverWrittenIntoTheLog) {
  Log(kDrive);
  TLogFormula lean;
  ASSERT_TRUE(lean.Compile("{AF2 - AFR 0} - 13", log_));
  // The computed column is appended after the logged ones, here at index 4, and LoggedColumnCount
  // stays 4. Value(1, 4) is 13.23 - 13 = 0.23.
  const int column = log_.AddComputedColumn({"Lean", -1, lean.Decimals()}, lean.Evaluate(log_));
  EXPECT_EQ(column, 4);
  EXPECT_EQ(log_.LoggedColumnCount(), 4);
  EXPECT_EQ(log_.FindColumn("Lean"), 4);
  EXPECT_NEAR(log_.Value(1, column), 0.23, 1e-9);
  TLogFormula twice;  // a formula channel named in another
  ASSERT_TRUE(twice.Compile("{Lean} * 2", log_));
  ExpectValues(twice.Evaluate(log_), {3.4, 0.46, kNaN, -1.0}, "{Lean} * 2");

  std::string message;
  // A return of 1 is expected here, and message holds the reason when it is not.
  ASSERT_EQ(SaveDataLogWithMarker(path_, log_, 1, {0.05, "lean"}, message), 1) << message;
  TDataLogReader saved;
  ASSERT_EQ(saved.Read(path_), DataLogOk);
  EXPECT_EQ(saved.ColumnCount(), 4);
  EXPECT_EQ(saved.FindColumn("Lean"), -1);

  // This returns the log to its logged columns, so Lean no longer resolves by name.
  log_.RemoveComputedColumns();
  EXPECT_EQ(log_.ColumnCount(), 4);
  EXPECT_EQ(log_.FindColumn("Lean"), -1);
}

}  // namespace
