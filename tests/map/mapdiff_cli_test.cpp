// veltroctl map diff on map files written from maps built in memory: equal
// files, one changed cell, a missing position, and a file it cannot read.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "map/model/zrmaptransferfile.h"
#include "mapfixtures.h"
#include "veltroctlfolder.h"

namespace {

namespace fs = std::filesystem;

using Result = VeltroctlResult;

// Each test saves maps into the folder the base class provides, runs the command-line tool on the
// saved files and checks exit status, stdout and stderr. Exit status is 0 for equal maps and for
// help, 1 for maps that differ, and 2 for an unreadable file or bad arguments.
class MapDiffCliTest : public VeltroctlFolderTest {
 protected:
  MapDiffCliTest() : VeltroctlFolderTest("veltro-map-diff-") {}

  // Prefixes the subcommand, so tests pass only file paths and flags.
  Result Diff(const std::string& arguments) const { return Run("map diff " + arguments); }

  // Fails the test if saving returns nonzero. The path comes back single-quoted, the form the
  // tests join into Diff's argument string.
  std::string Save(TZRMap& map, const std::string& name) const {
    const std::string path = (folder_ / name).string();
    EXPECT_EQ(TZRMapTransferFile(map).SaveToFile(path), 0);
    return "'" + path + "'";
  }

  // Parses stdout as a JSON object; output that is not JSON gives an empty object, so the
  // comparisons fail rather than throw.
  static QJsonObject Json(const Result& result) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
  }

};

TEST_F(MapDiffCliTest, EqualFilesExitZero) {
  auto map = mapfixtures::MakeExampleMap();
  // The same map saved twice gives two files the tool must report as equal, both as text and as
  // JSON with empty lists.
  const std::string a = Save(*map, "a.lvm"), b = Save(*map, "b.lvm");
  Result result = Diff(a + " " + b);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "The maps are equal.\n");
  result = Diff(a + " " + b + " --json");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Json(result),
            (QJsonObject{{"equal", true}, {"positions", QJsonArray()}, {"tables", QJsonArray()}}));
}

TEST_F(MapDiffCliTest, OneChangedCellIsListedWithBothValues) {
  auto map = mapfixtures::MakeExampleMap();
  const std::string a = Save(*map, "a.lvm");
  TZRTableData* fuel = map->TunerMap()->Positions.Find(1)->Tables.Items(0);
  const double before = fuel->GetValue(3, 5);
  // Cell (3, 5) gains 4 before the second save, so exactly one cell differs and the JSON lists
  // both of its values.
  fuel->SetValue(3, 5, before + 4);
  const std::string b = Save(*map, "b.lvm");

  Result result = Diff(a + " " + b + " --json");
  ASSERT_EQ(result.status, 1) << result.err;
  const QJsonObject json = Json(result);
  EXPECT_FALSE(json["equal"].toBool());
  EXPECT_TRUE(json["positions"].toArray().isEmpty());
  const QJsonArray tables = json["tables"].toArray();
  ASSERT_EQ(tables.size(), 1);
  const QJsonObject table = tables[0].toObject();
  EXPECT_EQ(table["table"].toString(), "Fuel (Cylinder 1,2,3,4)");
  EXPECT_EQ(table["presence"].toString(), "both");
  EXPECT_EQ(table["module"].toInt(), 6);
  EXPECT_EQ(table["position"].toInt(), 1);
  EXPECT_EQ(table["cells"].toArray(),
            (QJsonArray{QJsonObject{{"column", 3}, {"row", 5}, {"a", before}, {"b", before + 4}}}));

  result = Diff(a + " " + b);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Map 1 - Fuel (Cylinder 1,2,3,4): 1 cell(s) differ"), std::string::npos)
      << result.out;
}

TEST_F(MapDiffCliTest, AMissingPositionIsListedOnItsSide) {
  auto one = mapfixtures::MakeExampleMap();
  auto two = mapfixtures::MakeExampleMap();
  two->TunerMap()->Positions.Find(1)->Notes = "other notes";
  // A map file holds position 1 only: the second file's map is of
  // another module, so its position is missing from the first.
  TZRDeviceMap& primary = *two->PrimaryMap();
  mapfixtures::SetLayout(primary, 4, 4, 6, {0, 1, 2, 3}, {1, 1, 1, 1});
  TZRAxis* tps = mapfixtures::AddAxis(primary, 1, ZRAxisTps, {0, 100});
  TZRAxis* rpm = mapfixtures::AddRpmAxis(primary, 1, 1000, 2000, 500);
  mapfixtures::AddHeader(primary, *mapfixtures::AddTable(primary, 1, ZRKindFuel, tps, rpm), 208, 0x3F);
  const std::string a = Save(*one, "a.lvm"), b = Save(*two, "b.lvm");

  const Result result = Diff(a + " " + b + " --json");
  ASSERT_EQ(result.status, 1) << result.err;
  const QJsonArray positions = Json(result)["positions"].toArray();
  // The whole array is compared, so the entries must come in this order, module 1 before module 6.
  const QJsonArray expected{QJsonObject{{"module", 1}, {"position", 1}, {"presence", "only_b"}},
                            QJsonObject{{"module", 6}, {"position", 1}, {"presence", "notes_differ"}}};
  EXPECT_EQ(positions, expected) << result.out;
}

TEST_F(MapDiffCliTest, UnreadableFilesAndBadArgumentsExitTwo) {
  auto map = mapfixtures::MakeExampleMap();
  const std::string a = Save(*map, "a.lvm");
  Result result = Diff(a + " '" + (folder_ / "missing.lvm").string() + "'");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("no such file"), std::string::npos);
  // A single file is a bad argument and also exits 2.
  EXPECT_EQ(Diff(a).status, 2);

  // A truncated file is unreadable, not a map that differs.
  std::ofstream(folder_ / "cut.lvm", std::ios::binary) << Slurp((folder_ / "a.lvm")).substr(0, 300);
  result = Diff(a + " '" + (folder_ / "cut.lvm").string() + "'");
  EXPECT_EQ(result.status, 2);
  // The failure is reported on stderr only, with the byte at which the file ends.
  EXPECT_TRUE(result.out.empty()) << result.out;
  EXPECT_NE(result.err.find("cut.lvm: unreadable: truncated map file: the file ends at byte 300"), std::string::npos)
      << result.err;

  // The help text exits 0 and documents the JSON keys, checked here by the presence key.
  result = Diff("--help");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("\"presence\""), std::string::npos);
}

}  // namespace
