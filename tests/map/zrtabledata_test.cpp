// Values, axes, marks and identities of single tables.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "map/model/zraxis.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrmapmode.h"
#include "map/model/zrtabledata.h"

namespace {

// Byte 0 of the image holds the breakpoint count and byte 1 the axis id; all other bytes keep
// their default, so every breakpoint starts at zero.
TZRAxis MakeAxis(std::uint8_t axisId, std::uint8_t count) {
  TZRAxis axis;
  axis.Image[0] = count;
  axis.Image[1] = axisId;
  return axis;
}

// Reads the raw element without scaling, at cell times the element size of the table's kind. The
// cast to a signed 64-bit integer lets signed and unsigned kinds be compared with the same
// expectations.
std::int64_t StoredInteger(const TZRTableData& table, int cell) {
  return static_cast<std::int64_t>(ZRReadElement(table.Data(), static_cast<std::size_t>(cell) * ZRElementSize(table.ElementType()),
                                                 table.ElementType()));
}

// Three TPS columns by two RPM rows make six cells, numbered row by row: cell 4 is column 1 of row
// 1 and cell 5 is column 2 of row 1. The kind is set before the axes, and the table is given the
// addresses of this object's own axes.
struct Grid {
  TZRAxis column = MakeAxis(ZRAxisTps, 3);
  TZRAxis row = MakeAxis(ZRAxisRpm, 2);
  TZRTableData table;
  explicit Grid(std::uint8_t kind) {
    table.SetKind(kind);
    table.SetColumnAxis(&column);
    table.SetRowAxis(&row);
  }
};

// Six cells of one byte each. Fresh fuel storage holds code 100, which reads as 0.0, so fuel codes
// are offset by 100.
TEST(TableValues, NewFuelTableHoldsCode100AndReadsZero) {
  Grid grid(ZRKindFuel);
  ASSERT_EQ(grid.table.Size(), 6);
  for (std::uint8_t byte : grid.table.Data()) EXPECT_EQ(byte, 100);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.table.GetValue(c, 1), 0.0);
}

// Up to code 160 a code reads as code minus 100. Above it each code steps by 2: 161 reads 62 and
// 255 reads 60 + 2 * 95 = 250. Writes round down to the code below: 61 stores 160, -5.5 stores 94
// (reads -6), and 12.9 stores 112 (reads 12).
TEST(TableValues, FuelCodesReadAndWrite) {
  Grid grid(ZRKindFuel);
  const struct {
    int code;
    double reads;
  } reads[] = {{0, -100}, {100, 0}, {160, 60}, {161, 62}, {255, 250}};
  for (const auto& r : reads) {
    grid.table.MutableData()[0] = static_cast<std::uint8_t>(r.code);
    EXPECT_EQ(grid.table.GetValue(0, 0), r.reads) << "code " << r.code;
  }
  const struct {
    double written;
    int code;
    double reads;
  } writes[] = {{61, 160, 60}, {62, 161, 62}, {250, 255, 250}, {-100, 0, -100}, {-5.5, 94, -6}, {12.9, 112, 12}};
  for (const auto& w : writes) {
    grid.table.SetValue(1, 1, w.written);
    EXPECT_EQ(StoredInteger(grid.table, 4), w.code) << "value " << w.written;
    EXPECT_EQ(grid.table.GetValue(1, 1), w.reads) << "value " << w.written;
  }
}

// Target AFR stores tenths and offset volts stores signed thousandths. Each reading carries half a
// step of the next decimal above the stored value, for example 123 reads 12.305.
TEST(TableValues, DecimalsOfTargetAfrAndOxygenOffset) {
  Grid afr(ZRKindTargetAfr);
  afr.table.SetValue(0, 0, 12.3);
  EXPECT_EQ(StoredInteger(afr.table, 0), 123);
  EXPECT_DOUBLE_EQ(afr.table.GetValue(0, 0), 12.305);

  Grid offset(ZRKindOffsetVolts);
  offset.table.SetValue(2, 1, 1.5);
  EXPECT_EQ(StoredInteger(offset.table, 5), 1500);
  EXPECT_DOUBLE_EQ(offset.table.GetValue(2, 1), 1.50005);
  offset.table.SetValue(2, 1, -1.5);
  EXPECT_EQ(StoredInteger(offset.table, 5), -1500);
}

