// veltroctl log info, log cut and log cells on logs and a map written for
// the test, as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "channels/logging/datalogreader.h"
#include "map/model/zraxis.h"
#include "map/model/zrmaptransferfile.h"
#include "map/model/zrtabledata.h"
#include "mapfixtures.h"
#include "runcommand.h"

namespace {

// Each test gets its own folder, made before the test body runs and removed afterwards with any
// error ignored.
class DataLogCliTest : public ::testing::Test {
 protected:
  ~DataLogCliTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Writes the text unchanged in binary mode and returns the full path for use on the command
  // line.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // stdout only; stderr goes to `errors`.
  CommandResult Run(const std::string& words) {
    // Every run overwrites the same stderr file, so errors_ holds only the last command's error
    // output.
    const std::string errors = (folder_ / "stderr").string();
    // Paths are wrapped in single quotes for the shell, and VELTROCTL names the tool being run.
    CommandResult run = RunCommand(std::string(VELTROCTL) + " " + words + " 2>'" + errors + "'");
    errors_ = Read(errors);
    return run;
  }

  // A tuner map with a fuel table over TPS 0, 50, 100 and RPM 1000, 2000, 3000.
  std::string WriteMap() const {
    auto map = std::make_unique<TZRMap>();
    TZRDeviceMap& tuner = *map->TunerMap();
    tuner.MapVersion = 3;
    mapfixtures::SetLayout(tuner, 4, 4, 6, {0, 1, 2, 3}, {1, 1, 1, 1});
    TZRAxis* tps = mapfixtures::AddAxis(tuner, 1, ZRAxisTps, {0, 50, 100});
    TZRAxis* rpm = mapfixtures::AddRpmAxis(tuner, 1, 1000, 3000, 1000);
    TZRTableData* fuel = mapfixtures::AddTable(tuner, 1, ZRKindFuel, tps, rpm);
    mapfixtures::AddHeader(tuner, *fuel, 208, 0x3F);
    const std::string path = (folder_ / "map.lvm").string();
    // A failed save is reported here, but the path is returned anyway.
    EXPECT_EQ(TZRMapTransferFile(*map).SaveToFile(path), 0);
    return path;
  }

