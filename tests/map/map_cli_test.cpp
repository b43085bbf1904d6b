// veltroctl map info | dump | convert, run as a user or a script runs them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "veltroctlfolder.h"

namespace {

namespace fs = std::filesystem;

using Result = VeltroctlResult;

class MapCliTest : public VeltroctlFolderTest {
 protected:
  MapCliTest() : VeltroctlFolderTest("veltro-map-cli-") {}
};

const std::string kExample = VELTRO_SOURCE_DIR "/examples/maps/example.lvm";

// The parse error is checked before any field, so output that is not JSON fails with the raw text
// shown rather than as a row of zero values.
TEST_F(MapCliTest, InfoJsonDescribesTheExampleMap) {
  const Result result = Run("map info --json '" + kExample + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  QJsonParseError error{};
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out;
  EXPECT_EQ(root["format"].toInt(), 3);
  EXPECT_EQ(root["source"].toInt(), 1);
  EXPECT_EQ(root["file_name"].toString(), "example.lvm");
  const QJsonArray deviceMaps = root["device_maps"].toArray();
  ASSERT_EQ(deviceMaps.size(), 1);
  const QJsonObject tuner = deviceMaps[0].toObject();
  EXPECT_EQ(tuner["module_id"].toInt(), 6);
  EXPECT_EQ(tuner["layout"].toObject()["assoc_cylinder"].toArray().size(), 4);
  EXPECT_EQ(tuner["wideband"].toObject()["cylinder_mask"].toArray()[0].toInt(), 0x0F);
  EXPECT_EQ(tuner["headers"].toArray()[4].toObject()["table"].toInt(), 1);
  const QJsonObject fuel = tuner["positions"].toArray()[0].toObject()["tables"].toArray()[0].toObject();
  EXPECT_EQ(fuel["name"].toString(), "Fuel");
  EXPECT_EQ(fuel["cylinders"].toArray(), (QJsonArray{1, 2, 3, 4}));
  EXPECT_EQ(fuel["column_axis"].toObject()["values"].toArray().size(), 10);
  const QJsonArray rows = fuel["values"].toArray();
  // values holds one array per row-axis value, and each of those arrays holds one entry per
  // column-axis value, 10 here.
  ASSERT_EQ(rows.size(), fuel["row_axis"].toObject()["values"].toArray().size());
  EXPECT_EQ(rows[0].toArray().size(), 10);

  // The same bytes with the option after the path show that option order does not change the
  // output.
  EXPECT_EQ(Run("map info '" + kExample + "' --json").out, result.out) << "options may follow the file";
}

TEST_F(MapCliTest, DumpPrintsTheTableWithItsAxes) {
  const Result csv = Run("map dump '" + kExample + "' --table 1 --csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  // The "\\" in the literal is one backslash, so the corner cell reads RPM\TPS; the rest of the
  // line is the column axis, and the next line is the 1000 RPM row.
  EXPECT_EQ(first, "RPM\\TPS,0.0,2.0,5.0,10.0,15.0,20.0,30.0,50.0,75.0,100.0");
  EXPECT_EQ(second, "1000,14.7,14.7,14.7,14.7,14.5,14.3,14.0,13.4,12.8,12.8");

  const Result missing = Run("map dump '" + kExample + "' --table 9");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no table 9"), std::string::npos) << missing.err;
}

// The copy must match byte for byte, so reading and then writing the example loses or reorders
// nothing.
TEST_F(MapCliTest, ConvertWritesTheSameMap) {
  const fs::path out = folder_ / "copy.lvm";
  const Result result = Run("map convert '" + kExample + "' '" + out.string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Slurp(out), Slurp(kExample));
}

TEST_F(MapCliTest, BadInputGivesOneLineNamingTheFileAndWritesNothing) {
  std::ofstream(folder_ / "text.lvm") << "not a map";
  const std::string example = Slurp(kExample);
  // The first 200 bytes of the example give a file that is well formed at the start but ends
  // partway through, which tests the truncation message and its byte offset.
  std::ofstream(folder_ / "short.lvm", std::ios::binary) << example.substr(0, 200);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"missing.lvm", "no such file"},
               {"text.lvm", "unknown format"},
               {"short.lvm", "truncated map file: the file ends at byte 200, inside"}};
  for (const auto& c : cases) {
    const std::string in = (folder_ / c.name).string();
    const fs::path out = folder_ / "out.lvm";
    for (const std::string& command : {"map info '" + in + "'", "map convert '" + in + "' '" + out.string() + "'"}) {
      const Result result = Run(command);
      EXPECT_EQ(result.status, 1) << command;
      EXPECT_TRUE(result.out.empty()) << command;
      EXPECT_NE(result.err.find(in), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
      // Exactly one newline means the whole error, with the path and the reason, fits on a single
      // line for scripts to read.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_FALSE(fs::exists(out)) << command;
    }
  }
  const Result help = Run("map dump --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: veltroctl map dump"), std::string::npos);
}

// Converting a file onto itself, however the output is spelt, would read
// and write one file at once: refused, and the file stays as it was.
TEST_F(MapCliTest, ConvertRefusesToWriteOverItsInput) {
  const fs::path in = folder_ / "tune.lvm";
  fs::copy_file(kExample, in);
  fs::create_symlink(in, folder_ / "link.lvm");
  fs::create_hard_link(in, folder_ / "hard.lvm");
  // The same file spelt four ways: the plain path, a path through ".", a symlink and a hard link.
  // Each one must be recognised as the input itself.
  for (const std::string& out : {in.string(), (folder_ / "." / "tune.lvm").string(), (folder_ / "link.lvm").string(),
                                (folder_ / "hard.lvm").string()}) {
    const Result result = Run("map convert '" + in.string() + "' '" + out + "'");
    EXPECT_EQ(result.status, 1) << out;
    EXPECT_NE(result.err.find("is the input map itself"), std::string::npos) << result.err;
    EXPECT_EQ(Slurp(in), Slurp(kExample)) << out;
  }
  // The refused convert must not have replaced the link with a regular file.
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.lvm"));
}

}  // namespace