// Whatever a cell reads, writing it back stores the same integer: the grid
// editor and every copy between tables rely on it.
TEST(TableValues, ReadAndWriteBackKeepsEveryStoredInteger) {
  // Fuel and target AFR hold unsigned bytes, ignition, integrator and trim hold signed bytes, and
  // offset volts holds signed 16-bit values.
  const struct {
    std::uint8_t kind;
    int lowest, highest;
  } ranges[] = {{ZRKindFuel, 0, 255},         {ZRKindIgnition, -128, 127}, {ZRKindTargetAfr, 0, 255},
                {ZRKindIntegrator, -128, 127}, {ZRKindTrim, -128, 127},     {ZRKindOffsetVolts, -32768, 32767}};
  for (const auto& range : ranges) {
    Grid grid(range.kind);
    for (int stored = range.lowest; stored <= range.highest; ++stored) {
      // The raw integer is written past the scaling. ASSERT stops at the first integer that fails
      // instead of reporting up to 65536 failures.
      ZRWriteElement(grid.table.MutableData(), 0, grid.table.ElementType(), stored);
      grid.table.SetValue(0, 0, grid.table.GetValue(0, 0));
      ASSERT_EQ(StoredInteger(grid.table, 0), stored) << "kind " << int(range.kind);
    }
  }
}

// Only the absence of a fault is checked here for huge and non-finite writes. Column 3 is past the
// three columns, column -1 is before the first, and row 5 is past the two rows. Reads out of range
// give 0.0.
TEST(TableValues, OutOfRangeAndNonFiniteValuesNeverFaultTheWrite) {
  Grid grid(ZRKindOffsetVolts);
  for (double value : {1e300, -1e300, double(INFINITY), -double(INFINITY), double(NAN)}) grid.table.SetValue(0, 0, value);
  grid.table.SetValue(3, 1, 1.0);  // beyond the storage: ignored
  grid.table.SetValue(-1, 0, 1.0);
  EXPECT_EQ(grid.table.GetValue(3, 1), 0.0);
  EXPECT_EQ(grid.table.GetValue(0, 5), 0.0);
}

// A value beyond what a kind holds lands at the nearest end of its range,
// never wrapped round to a value of the other sign.
TEST(TableValues, ValuesBeyondTheKindSaturate) {
  // Fuel 252 stores 255 because the top code already reads 250. Infinity saturates like any other
  // value that is too large.
  const struct {
    std::uint8_t kind;
    double written;
    std::int64_t stored;
  } cases[] = {
      {ZRKindFuel, 300, 255},         {ZRKindFuel, 252, 255},        {ZRKindFuel, -150, 0},
      {ZRKindIgnition, 300, 127},     {ZRKindIgnition, -200, -128},  {ZRKindTargetAfr, 30, 255},
      {ZRKindTargetAfr, -1, 0},       {ZRKindOffsetVolts, 40, 32767}, {ZRKindOffsetVolts, -40, -32768},
      {ZRKindOffsetVolts, 1e300, 32767}, {ZRKindFuel, double(INFINITY), 255},
  };
  for (const auto& c : cases) {
    Grid grid(c.kind);
    grid.table.SetValue(1, 0, c.written);
    EXPECT_EQ(StoredInteger(grid.table, 1), c.stored) << "kind " << int(c.kind) << " value " << c.written;
  }
  // Saturated at code 255, the cell reads back the largest fuel value, 250.
  Grid fuel(ZRKindFuel);
  fuel.table.SetValue(0, 0, 300);
  EXPECT_EQ(fuel.table.GetValue(0, 0), 250.0);
}

// Sixteen rows with no column axis give 16 cells of 2 bytes each. A table with no axes has no
// storage. An unknown kind has no storage even with an axis, reads 0 and has an empty name.
TEST(TableStorage, FollowsKindAndAxes) {
  TZRAxis rows = MakeAxis(ZRAxisRpm, 16);
  TZRTableData onlyRows;
  onlyRows.SetKind(ZRKindOffsetVolts);
  onlyRows.SetRowAxis(&rows);
  EXPECT_EQ(onlyRows.CellCount(), 16);
  EXPECT_EQ(onlyRows.Size(), 32);

  TZRTableData noAxes;
  noAxes.SetKind(ZRKindFuel);
  EXPECT_EQ(noAxes.Size(), 0);
  EXPECT_TRUE(noAxes.Data().empty());

  TZRTableData unknownKind;
  unknownKind.SetKind(0x42);
  unknownKind.SetColumnAxis(&rows);
  EXPECT_EQ(unknownKind.Size(), 0);
  EXPECT_EQ(unknownKind.GetValue(0, 0), 0.0);
  EXPECT_EQ(unknownKind.Name(), "");
}

// Passing the same axis again resets the storage, so the 12 that was written reads back as 0.
TEST(TableStorage, SettingAnAxisAgainZeroesTheValues) {
  Grid grid(ZRKindIgnition);
  grid.table.SetValue(1, 1, 12);
  grid.table.SetColumnAxis(&grid.column);
  EXPECT_EQ(grid.table.GetValue(1, 1), 0.0);
}

