// veltroctl log suggest, run as a user or a script runs it: the corrected
// map written, a refusal with its reason, an unreadable file.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "veltroctlfolder.h"

namespace {

// Every test reads this example map and none writes to it; the test that needs a map it may damage
// copies it into the test folder first.
const std::string kExample = VELTRO_SOURCE_DIR "/examples/maps/example.lvm";

// Run, Slurp and folder_ come from VeltroctlFolderTest; each test's log, maps and output live in
// that folder.
class LogSuggestCliTest : public VeltroctlFolderTest {
 protected:
  LogSuggestCliTest() : VeltroctlFolderTest("veltro-log-suggest-") {}

  // 20 rows a second; `coasting` alternates closed-throttle and snapped-open
  // half seconds instead of holding 3000 RPM at 50 % TPS.
  std::string WriteLog(double afr, bool coasting = false) const {
    // Every call writes to the same drive.csv and the stream truncates it, so a second call
    // replaces the first log; the refusal loop and the last-but-one test rely on this.
    const std::string path = (folder_ / "drive.csv").string();
    std::ofstream out(path);
    out << "Time (s),Engine RPM [28],TPS (%) [197],AF2 - AFR 0 [224]\n";
    for (int i = 0; i < 400; ++i) {
      // Rows are grouped ten at a time, half a second at 20 rows a second, and even groups are the
      // closed ones: i = 15 gives 15 / 10 = 1, odd, so that row is open at 3000 RPM and 80 % TPS,
      // while i = 5 is closed at 4000 RPM, 0 % and 21.0.
      const bool closed = coasting && (i / 10) % 2 == 0;
      out << i / 20.0 << ',' << (closed ? 4000 : 3000) << ',' << (closed ? 0 : (coasting ? 80 : 50)) << ','
          << (closed ? 21.0 : afr) << '\n';
    }
    return path;
  }
  std::string Out() const { return (folder_ / "out.lvm").string(); }

  // 400 rows at 3000 RPM / 50 % as WriteLog writes them, the first 200 on
  // the map `first` at `firstAfr`, the rest on `second` at `secondAfr`.
  std::string WriteTwoMapLog(const std::string& first, double firstAfr, const std::string& second,
                             double secondAfr) const {
    const std::string path = (folder_ / "two-maps.csv").string();
    std::ofstream out(path);
    // The header names the first map's hash, and the Map field stays empty on every row except row
    // 200, which carries the second hash; the tests below expect that one field to split the log
    // into 200 rows of each map.
    out << "Time (s),Engine RPM [28],TPS (%) [197],AF2 - AFR 0 [224],Map [sha256:" << first << "]\n";
    for (int i = 0; i < 400; ++i)
      out << i / 20.0 << ",3000,50," << (i < 200 ? firstAfr : secondAfr) << ','
          << (i == 200 ? "sha256:" + second : "") << '\n';
    return path;
  }

  // A result that is not valid JSON parses to an empty object, so its fields read as false, 0 or
  // empty, and the expectations fail instead of crashing.
  static QJsonObject Json(const VeltroctlResult& result) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
  }
};

// Two distinct 64-character hashes, the length of a hex SHA-256 digest, so the two sections of
// WriteTwoMapLog name different maps.
const std::string kFirstMap(64, 'a');
const std::string kSecondMap(64, 'b');

