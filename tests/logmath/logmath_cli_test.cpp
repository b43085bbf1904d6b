// veltroctl log find and log info --math on a log written for the test, as
// a user runs them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runcommand.h"

namespace {

// Each test gets its own folder, named after the test, and the log is already written into it when
// the test body starts.
class LogMathCliTest : public ::testing::Test {
 protected:
  // The error_code overload stops a failed removal from throwing out of the destructor.
  ~LogMathCliTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // path is handed to a command that reads it.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // stdout only; stderr goes to errors_.
  CommandResult Run(const std::string& words) {
    // The shell redirect sends standard error to a file in the test's folder and truncates it on
    // each call, so errors_ holds only the last command's messages.
    const std::string errors = (folder_ / "stderr").string();
    CommandResult run = RunCommand(std::string(VELTROCTL) + " " + words + " 2>'" + errors + "'");
    std::ifstream in(errors, std::ios::binary);
    errors_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
  }

  // Output that is not a JSON object gives an empty object, so a lookup reads as 0 and the
  // expectation fails instead of crashing.
  static QJsonObject Json(const CommandResult& run) { return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object(); }

  // Members are built in declaration order, so folder_ must stay above log_: writing the log needs
  // the folder to exist.
  const std::filesystem::path folder_ = [] {
    const auto folder = std::filesystem::path(::testing::TempDir()) /
                        ("logmath-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder);
    return folder;
  }();
  // The AFR cell at 0.15 s is empty, which gives one row with a missing value.
  const std::string log_ = Write("drive.csv",
                                 "Time (s),Engine RPM [28],TPS (%) [197],AF2 - AFR 0 [224]\n"
                                 "0.00,6100,95.0,12.10\n"
                                 "0.05,6200,96.0,12.30\n"
                                 "0.10,3000,40.0,14.70\n"
                                 "0.15,6500,99.0,\n"
                                 "0.20,6600,99.5,12.80\n");
  std::string errors_;
};

// The condition holds at the first two rows and the last two, the log's
// ends included.
TEST_F(LogMathCliTest, FindPrintsTheSpansWhereAConditionHolds) {
  // RPM above 6000 with TPS above 90 holds at rows 0, 1, 3 and 4. The expected seconds add each
  // held row's step to the next row, and the last row adds none: 0.05 + 0.05 + 0.05 + 0 = 0.15.
  const CommandResult run = Run("log find '" + log_ + "' '{Engine RPM} > 6000 && {TPS (%)} > 90' --json");
  ASSERT_EQ(run.status, 0) << errors_;
  const QJsonObject found = Json(run);
  EXPECT_EQ(found["rows"].toInt(), 4);
  EXPECT_NEAR(found["seconds"].toDouble(), 0.15, 1e-9);
  const QJsonArray spans = found["spans"].toArray();
  ASSERT_EQ(spans.size(), 2);
  EXPECT_DOUBLE_EQ(spans[0]["from"].toDouble(), 0.0);
  EXPECT_DOUBLE_EQ(spans[0]["to"].toDouble(), 0.05);
  EXPECT_EQ(spans[0]["rows"].toInt(), 2);
  EXPECT_DOUBLE_EQ(spans[1]["from"].toDouble(), 0.15);
  EXPECT_DOUBLE_EQ(spans[1]["to"].toDouble(), 0.2);

  // A formula channel of --math named in the condition; one that never holds.
  const CommandResult rich = Run("log find '" + log_ + "' '{Rich} > 2' --math 'Rich=14.7 - {AF2 - AFR 0}' --json");
  ASSERT_EQ(rich.status, 0) << errors_;
  // By row, Rich is 2.6, 2.4, 0, missing and 1.9, so only the first two rows exceed 2.
  EXPECT_EQ(Json(rich)["rows"].toInt(), 2);
  const CommandResult never = Run("log find '" + log_ + "' '{Engine RPM} > 9000'");
  EXPECT_EQ(never.status, 0) << errors_;
  // Without --json, the summary is one plain line on stdout.
  EXPECT_EQ(never.out, "0 spans, 0 rows, 0.000 s\n");
}

// Errors in the log, the condition or a formula exit with 2, and a malformed command line exits
// with 1. Positions count from 1: in the first case, the "{" of {Boost} is the 24th character.
TEST_F(LogMathCliTest, FindRefusesABadLogOrConditionWithTheReason) {
  const struct {
    std::string words;
    int status;
    std::string error;
  } cases[] = {
      {"log find '" + log_ + "' '{Engine RPM} > 6000 && {Boost} > 1'", 2,
       "condition at character 24: the log has no channel \"Boost\""},
      {"log find '" + log_ + "' '{Engine RPM} >'", 2, "condition at character 15: the formula ends too early"},
      {"log find '" + log_ + "' '{Rich} > 1' --math 'Rich=smooth({TPS (%)}, 0)'", 2,
       "formula channel \"Rich\" at character 19: smooth takes a time in seconds above 0"},
      {"log find '" + log_ + "' '1' --math 'TPS (%)=1'", 2, "the log has a channel of that name"},
      {"log find '" + log_ + "' '1' --math 'no equals sign'", 1, "--math takes NAME=FORMULA"},
      {"log find '" + Write("broken.csv", "not a log\n") + "' '1'", 2, "unreadable"},
      {"log find '" + log_ + "'", 1, "usage: veltroctl log find"},
  };
  // No refusal may print anything on stdout. The reason may appear anywhere in stderr.
  for (const auto& c : cases) {
    const CommandResult run = Run(c.words);
    EXPECT_EQ(run.status, c.status) << c.words << "\n" << errors_;
    EXPECT_NE(errors_.find(c.error), std::string::npos) << c.words << "\n" << errors_;
    EXPECT_TRUE(run.out.empty()) << c.words;
  }
}

// The three logged channels come first, followed by the formula channels in the order given. Rich
// names Lambda, so a formula channel can read one defined before it.
TEST_F(LogMathCliTest, InfoListsFormulaChannelsWithTheLoggedOnes) {
  const CommandResult run = Run("log info '" + log_ +
                                "' --math 'Lambda={AF2 - AFR 0} / 14.7' --math 'Rich={Lambda} < 0.9' --json");
  ASSERT_EQ(run.status, 0) << errors_;
  const QJsonArray channels = Json(run)["channels"].toArray();
  ASSERT_EQ(channels.size(), 5);
  const QJsonObject rpm = channels[0].toObject();
  EXPECT_EQ(rpm["name"].toString(), "Engine RPM");
  EXPECT_DOUBLE_EQ(rpm["min"].toDouble(), 3000);
  EXPECT_DOUBLE_EQ(rpm["max"].toDouble(), 6600);
  // 6100 + 6200 + 3000 + 6500 + 6600 = 28400, over 5 rows.
  EXPECT_DOUBLE_EQ(rpm["average"].toDouble(), 5680);
  EXPECT_FALSE(rpm.contains("formula"));
  const QJsonObject lambda = channels[3].toObject();
  EXPECT_EQ(lambda["name"].toString(), "Lambda");
  EXPECT_EQ(lambda["formula"].toString(), "{AF2 - AFR 0} / 14.7");
  // Formula channels carry id -1 and their formula text, while logged channels have no formula
  // key.
  EXPECT_EQ(lambda["id"].toInt(), -1);
  EXPECT_NEAR(lambda["min"].toDouble(), 12.1 / 14.7, 1e-9);
  EXPECT_NEAR(lambda["max"].toDouble(), 1.0, 1e-9);
  // The row without an AFR is left out of Lambda's statistics, so four values are averaged. Rich,
  // a comparison, counts that row as 0 instead.
  EXPECT_NEAR(lambda["average"].toDouble(), (12.1 + 12.3 + 14.7 + 12.8) / 4 / 14.7, 1e-9);
  const QJsonObject rich = channels[4].toObject();
  EXPECT_DOUBLE_EQ(rich["average"].toDouble(), 0.6);  // 3 of 5 rows; a row without an AFR is not rich

  const CommandResult plain = Run("log info '" + log_ + "' --json");
  ASSERT_EQ(plain.status, 0) << errors_;
  // Without --math, the channel entries carry no statistics.
  EXPECT_FALSE(Json(plain)["channels"].toArray()[0].toObject().contains("min"));
  // Run has just replaced errors_ with this command's stderr. Character 1 is the brace of {Boost}.
  EXPECT_EQ(Run("log info '" + log_ + "' --math 'Lean={Boost} * 2'").status, 2);
  EXPECT_NE(errors_.find("formula channel \"Lean\" at character 1: the log has no channel \"Boost\""), std::string::npos)
      << errors_;
}

}  // namespace
