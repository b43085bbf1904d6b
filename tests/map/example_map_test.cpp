// The example map shipped in examples/maps is the one the fixtures build,
// it reads as a tuner map over ten throttle breakpoints, and no part of it
// alone reads as a map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "map/model/zrmaptransferfile.h"
#include "mapexpect.h"
#include "mapfixtures.h"
#include "processtemp.h"

namespace {

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

const char* const kShipped = VELTRO_SOURCE_DIR "/examples/maps/example.lvm";

TEST(ExampleMap, ShippedFileIsWhatTheGeneratorWrites) {
  const auto generated = std::filesystem::path(ProcessTempPath("example-map-test.lvm"));
  auto expected = mapfixtures::MakeExampleMap();
  ASSERT_EQ(TZRMapTransferFile(*expected).SaveToFile(generated.string()), 0);
  EXPECT_EQ(FileBytes(generated), FileBytes(kShipped)) << "regenerate with: map_examples examples/maps fuzz/corpus/mapfile";
  std::filesystem::remove(generated);
}

TEST(ExampleMap, IsATunerFuelMapOverTenThrottleBreakpoints) {
  TZRMap shipped;
  ASSERT_EQ(TZRMapTransferFile(shipped).LoadFromFile(kShipped), 0);
  EXPECT_EQ(shipped.NonEmptyCount(), 1);
  const TZRDeviceMap& tuner = *shipped.TunerMap();
  ASSERT_GE(tuner.Headers.Count(), 1);
  const TZRTableData& fuel = *tuner.Headers.Items(0)->Table;
  EXPECT_EQ(fuel.Name(), "Fuel");
  EXPECT_EQ(fuel.ColumnAxis()->AxisId(), ZRAxisTps);
  EXPECT_EQ(fuel.ColumnCount(), 10);
  EXPECT_EQ(fuel.RowAxis()->AxisId(), ZRAxisRpm);
  EXPECT_EQ(fuel.CylinderText(), "Cylinder 1,2,3,4");
  EXPECT_EQ(fuel.Mode(), ZRModeBasic);
  EXPECT_LT(tuner.TableMemoryPercent(), 100.0);
  EXPECT_LT(tuner.HeaderMemoryPercent(), 100.0);
}

// A file cut short at any length is an error that says where the file ends,
// never a map that quietly lost positions, tables or notes.
TEST(ExampleMap, EveryTruncationIsAnErrorNamingWhereTheFileEnds) {
  const std::vector<char> whole = FileBytes(kShipped);
  TZRMap expected;
  ASSERT_EQ(TZRMapTransferFile(expected).LoadFromFile(kShipped), 0);
  const auto cut = std::filesystem::path(ProcessTempPath("example-map-truncated.lvm"));
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc).write(whole.data(), static_cast<std::streamsize>(length));
    TZRMap map;
    TZRMapTransferFile transfer(map);
    const int status = transfer.LoadFromFile(cut.string());
    if (length == whole.size()) {
      ASSERT_EQ(status, 0);
      map.FileName = expected.FileName;
      mapexpect::ExpectSameMap(map, expected);
    } else if (length < 4) {
      ASSERT_EQ(status, MapFileUnknownFormat) << "length " << length;
    } else {
      ASSERT_EQ(status, MapTransferFailed) << "length " << length;
      EXPECT_THAT(transfer.FailureText(), testing::StartsWith("truncated map file")) << "length " << length;
      EXPECT_THAT(transfer.FailureText(), testing::HasSubstr(std::to_string(length))) << "length " << length;
    }
  }
  std::filesystem::remove(cut);
}

}  // namespace