  // Initialised at construction from the running test's name, so tests never share files;
  // create_directories also succeeds when the folder already exists.
  const std::filesystem::path folder_ = [] {
    const auto folder =
        std::filesystem::path(::testing::TempDir()) /
        ("log-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder);
    return folder;
  }();
  std::string errors_;
};

// Each row goes to the breakpoints nearest to its RPM and TPS (midpoints
// 1500 and 2500 RPM, 25 and 75 %); the table below is worked out by hand.
TEST_F(DataLogCliTest, CellsGivesThePerCellTableOfAnyChannel) {
  // The last column is the marker column, empty on every row here.
  const std::string log = Write("cells.csv",
                                "Time (s),Engine RPM [28],TPS (%) [197],Knock (V) [300],Marker\n"
                                "0.00,1000,0,1.0,\n"      // cell (0, 0)
                                "0.05,1400,20,3.0,\n"     // cell (0, 0)
                                "0.10,1600,30,2.0,\n"     // cell (1, 1)
                                "0.15,2600,80,0.5,\n"     // cell (2, 2)
                                "0.20,2400,74,1.5,\n"     // cell (1, 1)
                                "0.25,2450,60,4.0,\n"     // cell (1, 1)
                                "0.30,,50,9.0,\n"         // no RPM: not counted
                                "0.35,3000,100,,\n"       // no value: not counted
                                "0.40,5000,100,7.0,\n");  // beyond the last breakpoint: cell (2, 2)
  const std::string map = WriteMap();
  // The channel is matched by name regardless of case, and the result gives the name as spelt in
  // the header.
  const CommandResult run = Run("log cells '" + log + "' '" + map + "' --channel 'knock (v)' --json");
  ASSERT_EQ(run.status, 0) << errors_;
  const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
  EXPECT_EQ(result["channel"].toString(), "Knock (V)");
  // Nine rows, less the one without RPM and the one without a knock value.
  EXPECT_EQ(result["rows_counted"].toInt(), 7);
  // Rows of the table follow RPM, the map's second axis, and columns follow TPS.
  EXPECT_EQ(result["row_axis"].toObject()["breakpoints"].toArray(), (QJsonArray{1000, 2000, 3000}));
  struct Cell {
    int column, row, count;
    double average, minimum, maximum, spread;
  };
  // Spread is the standard deviation divided by count, not count minus one. For cell (0, 0), 1 and
  // 3 average 2 with spread sqrt((1 + 1) / 2) = 1. For cell (2, 2), 0.5 and 7 average 3.75 with
  // spread 3.25.
  const Cell expected[] = {
      {0, 0, 2, 2.0, 1.0, 3.0, 1.0},
      {1, 1, 3, 2.5, 1.5, 4.0, 1.0801234497346435},  // sqrt(((-0.5)² + (-1)² + 1.5²) / 3)
      {2, 2, 2, 3.75, 0.5, 7.0, 3.25},
  };
  const QJsonArray cells = result["cells"].toArray();
  // Only cells that received rows are listed, in the order checked below.
  ASSERT_EQ(cells.size(), 3);
  for (qsizetype i = 0; i < cells.size(); ++i) {
    const QJsonObject cell = cells[i].toObject();
    const Cell& want = expected[i];
    EXPECT_EQ(cell["column"].toInt(), want.column);
    EXPECT_EQ(cell["row"].toInt(), want.row);
    EXPECT_EQ(cell["count"].toInt(), want.count);
    EXPECT_DOUBLE_EQ(cell["average"].toDouble(), want.average);
    EXPECT_DOUBLE_EQ(cell["minimum"].toDouble(), want.minimum);
    EXPECT_DOUBLE_EQ(cell["maximum"].toDouble(), want.maximum);
    EXPECT_NEAR(cell["spread"].toDouble(), want.spread, 1e-12);
  }

  // A channel can also be named by the number in brackets in its header; without --json the output
  // is text.
  const CommandResult text = Run("log cells '" + log + "' '" + map + "' --channel 300");
  ASSERT_EQ(text.status, 0) << errors_;
  EXPECT_NE(text.out.find("Knock (V) over"), std::string::npos) << text.out;
  // An unknown channel gives status 1, not the 2 of a damaged log.
  EXPECT_EQ(Run("log cells '" + log + "' '" + map + "' --channel Boost").status, 1);
  EXPECT_NE(errors_.find("has no channel \"Boost\""), std::string::npos) << errors_;
}

TEST_F(DataLogCliTest, MarkersAreReadBackAndKeptByCut) {
  // A marker is a time with an optional word. The word may be absent, or be a quoted CSV field
  // holding a comma and doubled quotes.
  const std::string log = Write("markers.csv",
                                "Time (s),Engine RPM [28],TPS (%) [197],Marker\n"
                                "0.000,2500,45.0,\n"
                                "0.050,2510,45.25,0.041 lean\n"
                                "0.100,2520,45.5,\n"
                                "0.150,2530,46.0,\"0.150 full, \"\"open\"\"\"\n"
                                "0.200,2540,46.5,0.190\n"
                                "0.250,2550,47.0,\n");
  const CommandResult info = Run("log info '" + log + "' --json");
  ASSERT_EQ(info.status, 0) << errors_;
  const QJsonArray markers =
      QJsonDocument::fromJson(QByteArray::fromStdString(info.out)).object()["markers"].toArray();
  ASSERT_EQ(markers.size(), 3);
  // The marker keeps its own time of 0.041, not the 0.050 of its row.
  EXPECT_EQ(markers[0].toObject()["time"].toDouble(), 0.041);
  EXPECT_EQ(markers[0].toObject()["word"].toString(), "lean");
  EXPECT_EQ(markers[1].toObject()["word"].toString(), "full, \"open\"");
  // Rows count from 0 over the data rows, so the row at 0.200 is row 4.
  EXPECT_EQ(markers[2].toObject()["row"].toInt(), 4);
  EXPECT_EQ(markers[2].toObject()["word"].toString(), "");

  const std::string cut = (folder_ / "cut.csv").string();
  // Both limits are inclusive. The channel name is shell-escaped and matched regardless of case;
  // Time and Marker are kept.
  ASSERT_EQ(Run("log cut '" + log + "' --from 0.05 --to 0.2 --channels tps\\ \\(%\\) '" + cut + "'").status,
            0)
      << errors_;
  // TPS is written with two decimals (45.5 becomes 45.50), and the quoted marker is quoted again
  // on output.
  EXPECT_EQ(Read(cut),
            "Time (s),TPS (%) [197],Marker\n"
            "0.050,45.25,0.041 lean\n"
            "0.100,45.50,\n"
            "0.150,46.00,\"0.150 full, \"\"open\"\"\"\n"
            "0.200,46.50,0.190\n");
  TDataLogReader reader;
  // Reading the cut file back must give the same three markers.
  ASSERT_EQ(reader.Read(cut), DataLogOk) << reader.Message();
  ASSERT_EQ(reader.Markers().size(), 3u);
  EXPECT_EQ(reader.Markers()[1].Word, "full, \"open\"");

  // A start after the end and an unknown channel both give status 1.
  EXPECT_EQ(Run("log cut '" + log + "' --from 1 --to 0.5 '" + cut + "'").status, 1);
  EXPECT_EQ(Run("log cut '" + log + "' --channels Boost '" + cut + "'").status, 1);
  // cut still holds the output of the earlier successful cut.
  EXPECT_NE(Read(cut).find("0.041 lean"), std::string::npos) << "a failed cut leaves the file alone";
}

TEST_F(DataLogCliTest, InfoGivesChannelsRateGapsAndMarkers) {
  // The fourth header column carries a map hash of 64 hex digits; the tool shows its start.
  std::string text = "Time (s),Engine RPM [28],AF2 - AFR 0 [224],Map [sha256:" + std::string(64, 'a') + "]\n";
  for (int row = 0; row < 40; ++row) {
    // Rows 0 to 19 end at 0.95 s and row 20 starts at 2.0 s. That one gap of 1.05 s exceeds two
    // polls of 0.05 s, and the duration is 39 × 0.05 + 1 = 2.95 s.
    const double time = row * 0.05 + (row >= 20 ? 1.0 : 0.0);  // one pause of 1.05 s
    // std::to_string writes six decimals, and the map column is left empty.
    text += std::to_string(time) + ",2500,13.1,\n";
  }
  const CommandResult run = Run("log info '" + Write("info.csv", text) + "'");
  ASSERT_EQ(run.status, 0) << errors_;
  for (const char* part :
       {"Rows: 40", "Duration: 2.950 s", "polling period 0.050 s", "AF2 - AFR 0",
        "Gaps longer than 2 polls: 1", "0.950 s to 2.000 s", "Map: sha256:aaaa", "Markers: 0"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

// A damaged log: the place of the first bad field, and exit status 2.
TEST_F(DataLogCliTest, DamagedLogsGiveExitStatusTwoAndThePlace) {
  const std::string header = "Time (s),Engine RPM [28],TPS (%) [197]\n";
  struct Case {
    std::string text;
    std::string place;
  };
  const Case cases[] = {
      {header + "0.00,2500,45\n0.05,2510\n0.10,2520,46\n",
       "line 3, column 3: 2 fields where the header has 3"},
      {header + "0.00,2500,45\n0.05,25x0,45\n", "line 3, column 2: Engine RPM: \"25x0\" is not a number"},
      {"0.00,2500,45\n0.05,2510,46\n", "line 1, column 1: the first column is not \"Time (s)\""},
      {"", "the file is empty"},
  };
  for (const Case& c : cases) {
    const std::string log = Write("damaged.csv", c.text);
    EXPECT_EQ(Run("log info '" + log + "'").status, 2) << c.place;
    EXPECT_NE(errors_.find(c.place), std::string::npos) << errors_;
    // The cut must stop on the same damage before it creates its output file.
    EXPECT_EQ(Run("log cut '" + log + "' '" + (folder_ / "out.csv").string() + "'").status, 2) << c.place;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.csv"));
  }
  // A missing file is also status 2, with the system's error text.
  EXPECT_EQ(Run("log info '" + (folder_ / "missing.csv").string() + "'").status, 2);
  EXPECT_NE(errors_.find("No such file"), std::string::npos) << errors_;
}

// Nothing is written over the log being cut, however it is spelt, nor over
// a file that is not a regular one; a pipe or a folder given as the log is
// refused at once, never waited on.
TEST_F(DataLogCliTest, NoCutOverItsLogAndNoWaitOnAPipe) {
  const std::string text = "Time (s),Engine RPM [28]\n0.000,2500\n0.050,2600\n0.100,2700\n";
  const std::string log = Write("run.csv", text);
  std::filesystem::create_symlink(log, folder_ / "link.csv");
  // The same file spelt three ways: as written, through a symlink, and through the parent folder
  // with "..".
  const std::string spellings[] = {log, (folder_ / "link.csv").string(),
                                   (folder_ / ".." / folder_.filename() / "run.csv").string()};
  for (const std::string& target : spellings) {
    EXPECT_EQ(Run("log cut '" + log + "' --from 0.05 --to 0.1 '" + target + "'").status, 1) << target;
    EXPECT_NE(errors_.find("is the log being cut"), std::string::npos) << errors_;
  }
  // None of the refused cuts changed the log.
  EXPECT_EQ(Read(log), text);
  // A folder given as the output is refused as not a regular file.
  EXPECT_EQ(Run("log cut '" + log + "' '" + folder_.string() + "'").status, 1);
  EXPECT_NE(errors_.find("is not a regular file"), std::string::npos) << errors_;

  const std::string pipe = (folder_ / "pipe.csv").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Three inputs that are not regular files: a FIFO read by info, a FIFO read by cut, and a folder
  // read by info.
  for (const std::string& words : {"log info '" + pipe + "'", "log cut '" + pipe + "' '" + log + ".out'",
                                   "log info '" + folder_.string() + "'"}) {
    // A reader that waits on the pipe is ended by timeout (status 124).
    const CommandResult run = RunCommand("timeout 60 " + std::string(VELTROCTL) + " " + words + " 2>&1");
    // Status 2 instead of 124 shows the tool refused at once rather than waiting on the pipe.
    EXPECT_EQ(run.status, 2) << words << ": " << run.out;
    EXPECT_NE(run.out.find("not a regular file"), std::string::npos) << run.out;
  }
}

}  // namespace