// CopyValuesFrom returns 0 when both sizes match. With a different size it returns -1 and leaves
// the target as it was, still 11.005.
TEST(TableStorage, CopyValuesNeedsEqualSize) {
  Grid source(ZRKindTargetAfr), same(ZRKindTargetAfr);
  source.table.SetValue(2, 1, 13.2);
  EXPECT_EQ(same.table.CopyValuesFrom(source.table), 0);
  EXPECT_DOUBLE_EQ(same.table.GetValue(2, 1), 13.205);

  Grid smaller(ZRKindTargetAfr);
  // Cutting the row count to 1 takes effect only when the axis is set again, which leaves 3 cells
  // against the source's 6.
  smaller.row.Image[0] = 1;
  smaller.table.SetRowAxis(&smaller.row);
  smaller.table.SetValue(0, 0, 11.0);
  EXPECT_EQ(smaller.table.CopyValuesFrom(source.table), -1);
  EXPECT_DOUBLE_EQ(smaller.table.GetValue(0, 0), 11.005);
}

// The stored breakpoint at image offset 4 + 2 * index, as the module reads it.
template <typename T>
T Stored(const TZRAxis& axis, int index) {
  // If the read fails, the value stays zero and EXPECT_TRUE records the failure.
  T value{};
  EXPECT_TRUE(
      bytes::Get(std::span<const std::uint8_t>(axis.Image), 4 + 2 * static_cast<std::size_t>(index), value));
  return value;
}

// TPS stores unsigned tenths and pressure stores signed hundredths. RPM stores its values as they
// are, with room for 96 breakpoints at 2 bytes each. Reading at index Count() gives 0. An unknown
// axis id has no capacity, ignores writes and reads 0.
TEST(AxisValues, ScalingByAxisId) {
  TZRAxis tps = MakeAxis(ZRAxisTps, 2);
  tps.SetValue(0, 12.5);
  EXPECT_EQ(Stored<std::uint16_t>(tps, 0), 125);
  EXPECT_EQ(tps.GetValue(0), 12.5);
  EXPECT_EQ(tps.GetValue(2), 0.0) << "at Count() reads 0";

  TZRAxis pressure = MakeAxis(ZRAxisPressure, 2);
  pressure.SetValue(0, 101.32);
  pressure.SetValue(1, -1.01);
  EXPECT_EQ(Stored<std::int16_t>(pressure, 0), 10132);
  EXPECT_EQ(Stored<std::int16_t>(pressure, 1), -101);

  TZRAxis rpm = MakeAxis(ZRAxisRpm, 1);
  rpm.SetValue(0, 12000);
  EXPECT_EQ(rpm.GetValue(0), 12000);
  EXPECT_EQ(rpm.Capacity(), 96);
  EXPECT_EQ(rpm.DataBytes(), 2);

  TZRAxis unknown = MakeAxis(7, 3);
  unknown.SetValue(0, 5);
  EXPECT_EQ(unknown.GetValue(0), 0.0);
  EXPECT_EQ(unknown.Capacity(), 0);
}

TEST(AxisValues, CountBeyondTheImageReadsZero) {
  TZRAxis axis = MakeAxis(ZRAxisRpm, 255);  // a damaged image claims more than 96 breakpoints
  // The write at 254 is past the capacity of 96 and is dropped. Index 95, the last breakpoint in
  // the image, still reads 0.
  axis.SetValue(254, 1.0);
  EXPECT_EQ(axis.GetValue(95), 0.0);
  EXPECT_EQ(axis.GetValue(200), 0.0);
}

// The breakpoints as the module stores them, little-endian from offset 4:
// TPS in tenths of a percent, RPM as they are; no axis, none.
TEST(AxisValues, BreakpointsReadTheStoredImage) {
  TZRAxis tps = MakeAxis(ZRAxisTps, 3);
  const std::uint16_t tenths[] = {0, 125, 1000};
  // Each breakpoint is a little-endian 16-bit value at 4 + 2 * index. ZRAxisBreakpoints applies
  // the scaling of the axis id.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(tps.Image), 4 + 2 * static_cast<std::size_t>(i), tenths[i]));
  EXPECT_EQ(ZRAxisBreakpoints(&tps), (std::vector<double>{0.0, 12.5, 100.0}));

  TZRAxis rpm = MakeAxis(ZRAxisRpm, 2);
  rpm.Image[4] = 0x20, rpm.Image[5] = 0x03;  // 800
  rpm.Image[6] = 0x40, rpm.Image[7] = 0x1F;  // 8000
  EXPECT_EQ(ZRAxisBreakpoints(&rpm), (std::vector<double>{800.0, 8000.0}));

  EXPECT_TRUE(ZRAxisBreakpoints(nullptr).empty());
}

