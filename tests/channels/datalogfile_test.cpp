// The data log file: what the writer writes, what the reader reads back,
// and the files the reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "channels/logging/datalogcut.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogsave.h"
#include "channels/logging/datalogwriter.h"
#include "processtemp.h"

namespace {

// A field with no value is NaN in memory and an empty field in the file; tests check it with
// std::isnan because NaN never compares equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a file of its own, named after the test, so its reads and writes never meet
// another test's file.
class DataLogFileTest : public ::testing::Test {
 protected:
  // Removes the file whatever the test left behind; the error_code overload keeps a missing file
  // from throwing inside a destructor.
  ~DataLogFileTest() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  // Replaces the whole file with exactly these bytes (binary, so line endings are not translated)
  // and returns its path for Read.
  std::string WriteText(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    return path_;
  }

  // Returns the file's bytes unchanged, so tests can compare the writer's output character for
  // character, "\n" endings included.
  std::string ReadText() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const std::string path_ = ProcessTempPath(std::string("datalog-") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv");
};

TEST_F(DataLogFileTest, WrittenLogReadsBack) {
  TDataLogWriter writer;
  // As the expected text shows, each column's third number is its decimals: 2500.4 is written as
  // 2500, 45.04 as 45.0, and -1.25 keeps two; the third name holds a comma and quotes to make the
  // header quote it.
  ASSERT_EQ(writer.Open(path_, {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}, {"Note, \"quoted\"", 300, 2}}), DataLogOk);
  const double first[] = {2500.4, 45.04, kNaN};
  const double second[] = {2510, kNaN, -1.25};
  ASSERT_EQ(writer.WriteRow(0.0, first), DataLogOk);
  ASSERT_EQ(writer.WriteRow(0.05, second), DataLogOk);
  ASSERT_EQ(writer.Close(), DataLogOk);
  // The header is "Time (s)" and then "Name [id]" per column; a NaN value is written as an empty
  // field, and the time always gets three decimals.
  EXPECT_EQ(ReadText(),
            "Time (s),Engine RPM [28],TPS (%) [197],\"Note, \"\"quoted\"\" [300]\"\n"
            "0.000,2500,45.0,\n"
            "0.050,2510,,-1.25\n");

