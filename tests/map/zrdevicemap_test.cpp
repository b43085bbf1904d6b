// Device maps and maps: marks from headers, memory use, RPM step, copying.
#include <gtest/gtest.h>

#include "map/model/zrmap.h"
#include "mapexpect.h"
#include "mapfixtures.h"

namespace {

using mapfixtures::AddAxis;
using mapfixtures::AddHeader;
using mapfixtures::AddRpmAxis;
using mapfixtures::AddTable;
using mapfixtures::SetLayout;

// Module 1 with a two-cylinder layout. Position 1 has a three-point TPS axis and an RPM axis from
// 1000 to 3000 in steps of 1000, which is three breakpoints. Table() adds a table at position 1 on
// those axes with no header, so every mark on it comes from the headers a test adds afterwards.
struct TwoCylinders {
  TZRDeviceMap deviceMap;
  TZRAxis* tps;
  TZRAxis* rpm;
  TwoCylinders() {
    deviceMap.ModuleId = 1;
    SetLayout(deviceMap, 2, 2, 0, {0, 1, 0, 0}, {1, 1, 0, 0});
    tps = AddAxis(deviceMap, 1, ZRAxisTps, {0, 50, 100});
    rpm = AddRpmAxis(deviceMap, 1, 1000, 3000, 1000);
  }
  TZRTableData& Table(std::uint8_t kind) { return *AddTable(deviceMap, 1, kind, tps, rpm); }
};

// A table takes its cylinder marks from the channel codes of the headers that point to it.
TEST(HeaderMarks, FuelChannelsMarkTheirCylinders) {
  TwoCylinders m;
  TZRTableData& shared = m.Table(ZRKindFuel);
  AddHeader(m.deviceMap, shared, 208);
  AddHeader(m.deviceMap, shared, 209);
  // Marked for both cylinders, the shared table is not cylinder specific, so its mode stays Basic.
  EXPECT_EQ(shared.CylinderFlag(0), 1);
  EXPECT_EQ(shared.CylinderFlag(1), 1);
  EXPECT_FALSE(shared.IsCylinderSpecific());
  EXPECT_EQ(shared.Mode(), ZRModeBasic);

  TZRTableData& second = m.Table(ZRKindFuel);
  AddHeader(m.deviceMap, second, 209);
  // One table marked for a single cylinder makes the table, and with it the position, Cylinder
  // mode.
  EXPECT_EQ(second.Mode(), ZRModeCylinder);
  EXPECT_EQ(m.deviceMap.PositionMode(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps), ZRModeCylinder);
  EXPECT_EQ(m.deviceMap.PositionMode(1, ZRKindFuel, ZRAxisTps, ZRAxisRpm), ZRModeNone) << "row axis id comes first";
  // No ignition table exists, and position 9 has nothing, so both give None.
  EXPECT_EQ(m.deviceMap.PositionMode(1, ZRKindIgnition, ZRAxisRpm, ZRAxisTps), ZRModeNone);
  EXPECT_EQ(m.deviceMap.PositionMode(9, ZRKindFuel, ZRAxisRpm, ZRAxisTps), ZRModeNone);
  EXPECT_TRUE(m.deviceMap.HasTable(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps));

  TZRTableData& other = m.Table(ZRKindFuel);
  AddHeader(m.deviceMap, other, 200);
  EXPECT_EQ(other.CylinderFlag(0), 1) << "an unknown code marks cylinder 1";
  EXPECT_EQ(other.CylinderFlag(1), 0);
}

// Four cylinders and three gears. Wideband byte 10, 0b0101, becomes the mask for code 126's
// sensor, so that header marks cylinders 1 and 3.
TEST(HeaderMarks, WidebandMaskOxygenSensorsAndGears) {
  TwoCylinders m;
  SetLayout(m.deviceMap, 4, 4, 3, {0, 1, 2, 3}, {1, 1, 1, 1});
  m.deviceMap.Wideband.Bytes[10] = 0b0101;
  TZRTableData& trim = m.Table(ZRKindTrim);
  // The header's flag bits 0 and 2 give gears 1 and 3, while bit 7 lies past the three gears.
  AddHeader(m.deviceMap, trim, 126, 0b1000'0101);
  EXPECT_EQ(trim.CylinderText(), "Cylinder 1,3");
  EXPECT_EQ(trim.GearText(), "Gear 1,3") << "gear bits beyond the layout's gears are ignored";

  TZRTableData& secondSensor = m.Table(ZRKindTrim);
  AddHeader(m.deviceMap, secondSensor, 127);
  EXPECT_EQ(secondSensor.CylinderText(), "Cylinder ") << "sensor module 1 has an empty mask";

  TZRTableData& oxygen = m.Table(ZRKindOffsetVolts);
  AddHeader(m.deviceMap, oxygen, 237);
  EXPECT_EQ(oxygen.CylinderText(), "Sensor 2");

  TZRTableData& ignition = m.Table(ZRKindIgnition);
  AddHeader(m.deviceMap, ignition, 215);
  EXPECT_EQ(ignition.CylinderText(), "Cylinder 4");
}

// An empty device map uses no memory.
TEST(DeviceMapMemory, Percentages) {
  TZRDeviceMap empty;
  EXPECT_EQ(empty.TableMemoryPercent(), 0.0);
  EXPECT_EQ(empty.HeaderMemoryPercent(), 0.0);

  TZRDeviceMap full;
  // From 500 to 8000 in steps of 500 is 16 RPM breakpoints.
  TZRAxis* rpm = AddRpmAxis(full, 1, 500, 8000, 500);
  TZRAxis* tps = AddAxis(full, 1, ZRAxisTps, {});
  // The count is set in the image without values. With 16 TPS columns the table has 16 * 16 = 256
  // cells, the 256 in the expected table share.
  tps->Image[0] = 16;
  TZRTableData* table = AddTable(full, 1, ZRKindFuel, tps, rpm);
  // A hundred headers that all point at one table still count as one table.
  for (int i = 0; i < 100; ++i) AddHeader(full, *table, 208);
  // The expected share counts 1600 for the hundred headers and 36 for each of the two axes, out of
  // 2046.
  EXPECT_NEAR(full.HeaderMemoryPercent(), (1600.0 + 2 * 36) / 2046 * 100, 1e-9);
  EXPECT_NEAR(full.TableMemoryPercent(), 256.0 / 24574 * 100, 1e-9);
  EXPECT_EQ(full.TableCount(), 1);
}

TEST(RpmStep, RespacesTheAxisAndReallocatesItsTables) {
  const struct {
    int step;
    int count;
    double last;
  } cases[] = {{250, 29, 8000}, {1, 15, 8000}, {300, 24, 7900}, {500, 15, 8000}, {0, 15, 8000}};
  for (const auto& c : cases) {
    TwoCylinders m;
    // A second RPM axis at position 2 keeps position 1's axis apart, so the test can check that it
    // stays untouched.
    TZRAxis* rpm = AddRpmAxis(m.deviceMap, 2, 1000, 8000, 500);
    TZRTableData* table = AddTable(m.deviceMap, 2, ZRKindIgnition, m.tps, rpm);
    table->SetValue(0, 0, 5);
    ASSERT_EQ(m.deviceMap.RpmStep(2), 500);
    m.deviceMap.SetRpmStep(2, c.step);
    SCOPED_TRACE("step " + std::to_string(c.step));
    EXPECT_EQ(rpm->Count(), c.count);
    EXPECT_EQ(rpm->GetValue(0), 1000);
    EXPECT_EQ(rpm->GetValue(c.count - 1), c.last);
    const bool changed = c.count != 15;
    EXPECT_EQ(table->RowCount(), c.count);
    EXPECT_EQ(table->Size(), 3 * c.count);
    // A table whose row count changes is reallocated and loses its values, while an unchanged one
    // keeps the 5.
    EXPECT_EQ(table->GetValue(0, 0), changed ? 0 : 5);
    EXPECT_EQ(m.rpm->Count(), 3) << "the RPM axis of another position is untouched";
  }
  TZRDeviceMap noAxis;
  // With no RPM axis the step reads 0 and setting it does nothing, and an empty axis stays empty.
  EXPECT_EQ(noAxis.RpmStep(1), 0);
  noAxis.SetRpmStep(1, 100);
  TZRDeviceMap emptyAxis;
  TZRAxis* axis = AddAxis(emptyAxis, 1, ZRAxisRpm, {});
  emptyAxis.SetRpmStep(1, 100);
  EXPECT_EQ(axis->Count(), 0);
}

TEST(MapCopy, CopiesEveryDeviceMapWithSharedTablesAndRecomputedMarks) {
  auto source = mapfixtures::MakeMultiModuleMap();
  source->Source = ZRSourceDevice;
  source->FileName = "bike.lvm";
  // The copy gets new axes, as the pointer comparison below shows. A table shared by two headers
  // stays shared, and marks are recomputed from the copied headers.
  const TZRMap copy(*source);
  mapexpect::ExpectSameMap(*source, copy);
  const TZRDeviceMap& primary = *copy.PrimaryMap();
  EXPECT_EQ(primary.Headers.Items(0)->Table, primary.Headers.Items(1)->Table) << "shared table stays shared";
  EXPECT_EQ(primary.TableCount(), 3);
  EXPECT_NE(primary.Headers.Items(0)->ColumnAxis, source->PrimaryMap()->Headers.Items(0)->ColumnAxis);

  TZRDeviceMap assigned;
  // Assign copies into a device map with the given module id. The gear text then covers all six
  // gears of the copied layout.
  assigned.Assign(*source->SecondaryMap(), 6);
  EXPECT_EQ(assigned.ModuleId, 6);
  EXPECT_EQ(assigned.Headers.Count(), 3);
  EXPECT_EQ(assigned.Positions.Items(0)->Tables.Items(0)->GearText(), "Gear 1,2,3,4,5,6");
}

TEST(MapCopy, CopiesOnePositionIntoAnother) {
  auto source = mapfixtures::MakePrimaryMap();
  TZRDeviceMap& from = *source->PrimaryMap();
  TZRDeviceMap target;
  target.Layout = from.Layout;
  // Copying the axes twice still leaves two axes.
  target.CopyPositionAxes(from, 1, 3);
  target.CopyPositionAxes(from, 1, 3);  // axes already there are not copied twice
  target.CopyPositionHeaders(from, 1, 3);
  target.CopyPositionNotes(from, 1, 3);

  EXPECT_EQ(target.Axes.Count(), 2);
  ASSERT_EQ(target.Headers.Count(), 4);
  const TZRPosition* position = target.Positions.Find(3);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->Notes, from.Positions.Find(1)->Notes);
  // Four headers but three tables, because the first two headers share one.
  EXPECT_EQ(position->Tables.Count(), 3);
  for (int i = 0; i < 4; ++i) {
    const TZRHeader& header = *target.Headers.Items(i);
    EXPECT_EQ(header.Position, 3);
    // The position bits of the header record are renumbered and the other bits kept.
    EXPECT_EQ(header.Record[0], 0xC3) << "position bits renumbered, flag bits kept";
    EXPECT_EQ(header.ColumnAxis->Position, 3);
    EXPECT_EQ(header.Table->Position, 3);
  }
  EXPECT_EQ(target.Headers.Items(0)->Table, target.Headers.Items(1)->Table);
  EXPECT_EQ(target.Headers.Items(0)->Table->CylinderText(), "Cylinder 1,2");
  EXPECT_DOUBLE_EQ(target.Headers.Items(2)->Table->GetValue(2, 3), from.Headers.Items(2)->Table->GetValue(2, 3));
}

// CopyValuesFrom matches each target table to a source table by kind and marks, not by list index,
// and returns 0 on success.
TEST(MapCopy, ValuesAndNotesGoToCorrespondingTables) {
  auto source = mapfixtures::MakePrimaryMap();
  auto target = mapfixtures::MakePrimaryMap();
  TZRDeviceMap& from = *source->PrimaryMap();
  TZRDeviceMap& to = *target->PrimaryMap();
  from.Positions.Find(1)->Notes = "changed";
  // Header 2's table is marked for cylinder 2 only, so it matches header 2's table in the target.
  TZRTableData& sourceSecond = *from.Headers.Items(2)->Table;  // cylinder 2 only
  sourceSecond.SetValue(1, 1, 33);
  to.Headers.Items(2)->Table->SetValue(1, 1, 0);
  to.Headers.Items(0)->Table->SetValue(1, 1, 0);
  from.Headers.Items(0)->Table->SetValue(1, 1, 7);

  EXPECT_EQ(to.CopyValuesFrom(from), 0);
  EXPECT_EQ(to.CopyNotesFrom(from), 0);
  EXPECT_EQ(to.Headers.Items(2)->Table->GetValue(1, 1), 33);
  EXPECT_EQ(to.Headers.Items(0)->Table->GetValue(1, 1), 7) << "the shared table is matched by its own marks";
  EXPECT_EQ(to.Positions.Find(1)->Notes, "changed");
}

TEST(DeviceMap, RenumberClearAndLookups) {
  auto map = mapfixtures::MakePrimaryMap();
  TZRDeviceMap& deviceMap = *map->PrimaryMap();
  // Addresses are handed out in order, headers then axes then tables: four headers take 0 to 3,
  // two axes 4 and 5, and three tables 6 to 8.
  deviceMap.RenumberAddresses();
  EXPECT_EQ(deviceMap.Headers.Items(3)->Address, 3);
  EXPECT_EQ(deviceMap.Axes.Items(0)->Address, 4);
  EXPECT_EQ(deviceMap.Positions.Items(0)->Tables.Items(2)->Address, 8);
  EXPECT_EQ(deviceMap.FindAxisByAddress(5, 1), deviceMap.Axes.Items(1));
  // The lookup also needs the position to match, so address 5 at position 2 finds nothing.
  EXPECT_EQ(deviceMap.FindAxisByAddress(5, 2), nullptr);
  EXPECT_EQ(deviceMap.FindTableByAddress(7, 1), deviceMap.Positions.Items(0)->Tables.Items(1));
  EXPECT_EQ(deviceMap.Positions.Items(0)->DisplayName(), "Map Position 1");

  EXPECT_EQ(map->NonEmptyCount(), 1);
  // Clear empties the content but keeps the module id. MapVersion reads 0x0102 and the layout is
  // all default.
  deviceMap.Clear();
  EXPECT_TRUE(map->IsEmpty());
  EXPECT_EQ(deviceMap.ModuleId, 1);
  EXPECT_EQ(deviceMap.MapVersion, 0x0102);
  EXPECT_EQ(deviceMap.Layout.Bytes, TZRLayout{}.Bytes);
  EXPECT_EQ(deviceMap.ModuleName(), "Primary Module");
  EXPECT_EQ(map->TunerMap()->ModuleName(), "");
}

TEST(Map, FourDeviceMapsAndFileName) {
  TZRMap map;
  ASSERT_EQ(map.DeviceMaps.Count(), 4);
  // Device maps are created for modules 1, 2, 3 and 6 in that order. AddDeviceMap returns the
  // existing map for a known id, and an unknown id finds nothing.
  const std::uint8_t order[] = {1, 2, 3, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(map.DeviceMaps.Items(i)->ModuleId, order[i]);
  EXPECT_EQ(map.AddDeviceMap(3), map.IgnitionMap());
  EXPECT_EQ(map.GetDeviceMap(5), nullptr);

  const struct {
    const char* path;
    const char* name;
  } names[] = {{"/home/tuner/Maps/race.lvm", "race.lvm"}, {"C:\\Maps\\street.qvm", "street.qvm"},
               {"D:base.lvm", "base.lvm"}, {"plain.lvm", "plain.lvm"}};
  // The file name keeps only what follows the last slash, backslash or drive colon.
  for (const auto& n : names) {
    map.SetFileName(n.path);
    EXPECT_EQ(map.FileName, n.name);
  }
}

// Positions are owned by the list: Delete hands the item over, Remove destroys it, and an index
// out of range gives null.
TEST(Lists, OwnTheirItems) {
  TZRPositionList positions;
  positions.FindOrAdd(5);
  positions.FindOrAdd(2);
  EXPECT_EQ(positions.FindOrAdd(5), positions.Items(0));
  positions.SortByNumber();
  EXPECT_EQ(positions.Items(0)->Number, 2);
  std::unique_ptr<TZRPosition> taken = positions.Delete(0);
  EXPECT_EQ(taken->Number, 2);
  EXPECT_EQ(positions.Count(), 1);
  positions.Remove(positions.Items(0));
  EXPECT_EQ(positions.Count(), 0);
  EXPECT_EQ(positions.Delete(3), nullptr);
  EXPECT_EQ(positions.Items(-1), nullptr);
}

}  // namespace