TEST(TableMarks, FlagsModesAndTexts) {
  TZRLayout layout;
  layout.Bytes[1] = 2;  // cylinders
  layout.Bytes[2] = 2;  // gears
  Grid grid(ZRKindFuel);
  // Before any layout is set, flags 4 and 6 read back 0 after being set.
  grid.table.SetCylinderFlag(4, 1);
  grid.table.SetGearFlag(6, 1);
  EXPECT_EQ(grid.table.CylinderFlag(4), 0);
  EXPECT_EQ(grid.table.GearFlag(6), 0);
  EXPECT_EQ(grid.table.Mode(), ZRModeBasic) << "without a layout nothing is specific";

  grid.table.SetLayout(&layout);
  // When a flag is set for every cylinder or every gear in the layout, the table is not specific
  // to that dimension. Cylinder 0 alone with both gears gives cylinder mode. Clearing gear 1 gives
  // cylinder-and-gear mode. Setting both cylinders leaves gear mode.
  grid.table.SetCylinderFlag(0, 1);
  grid.table.SetGearFlag(0, 1);
  grid.table.SetGearFlag(1, 1);
  EXPECT_EQ(grid.table.Mode(), ZRModeCylinder);
  grid.table.SetGearFlag(1, 0);
  EXPECT_EQ(grid.table.Mode(), ZRModeCylinderAndGear);
  grid.table.SetCylinderFlag(1, 1);
  EXPECT_EQ(grid.table.Mode(), ZRModeGear);

  // The texts number flags from 1, so flags 0 and 2 read as "1,3", although the layout counts only
  // two cylinders.
  grid.table.SetCylinderFlag(0, 1);
  grid.table.SetCylinderFlag(1, 0);
  grid.table.SetCylinderFlag(2, 1);
  EXPECT_EQ(grid.table.CylinderText(), "Cylinder 1,3");
  EXPECT_EQ(grid.table.GearText(), "Gear 1");
  EXPECT_EQ(grid.table.Name(), "Fuel");
  EXPECT_EQ(grid.table.GroupName(), "Fuel");

  Grid sensor(ZRKindOffsetVolts);
  EXPECT_EQ(sensor.table.CylinderText(), "Sensor ");
  sensor.table.SetCylinderFlag(1, 1);
  EXPECT_EQ(sensor.table.CylinderText(), "Sensor 2");
  sensor.table.SetLayout(&layout);
  EXPECT_TRUE(sensor.table.IsCylinderSpecific()) << "needs both oxygen sensors";

  TZRAxis pressure = MakeAxis(ZRAxisPressure, 2);
  // A pressure column axis adds its name in parentheses. The default TPS and RPM axes leave the
  // name bare.
  grid.table.SetColumnAxis(&pressure);
  EXPECT_EQ(grid.table.Name(), "Fuel (Pressure)");
  EXPECT_EQ(TZRTableData::AxisName(nullptr), "");
}

TEST(TableIdentity, SameAsAndCovers) {
  Grid grid(ZRKindFuel);
  grid.table.Position = 1;
  grid.table.ModuleId = 6;
  grid.table.SetCylinderFlag(0, 1);
  grid.table.SetCylinderFlag(1, 1);
  // The id takes the axis ids from the table's axes, and a table without axes reports -1 for each.
  const TZRTableID candidate = grid.table.GetId();
  EXPECT_EQ(candidate.ColumnAxisId, ZRAxisTps);
  EXPECT_EQ(candidate.RowAxisId, ZRAxisRpm);

  // Covering means the candidate's flags include all of the probe's. Because the probe has fewer
  // cylinders, covering holds in one direction only and the two are not the same.
  TZRTableID probe = candidate;
  probe.SetCylinderFlag(1, 0);
  EXPECT_TRUE(candidate.Covers(probe, true));
  EXPECT_FALSE(candidate.SameAs(probe, true));
  EXPECT_FALSE(probe.Covers(candidate, true));

  TZRTableID otherModule = candidate;
  otherModule.ModuleId = 1;
  // The second argument decides whether ModuleId takes part in the comparison.
  EXPECT_TRUE(candidate.SameAs(otherModule, false));
  EXPECT_FALSE(candidate.SameAs(otherModule, true));

  TZRTableData bare;
  EXPECT_EQ(bare.GetId().ColumnAxisId, -1);
  EXPECT_EQ(bare.GetId().RowAxisId, -1);
}

TEST(MapMode, Merge) {
  const struct {
    std::uint8_t start, merged, result;
  } cases[] = {{0, 2, 2}, {2, 3, 4}, {3, 1, 3}, {1, 2, 2}, {1, 3, 3}, {3, 2, 4}, {1, 4, 4}, {4, 1, 4}, {2, 2, 2}};
  for (const auto& c : cases) {
    TZRMapMode mode;
    mode.Mode = c.start;
    mode.Merge(c.merged);
    EXPECT_EQ(mode.Mode, c.result) << int(c.start) << " then " << int(c.merged);
  }
}

}  // namespace