  // The values read back are the rounded ones that were written, not those passed to WriteRow.
  TDataLogReader reader;
  ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
  ASSERT_EQ(reader.ColumnCount(), 3);
  EXPECT_EQ(reader.Columns()[1].Name, "TPS (%)");
  EXPECT_EQ(reader.Columns()[2].Name, "Note, \"quoted\"");
  // FindColumn takes either a channel id or a name and gives -1 for one that matches no column.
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
  // Three bytes ahead of the header, CRLF endings, blank lines, spaces and a tab around fields and
  // "1e3" are all accepted.
  WriteText("\xEF\xBB\xBFTime (s), RPM ,AFR [x]\r\n 0.5 , 900 ,\t14.7\r\n\r\n1,1e3,\r\n\n");
  TDataLogReader reader;
  ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
  ASSERT_EQ(reader.ColumnCount(), 2);
  EXPECT_EQ(reader.Columns()[0].Name, "RPM");
  // A header field without a bracketed number is a column whose ChannelId is -1.
  EXPECT_EQ(reader.Columns()[0].ChannelId, -1);
  EXPECT_EQ(reader.Columns()[1].Name, "AFR [x]") << "no channel id: all of it is the name";
  ASSERT_EQ(reader.RowCount(), 2);
  EXPECT_EQ(reader.Value(0, 1), 14.7);
  EXPECT_EQ(reader.Value(1, 0), 1000.0);
  EXPECT_TRUE(std::isnan(reader.Value(1, 1)));
}

TEST_F(DataLogFileTest, AFileWithoutAValidHeaderOrRowIsRefusedWithThePlace) {
  std::string manyColumns = "Time (s)";
  // The loop runs for i from 0 to 128 inclusive, giving 129 channel columns, one more than the 128
  // allowed.
  for (int i = 0; i <= 128; ++i) manyColumns += ",C" + std::to_string(i);
  struct Case {
    std::string text;
    TDataLogStatus status;
    std::string message;
  };
  // Each message is only a part that the reader's message must contain, so a case can check just
  // the place and the cause.
  const Case cases[] = {
      {"", DataLogMalformed, "not a data log: the file is empty"},
      {"\n\n", DataLogMalformed, "not a data log: the file is empty"},
      {"Seconds,RPM\n0,1\n", DataLogMalformed,
       "not a data log: line 1, column 1: the first column is not \"Time (s)\""},
      {"0.000,2500\n0.050,2510\n", DataLogMalformed, "line 1, column 1: the first column is not"},
      {std::string("\x00\x01\xFF,\x7F", 5), DataLogMalformed, "line 1, column 1: the first column is not"},
      {"Time (s),A,\"B\n0,1\n", DataLogMalformed, "line 1, column 3: a quote is not closed"},
      {"Time (s)," + std::string(70'000, 'A') + "\n", DataLogMalformed, "line 1 is longer than 65536 characters"},
      {manyColumns + "\n", DataLogTooLarge, "more than 128 channels"},
      {"Time (s),A [1]\n0,x\n0.05,1,2\n", DataLogMalformed,
       "not a data log: no row can be read: line 2, column 2: A: \"x\" is not a number"},
  };
  for (const Case& c : cases) {
    WriteText(c.text);
    TDataLogReader reader;
    EXPECT_EQ(reader.Read(path_), c.status) << c.message;
    EXPECT_NE(reader.Message().find(c.message), std::string::npos) << reader.Message();
    // A refused file leaves the reader with no rows and no columns, whatever it had parsed before
    // finding the fault.
    EXPECT_EQ(reader.RowCount(), 0);
    EXPECT_EQ(reader.ColumnCount(), 0);
  }
}

// A bad row costs that row only: the rows around it are read, and the
// reader names the line, the column of the first bad field and the cause.
TEST_F(DataLogFileTest, ABadRowIsLeftOutWithItsLineAndColumn) {
  const std::string header = "Time (s),A [1],B [2]\n";
  const std::string good = "0.0,1,2\n";
  const std::string after = "9.0,3,4\n";
  struct Case {
    std::string row;
    std::size_t column;
    std::string reason;
  };
  // The column is the first field found wrong: for a count mismatch it is the first extra or first
  // missing field, so "0.05,1" gives 3; the over-long line and a bad time give 1, and "-1" goes
  // back from the 0.0 before it.
  const Case cases[] = {
      {"0.05,1,2,3", 4, "4 fields where the header has 3"},
      {"0.05,1", 3, "2 fields where the header has 3"},
      {"0.05", 2, "1 field where the header has 3"},
      {"abc,1,2", 1, "the time \"abc\" is not a number"},
      {",1,2", 1, "the time \"\" is not a number"},
      {"-1,1,2", 1, "the time goes back"},
      {"0.05,1,x1", 3, "B: \"x1\" is not a number"},
      {"0.05,nan,2", 2, "A: \"nan\" is not a number"},
      {"0.05,1e999,2", 2, "A: \"1e999\" is not a number"},
      {"0.05,1,\"2", 3, "a quote is not closed"},
      {"0.05," + std::string(70'000, '1') + ",2", 1, "the line is longer than 65536 characters"},
  };
  for (const Case& c : cases) {
    WriteText(header + good + c.row + "\n" + after);
    TDataLogReader reader;
    ASSERT_EQ(reader.Read(path_), DataLogOk) << c.reason << ": " << reader.Message();
    ASSERT_EQ(reader.RowCount(), 2) << c.reason;
    EXPECT_EQ(reader.Value(0, 1), 2.0);
    EXPECT_EQ(reader.Time(1), 9.0);
    // Row 1 must be the 9.0 line, whose first value is 3; a stray value of the bad row would show
    // here.
    EXPECT_EQ(reader.Value(1, 0), 3.0) << "no value of the left-out row stays behind";
    ASSERT_EQ(reader.LeftOutCount(), 1u);
    EXPECT_EQ(reader.LeftOut()[0].Line, 3u);
    EXPECT_EQ(reader.LeftOut()[0].Column, c.column) << c.reason;
    EXPECT_EQ(reader.LeftOut()[0].Reason, c.reason);
    // With one left-out line the message reads "1 line left out:" followed by the line, the column
    // and the reason.
    EXPECT_EQ(reader.Message(), "1 line left out: line 3, column " + std::to_string(c.column) + ": " + c.reason);
  }
}

// Single-precision storage must give every value back as it was written,
// also where a later value has more decimals or needs double precision.
TEST_F(DataLogFileTest, ValuesReadBackAsWrittenWhateverTheirPrecision) {
  // The texts mix zero to three decimals, an empty field, exponent notation, and 16777217, which
  // is one past 2^24 and so cannot be held exactly in single precision.
  const std::vector<std::string> texts = {"14.7",  "13.12", "-1.25", "2500", "0.001", "",
                                          "1e3",   "16777217", "99999.999", "123456789.5", "0"};
  for (std::size_t split = 0; split < texts.size(); ++split) {
    // The values of one column, rotated so that each is once the first.
    std::string text = "Time (s),V [1]\n";
    std::vector<double> expected;
    // Row i gets text (i + split) mod 11; with split 2, row 0 is "-1.25" and the last row is
    // "13.12".
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& value = texts[(i + split) % texts.size()];
      text += std::to_string(i) + "," + value + "\n";
      // The expected value is what std::stod makes of the same text, so the reader must give that
      // exact double back.
      expected.push_back(value.empty() ? kNaN : std::stod(value));
    }
    WriteText(text);
    TDataLogReader reader;
    ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
    ASSERT_EQ(reader.RowCount(), static_cast<int>(texts.size()));
    for (int row = 0; row < reader.RowCount(); ++row) {
      if (std::isnan(expected[static_cast<std::size_t>(row)]))
        EXPECT_TRUE(std::isnan(reader.Value(row, 0)));
      else
        EXPECT_EQ(reader.Value(row, 0), expected[static_cast<std::size_t>(row)]) << "row " << row << " from " << split;
    }
    // Decimals is the most any value in the column has: three, from "0.001" and "99999.999", in
    // every rotation.
    EXPECT_EQ(reader.Columns()[0].Decimals, 3) << "the most decimals met";
  }
}

TEST_F(DataLogFileTest, FilesBeyondTheLimitsAreRefusedBeforeTheirRowsAreRead) {
  WriteText("Time (s),A [1]\n0,1\n");
  // The file is padded to one byte past kMaxFileLength, so Read refuses it by its length alone.
  std::filesystem::resize_file(path_, datalog::kMaxFileLength + 1);
  TDataLogReader reader;
  EXPECT_EQ(reader.Read(path_), DataLogTooLarge);
  EXPECT_EQ(reader.Message(), "the data log is too large: " + path_ + " is longer than 1024 MiB");

  std::string wide = "Time (s)";
  for (int i = 0; i < 128; ++i) wide += ",C" + std::to_string(i);
  // A line is costed at 8 bytes for each of its 129 columns (time and 128 channels); `lines` is
  // one line more than kMaxMemory allows, and the message counts the header too, hence lines + 1.
  const std::size_t lines = datalog::kMaxMemory / (8 * 129) + 1;
  WriteText(wide + "\n" + std::string(lines, '\n'));
  // The same reader is read again after a failure; the refusal comes from counting lines, before
  // any row is parsed.
  EXPECT_EQ(reader.Read(path_), DataLogTooLarge);
  EXPECT_EQ(reader.Message(), "the data log is too large: " + std::to_string(lines + 1) +
                                  " lines of 128 channels need more than 1024 MiB");
  EXPECT_EQ(reader.RowCount(), 0);
}

// A recording of ten hours at 20 rows a second with 30 channels opens, and
// values are held in less memory than their text takes.
TEST_F(DataLogFileTest, ATenHourLogOfThirtyChannelsOpensInLessMemoryThanItsLength) {
  // Builds a log of 30 channels with ids 0 to 29, a time every 0.05 s and the same values text
  // after each time.
  const auto writeRows = [&](int rows, const std::string& values) {
    std::string text = "Time (s)";
    for (int i = 0; i < 30; ++i) text += ",C" + std::to_string(i) + " [" + std::to_string(i) + "]";
    text += '\n';
    text.reserve(static_cast<std::size_t>(rows) * (values.size() + 12));
    for (int row = 0; row < rows; ++row) {
      // Times get three decimals: row 719999 is written as "35999.950".
      datalog::AppendNumber(text, row * 0.05, 3);
      text += values;
    }
    WriteText(text);
  };
  // Thirty commas and a newline make a row whose 30 channel fields are all empty.
  std::string empty(30, ',');
  empty += '\n';
  // 720000 rows are ten hours at 20 rows a second (10 × 3600 × 20).
  writeRows(720'000, empty);
  TDataLogReader reader;
  ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
  EXPECT_EQ(reader.RowCount(), 720'000);
  EXPECT_EQ(reader.Time(719'999), 35'999.95);

  std::string values;
  // Channel i holds 1000 + 37·i with the fraction 10 + i, so channel 29 reads "2073.39".
  for (int i = 0; i < 30; ++i) values += "," + std::to_string(1000 + i * 37) + "." + std::to_string(10 + i);
  writeRows(20'000, values + "\n");
  ASSERT_EQ(reader.Read(path_), DataLogOk) << reader.Message();
  EXPECT_EQ(reader.Value(19'999, 29), 2073.39);
  // With every field filled, the values must take less memory than the file's text.
  EXPECT_LT(reader.MemoryUse(), std::filesystem::file_size(path_));
}

TEST_F(DataLogFileTest, FilesThatCannotBeReadOrWrittenAreReported) {
  TDataLogReader reader;
  EXPECT_EQ(reader.Read("/nonexistent-folder/log.csv"), DataLogReadFailed);
  // The system's error text follows the path in parentheses.
  EXPECT_EQ(reader.Message(), "the log file cannot be read: /nonexistent-folder/log.csv (No such file or directory)");
  // A folder opens as a path but cannot be read as a log, which is a read failure too.
  EXPECT_EQ(reader.Read(::testing::TempDir()), DataLogReadFailed) << "a folder";

  TDataLogWriter writer;
  EXPECT_EQ(writer.Open("/nonexistent-folder/log.csv", {{"A", 1, 0}}), DataLogCreateFailed);
  EXPECT_EQ(writer.Message(), "the log file cannot be created: /nonexistent-folder/log.csv (No such file or directory)");
  // /dev/full can be opened but takes no bytes, so Open fails at the header with
  // DataLogWriteFailed.
  EXPECT_EQ(writer.Open("/dev/full", {{"A", 1, 0}}), DataLogWriteFailed);
  EXPECT_EQ(writer.Message(), "the log file cannot be written (is the disk full?): /dev/full (No space left on device)");
  EXPECT_FALSE(writer.IsOpen());
  const double row[] = {1.0};
  // After a failed Open, WriteRow refuses rather than writing.
  EXPECT_EQ(writer.WriteRow(0.0, row), DataLogWriteFailed) << "a failed writer stays closed";
}

}  // namespace

// A marker set in playback: the log is written back whole with the marker
// column (made where the file had none), the map's field kept; a row that
// holds a marker passes the new one on to the next free row, or, at the
// end of the log, to the last free row before.
TEST_F(DataLogFileTest, MarkerIsWrittenBackIntoTheLog) {
  const std::string hash(64, 'b');
  // The Map column's hash is 64 hex characters inside "[sha256:...]"; its fields are empty in
  // every row.
  WriteText("Time (s),Engine RPM [28],Map [sha256:" + hash + "]\n0.000,2500,\n0.050,,\n0.100,2520,\n");
  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  std::string message;
  // The result is the row that got the marker; its field is the time with three decimals, a space
  // and the word, quoted, and the Marker column goes in before the Map column.
  EXPECT_EQ(SaveDataLogWithMarker(path_, log, 1, {0.05, "lean, \"really\""}, message), 1) << message;
  EXPECT_EQ(ReadText(), "Time (s),Engine RPM [28],Marker,Map [sha256:" + hash + "]\n"
                        "0.000,2500,,\n"
                        "0.050,,\"0.050 lean, \"\"really\"\"\",\n"
                        "0.100,2520,,\n");

  struct Case {
    int row;
    int expected;
  };
  // The file is read again before each save, so every marker stays: row 1 is taken so 2 gets it,
  // row 2 is the last so the free row 0 before it gets it, and then no row is free.
  for (const Case c : {Case{1, 2}, Case{2, 0}, Case{0, -1}}) {
    ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
    EXPECT_EQ(SaveDataLogWithMarker(path_, log, c.row, {0.0, ""}, message), c.expected) << "row " << c.row;
  }
  EXPECT_EQ(message, "every row of the log holds a marker");
}

// Map sections and the Accel Pump field: a log without sections is one
// under its header's hash; a row's map field starts another (an unknown
// map without a hash); a damaged field leaves the row's map as it was and
// the pump field unread. Writing a marker back keeps both.
TEST_F(DataLogFileTest, MapSectionsAndTheAccelPumpFieldReadBackAndSurviveAMarker) {
  const std::string first(64, 'a'), second(64, 'b');
  struct Case {
    std::string text;
    std::vector<TDataLogMapSection> sections;
    std::optional<TDataLogAccelPump> pump;
    int columns = 1;  // a damaged pump field is read as a channel without values
  };
  // Without a Map column the log is one section with an empty hash; a field "sha256:<hash>" starts
  // a section, "unknown" starts one with no hash, and an empty field keeps the map before.
  const Case cases[] = {
      {"Time (s),Engine RPM [28]\n0.0,2500\n0.1,2510\n", {{0, ""}}, std::nullopt},
      {"Time (s),Engine RPM [28],Map [sha256:" + first + "]\n0.0,2500,\n0.1,2510,\n", {{0, first}}, std::nullopt},
      {"Time (s),Engine RPM [28],\"Accel Pump [trigger 125, revolutions 8, adjustment -5]\",Map [sha256:unknown]\n"
       "0.0,2500,,\n0.1,2510,,sha256:" + second + "\n0.2,2520,,unknown\n0.3,2530,,\n",
       {{0, ""}, {1, second}, {2, ""}}, TDataLogAccelPump{125, 8, -5}},
      {"Time (s),Engine RPM [28],\"Accel Pump [trigger x, revolutions 8, adjustment 1]\",Map [sha256:" + first + "]\n"
       "0.0,2500,,\n",
       {{0, first}}, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    WriteText(c.text);
    TDataLogReader log;
    ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
    EXPECT_EQ(log.ColumnCount(), c.columns) << c.text;
    ASSERT_EQ(log.MapSections().size(), c.sections.size()) << c.text;
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
      EXPECT_EQ(log.MapSections()[i].FirstRow, c.sections[i].FirstRow) << c.text;
      EXPECT_EQ(log.MapSections()[i].Hash, c.sections[i].Hash) << c.text;
    }
    EXPECT_EQ(log.AccelPump(), c.pump) << c.text;
  }
  // The last readable case with sections, written back with a marker.
  WriteText(cases[2].text);
  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  std::string message;
  // Row 3 holds no marker, so the marker goes into row 3 itself.
  ASSERT_EQ(SaveDataLogWithMarker(path_, log, 3, {0.3, "here"}, message), 3) << message;
  TDataLogReader back;
  ASSERT_EQ(back.Read(path_), DataLogOk) << back.Message();
  ASSERT_EQ(back.MapSections().size(), 3u);
  EXPECT_EQ(back.MapSections()[1].Hash, second);
  // The marker column leaves the sections where they were: the unknown map still starts at row 2.
  EXPECT_EQ(back.MapSections()[2].FirstRow, 2);
  EXPECT_EQ(back.AccelPump(), (TDataLogAccelPump{125, 8, -5}));
}

// A cut keeps the maps its rows ran on and the Accel Pump settings: one
// that starts in a later section is not read as rows of the header's map.
TEST_F(DataLogFileTest, ACutKeepsTheMapEachRowRanOn) {
  const std::string first(64, 'a'), second(64, 'b');
  WriteText("Time (s),Engine RPM [28],\"Accel Pump [trigger 125, revolutions 8, adjustment 10]\",Map [sha256:" + first +
            "]\n0.0,2500,,\n0.1,2510,,sha256:" + second + "\n0.2,2520,,\n0.3,2530,,unknown\n");
  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  // The cut keeps only column 0; the map and pump fields are carried through without being listed
  // here.
  const int columns[] = {0};
  struct Case {
    double from, to;
    std::vector<TDataLogMapSection> sections;
  };
  // A cut renumbers rows from 0: from 0.1 to 0.2 its first row carries the second map the source
  // had there, and from 0.2 to 0.3 rows 2 and 3 are kept, so the unknown map starts at cut row 1.
  for (const Case& c : {Case{0.0, 0.3, {{0, first}, {1, second}, {3, ""}}}, Case{0.1, 0.2, {{0, second}}},
                        Case{0.2, 0.3, {{0, second}, {1, ""}}}}) {
    // The cut's text overwrites the source file, which `log` already holds in memory, and is then
    // read as a log of its own.
    WriteText(DataLogCutText(log, c.from, c.to, columns));
    TDataLogReader cut;
    ASSERT_EQ(cut.Read(path_), DataLogOk) << cut.Message();
    ASSERT_EQ(cut.MapSections().size(), c.sections.size()) << c.from;
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
      EXPECT_EQ(cut.MapSections()[i].FirstRow, c.sections[i].FirstRow) << c.from;
      EXPECT_EQ(cut.MapSections()[i].Hash, c.sections[i].Hash) << c.from;
    }
    EXPECT_EQ(cut.AccelPump(), (TDataLogAccelPump{125, 8, 10}));
  }
}

// Lines the reader left out would be lost by writing the log back: it is
// refused and the file stays as it was.
TEST_F(DataLogFileTest, LogWithLeftOutLinesIsNotWrittenBack) {
  const std::string text = "Time (s),Engine RPM [28]\n0.000,2500\n0.050,x\n";
  WriteText(text);
  TDataLogReader log;
  ASSERT_EQ(log.Read(path_), DataLogOk) << log.Message();
  std::string message;
  EXPECT_EQ(SaveDataLogWithMarker(path_, log, 0, {0.0, "lean"}, message), -1);
  EXPECT_EQ(message, "the log was read without 1 of its lines; writing it back would lose them");
  // The refused save has left the file's bytes exactly as they were written.
  EXPECT_EQ(ReadText(), text);
}
