// The example map shipped in examples/maps is the one the fixtures build,
// and it reads as a tuner map over ten throttle breakpoints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "map/model/zrmaptransferfile.h"
#include "mapfixtures.h"

namespace {

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

const char* const kShipped = VELTRO_SOURCE_DIR "/examples/maps/example.lvm";

TEST(ExampleMap, ShippedFileIsWhatTheGeneratorWrites) {
  const auto generated = std::filesystem::temp_directory_path() / "veltro-example-map-test.lvm";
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

}  // namespace