// At 14.3 the reported error is 10 %, which puts the cell's target at 13.0 (14.3 / 13 = 1.1).
// --max-change 15 lifts the limit above the 10 % move, because the refusal test shows the default
// limit is 10.0 %.
TEST_F(LogSuggestCliTest, WritesTheCorrectedMapAndReportsEachCell) {
  const VeltroctlResult result =
      Run("log suggest '" + WriteLog(14.3) + "' '" + kExample + "' --position 1 --max-change 15 --json --out '" + Out() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
  EXPECT_FALSE(root["refused"].toBool());
  EXPECT_EQ(root["removed"].toObject()["steady state"].toInt(), 10)
      << "the first half second: exhaust of rows with no window behind them";
  const QJsonArray cells = root["cells"].toArray();
  ASSERT_EQ(cells.size(), 1);
  const QJsonObject cell = cells[0].toObject();
  EXPECT_EQ(cell["column"].toInt(), 7);  // 50 % TPS
  EXPECT_EQ(cell["row"].toInt(), 4);     // 3000 RPM
  EXPECT_NEAR(cell["error"].toDouble(), 10.0, 1e-6);
  const double old = cell["old"].toDouble();
  // The offset is scaled as a fuel factor: old 5 gives (105 × 1.1) − 100 = 15.5, and std::round
  // makes it 16.
  EXPECT_EQ(cell["new"].toDouble(), std::round((100.0 + old) * 1.1 - 100.0));

  const VeltroctlResult dump = Run("map dump '" + Out() + "' --table 0 --csv");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\n3000,"), std::string::npos);
  const std::string line = dump.out.substr(dump.out.find("\n3000,") + 1);
  std::string field = line;
  // The first field is the RPM label, so dropping eight fields (c = 0 to 7) leaves column 7, the
  // reported cell, at the front of the line.
  for (int c = 0; c <= 7; ++c) field = field.substr(field.find(',') + 1);
  EXPECT_EQ(std::stod(field.substr(0, field.find_first_of(",\n"))), cell["new"].toDouble());
}

TEST_F(LogSuggestCliTest, RefusesWithTheReasonAndWritesNothing) {
  struct Case {
    const char* name;
    double afr;
    bool coasting;
    std::string options;
    std::string reason;
  };
  // Each case must exit with 1 and no output file. A lambda target of 0.85 clashes with readings
  // near 14.3. The coasting log never holds one cell long enough to reach 50 weighted hits. At
  // 18.0 the move would be 18 / 13 ≈ 1.38, far past the 10.0 % default.
  const Case cases[] = {
      {"lambda target", 14.3, false, "--target-afr 0.85",
       "no suggestion: the readings look like an air/fuel ratio (median 14.30) but the target is lambda (0.85)"},
      {"transients only", 13.0, true, "", "no suggestion: no cell has 50 weighted hits"},
      {"far off everywhere", 18.0, false, "", "cells with enough hits would move by more than 10.0 %"},
  };
  for (const Case& c : cases) {
    const VeltroctlResult result = Run("log suggest '" + WriteLog(c.afr, c.coasting) + "' '" + kExample +
                                       "' --position 1 " + c.options + " --out '" + Out() + "'");
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.name << ": " << result.err;
    // Out() is shared by all three cases, so a file written by one case would also fail every
    // later case's check.
    EXPECT_FALSE(std::filesystem::exists(Out())) << c.name;
  }
}

TEST_F(LogSuggestCliTest, UnreadableFilesAndWrongLinesExitWithTwo) {
  const std::string log = WriteLog(13.0);
  std::ofstream(folder_ / "broken.lvm") << "not a map";
  // Each line must exit with 2, the code for input and usage errors, as against 1 for a refusal.
  // The lines are: a missing log, a text file given as the map, position 9, no --out, and
  // --target-afr together with --target-table.
  const std::string cases[] = {
      "log suggest '" + (folder_ / "missing.csv").string() + "' '" + kExample + "' --position 1 --out '" + Out() + "'",
      "log suggest '" + log + "' '" + (folder_ / "broken.lvm").string() + "' --position 1 --out '" + Out() + "'",
      "log suggest '" + log + "' '" + kExample + "' --position 9 --out '" + Out() + "'",
      "log suggest '" + log + "' '" + kExample + "' --position 1",
      "log suggest '" + log + "' '" + kExample + "' --position 1 --target-afr 13 --target-table --out '" + Out() + "'",
  };
  for (const std::string& arguments : cases) {
    const VeltroctlResult result = Run(arguments);
    EXPECT_EQ(result.status, 2) << arguments << "\n" << result.err;
    EXPECT_FALSE(std::filesystem::exists(Out())) << arguments;
  }
}

// A log with a line that cannot be read gives no suggestion: the line is
// named as log info names it. The map and the log are never written over.
TEST_F(LogSuggestCliTest, NamesLeftOutLinesAndNeverWritesOverItsInputs) {
  const std::string log = WriteLog(14.0);
  std::ofstream(log, std::ios::app) << "20.0,3000\n";
  const VeltroctlResult partial = Run("log suggest '" + log + "' '" + kExample + "' --position 1 --out '" + Out() + "'");
  EXPECT_EQ(partial.status, 2) << partial.err;
  EXPECT_NE(partial.err.find("line 402, column 3:"), std::string::npos) << partial.err;
  EXPECT_NE(partial.err.find("(line left out)"), std::string::npos) << partial.err;
  EXPECT_FALSE(std::filesystem::exists(Out()));

  // This rewrites drive.csv without the broken row, so the refusals below come only from the
  // choice of output path.
  const std::string whole = WriteLog(14.0);
  const std::string logText = Slurp(whole);
  std::filesystem::copy_file(kExample, folder_ / "map.lvm");
  const std::string map = (folder_ / "map.lvm").string();
  // Naming either input, the map or the log, as the output must be refused with exit 2 before
  // anything is written; the two Slurp checks then prove neither file changed.
  for (const std::string& out : {map, whole}) {
    const VeltroctlResult refused = Run("log suggest '" + whole + "' '" + map + "' --position 1 --out '" + out + "'");
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("write to another file"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Slurp(map), Slurp(kExample));
  EXPECT_EQ(Slurp(whole), logText);
}

// A log with rows of two maps: only the latest map's rows count and the
// others are counted as left out; --section picks the first map's.
TEST_F(LogSuggestCliTest, OnlyTheRowsOfOneMapCount) {
  const std::string log = WriteTwoMapLog(kFirstMap, 12.0, kSecondMap, 14.3);
  // --map names the example as the map the log ran on, so both sections can be matched to a known
  // map.
  const std::string common = " --position 1 --max-change 15 --json --map '" + kExample + "' --out '" + Out() + "'";
  const VeltroctlResult latest = Run("log suggest '" + log + "' '" + kExample + "'" + common);
  ASSERT_EQ(latest.status, 0) << latest.err;
  QJsonObject root = Json(latest);
  EXPECT_EQ(root["otherMapRows"].toInt(), 200);
  EXPECT_EQ(root["section"].toInt(), 2);
  EXPECT_EQ(root["mapHash"].toString().toStdString(), kSecondMap);
  EXPECT_EQ(root["rows"].toInt(), 200);
  // The latest section, at 14.3, gives 14.3 / 13 → 10 %. Any of the first section's rows at 12.0
  // would have pulled the error below that.
  EXPECT_NEAR(root["cells"].toArray()[0].toObject()["error"].toDouble(), 10.0, 1e-6) << "no row at 12.0 counted";

  const VeltroctlResult first = Run("log suggest '" + log + "' '" + kExample + "' --section 1" + common);
  ASSERT_EQ(first.status, 0) << first.err;
  root = Json(first);
  EXPECT_EQ(root["otherMapRows"].toInt(), 200);
  EXPECT_EQ(root["mapHash"].toString().toStdString(), kFirstMap);
  // --section 1 takes the rows at 12.0 instead: 12 / 13 × 100 − 100 ≈ −7.69 %, within --max-change
  // 15.
  EXPECT_NEAR(root["cells"].toArray()[0].toObject()["error"].toDouble(), 12.0 / 13.0 * 100.0 - 100.0, 1e-6);

  // Only two sections exist, so --section 3 is a usage error (exit 2) and the message gives the
  // count.
  const VeltroctlResult beyond = Run("log suggest '" + log + "' '" + kExample + "' --section 3" + common);
  EXPECT_EQ(beyond.status, 2);
  EXPECT_NE(beyond.err.find("2 map sections"), std::string::npos) << beyond.err;
}

// Suggestions start from the map the log ran on: a cell edited since (in
// the map being corrected) is flagged and left as it is unless asked for;
// a log whose map is found nowhere gives no suggestion.
TEST_F(LogSuggestCliTest, ACellEditedSinceTheLogIsFlaggedAndLeftAlone) {
  const std::string edited = (folder_ / "edited.lvm").string();
  // The map being edited: the logged map with the log's cell changed (by
  // 5 %, from another log).
  ASSERT_EQ(Run("log suggest '" + WriteLog(13.65) + "' '" + kExample + "' --position 1 --out '" + edited + "'").status,
            0);
  // Both halves name the same hash, so all 400 rows count as one section run on the unedited
  // example.
  const std::string log = WriteTwoMapLog(kFirstMap, 14.3, kFirstMap, 14.3);
  const auto suggest = [&](const std::string& extra) {
    return Run("log suggest '" + log + "' '" + edited + "' --position 1 --max-change 15 --json --map '" + kExample +
               "' --out '" + Out() + "'" + extra);
  };
  const VeltroctlResult flagged = suggest("");
  ASSERT_EQ(flagged.status, 0) << flagged.err;
  const QJsonObject cell = Json(flagged)["cells"].toArray()[0].toObject();
  EXPECT_TRUE(cell["flagged"].toBool());
  const double logged = cell["old"].toDouble();
  // The suggestion scales the logged map's value, not the edited one, so the 5 % edit plays no
  // part in the new number.
  EXPECT_EQ(cell["new"].toDouble(), std::round((100.0 + logged) * 1.1 - 100.0)) << "from the logged map's value";
  EXPECT_TRUE(Slurp(Out()) == Slurp(edited)) << "the edited cell is left alone";

  // --flagged-too lets the suggestion overwrite the edited cell, so the output now differs from
  // edited.lvm.
  ASSERT_EQ(suggest(" --flagged-too").status, 0);
  EXPECT_FALSE(Slurp(Out()) == Slurp(edited)) << "asked for, the edited cell takes the suggestion";

  // Without --map, the only place the log's map can be looked up is a history database in the test
  // folder that this test never fills, so the command refuses with exit 1 and points to --map.
  const VeltroctlResult nowhere = Run("log suggest '" + log + "' '" + kExample + "' --position 1 --history-db '" +
                                      (folder_ / "history.sqlite").string() + "' --out '" + Out() + "'");
  EXPECT_EQ(nowhere.status, 1) << nowhere.err;
  EXPECT_NE(nowhere.err.find("--map FILE"), std::string::npos) << nowhere.err;
}

}  // namespace
