// The data log file: what the writer writes, what the reader reads back,
// and the files the reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class DataLogFileTest : public ::testing::Test {
 protected:
  ~DataLogFileTest() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  std::string WriteText(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    return path_;
  }

  std::string ReadText() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const std::string path_ = ::testing::TempDir() + "datalog-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
};

TEST_F(DataLogFileTest, WrittenLogReadsBack) {
  TDataLogWriter writer;
  ASSERT_EQ(writer.Open(path_, {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}, {"Note, \"quoted\"", 300, 2}}), DataLogOk);
  const double first[] = {2500.4, 45.04, kNaN};
  const double second[] = {2510, kNaN, -1.25};
  ASSERT_EQ(writer.WriteRow(0.0, first), DataLogOk);
  ASSERT_EQ(writer.WriteRow(0.05, second), DataLogOk);
  ASSERT_EQ(writer.Close(), DataLogOk);
  EXPECT_EQ(ReadText(),
            "Time (s),Engine RPM [28],TPS (%) [197],\"Note, \"\"quoted\"\" [300]\"\n"
            "0.000,2500,45.0,\n"
            "0.050,2510,,-1.25\n");

  TDataLogReader reader;
  ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
  ASSERT_EQ(reader.ColumnCount(), 3);
  EXPECT_EQ(reader.Columns()[1].Name, "TPS (%)");
  EXPECT_EQ(reader.Columns()[2].Name, "Note, \"quoted\"");
  EXPECT_EQ(reader.FindColumn(300), 2);
  EXPECT_EQ(reader.FindColumn("Engine RPM"), 0);
  EXPECT_EQ(reader.FindColumn(999), -1);
  ASSERT_EQ(reader.RowCount(), 2);
  EXPECT_EQ(reader.Time(1), 0.05);
  EXPECT_EQ(reader.Value(0, 0), 2500.0);
  EXPECT_EQ(reader.Value(0, 1), 45.0);
  EXPECT_TRUE(std::isnan(reader.Value(0, 2)));
  EXPECT_TRUE(std::isnan(reader.Value(1, 1)));
  EXPECT_EQ(reader.Value(1, 2), -1.25);
}

TEST_F(DataLogFileTest, LogsOfOtherProgramsInTheSameShapeAreRead) {
  WriteText("\xEF\xBB\xBFTime (s), RPM ,AFR [x]\r\n 0.5 , 900 ,\t14.7\r\n\r\n1,1e3,\r\n\n");
  TDataLogReader reader;
  ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
  ASSERT_EQ(reader.ColumnCount(), 2);
  EXPECT_EQ(reader.Columns()[0].Name, "RPM");
  EXPECT_EQ(reader.Columns()[0].ChannelId, -1);
  EXPECT_EQ(reader.Columns()[1].Name, "AFR [x]") << "no channel id: all of it is the name";
  ASSERT_EQ(reader.RowCount(), 2);
  EXPECT_EQ(reader.Value(0, 1), 14.7);
  EXPECT_EQ(reader.Value(1, 0), 1000.0);
  EXPECT_TRUE(std::isnan(reader.Value(1, 1)));
}

TEST_F(DataLogFileTest, MalformedFilesAreRefusedWithTheLineThatBreaksThem) {
  const std::string header = "Time (s),A [1]\n";
  std::string manyColumns = "Time (s)";
  for (int i = 0; i <= 128; ++i) manyColumns += ",C" + std::to_string(i);
  struct Case {
    std::string text;
    TDataLogStatus status;
    std::string message;
  };
  const Case cases[] = {
      {"", DataLogMalformed, "not a data log: the file is empty"},
      {"\n\n", DataLogMalformed, "not a data log: the file is empty"},
      {"Seconds,RPM\n0,1\n", DataLogMalformed, "not a data log: line 1: the first column is not \"Time (s)\""},
      {std::string("\x00\x01\xFF,\x7F", 5), DataLogMalformed, "line 1: the first column is not"},
      {"Time (s),\"A\n0,1\n", DataLogMalformed, "line 1: a quote is not closed"},
      {header + "0.0,1,2\n", DataLogMalformed, "line 2: 3 fields where the header has 2"},
      {header + "0.0,1\n0.05\n", DataLogMalformed, "line 3: 1 field where the header has 2"},
      {header + "abc,1\n", DataLogMalformed, "line 2: the time \"abc\" is not a number"},
      {header + ",1\n", DataLogMalformed, "line 2: the time \"\" is not a number"},
      {header + "0,x1\n", DataLogMalformed, "line 2, A: \"x1\" is not a number"},
      {header + "0,nan\n", DataLogMalformed, "line 2, A: \"nan\" is not a number"},
      {header + "0,1e999\n", DataLogMalformed, "\"1e999\" is not a number"},
      {header + "1,1\n0.5,1\n", DataLogMalformed, "line 3: the time goes back"},
      {header + "0," + std::string(70'000, '1') + "\n", DataLogTooLarge, "line 2 is longer than 65536 characters"},
      {manyColumns + "\n", DataLogTooLarge, "more than 128 channels"},
  };
  for (const Case& c : cases) {
    WriteText(c.text);
    TDataLogReader reader;
    EXPECT_EQ(reader.Read(path_), c.status) << c.message;
    EXPECT_NE(reader.Message().find(c.message), std::string::npos) << reader.Message();
    EXPECT_EQ(reader.RowCount(), 0);
    EXPECT_EQ(reader.ColumnCount(), 0);
  }
}

TEST_F(DataLogFileTest, RowsBeyondTheLimitAreRefused) {
  std::ostringstream text;
  text << "Time (s),A [1]\n";
  for (std::size_t i = 0; i <= datalog::kMaxRows; ++i) text << "0,\n";
  WriteText(text.str());
  TDataLogReader reader;
  EXPECT_EQ(reader.Read(path_), DataLogTooLarge);
  EXPECT_EQ(reader.Message(), "the data log is too large: more than 720000 rows");
  EXPECT_EQ(reader.RowCount(), 0);
}

TEST_F(DataLogFileTest, FilesThatCannotBeReadOrWrittenAreReported) {
  TDataLogReader reader;
  EXPECT_EQ(reader.Read("/nonexistent-folder/log.csv"), DataLogReadFailed);
  EXPECT_EQ(reader.Message(), "the log file cannot be read: /nonexistent-folder/log.csv (No such file or directory)");
  EXPECT_EQ(reader.Read(::testing::TempDir()), DataLogReadFailed) << "a folder";

  TDataLogWriter writer;
  EXPECT_EQ(writer.Open("/nonexistent-folder/log.csv", {{"A", 1, 0}}), DataLogCreateFailed);
  EXPECT_EQ(writer.Message(), "the log file cannot be created: /nonexistent-folder/log.csv (No such file or directory)");
  EXPECT_EQ(writer.Open("/dev/full", {{"A", 1, 0}}), DataLogWriteFailed);
  EXPECT_EQ(writer.Message(), "the log file cannot be written (is the disk full?): /dev/full (No space left on device)");
  EXPECT_FALSE(writer.IsOpen());
  const double row[] = {1.0};
  EXPECT_EQ(writer.WriteRow(0.0, row), DataLogWriteFailed) << "a failed writer stays closed";
}

}  // namespace
