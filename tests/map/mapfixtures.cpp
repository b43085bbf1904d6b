/*
 * Builds device maps in memory for the tests. Helpers append axes, tables and headers with fresh
 * addresses and link them to each other, and three makers assemble complete maps from these
 * helpers. A table must exist before its header, since AddHeader copies the table's position, kind
 * and axes and points at the table. Likewise, axes must exist before the tables that use them. The
 * makers fill every cell through Fill with a closed formula.
 */
#include "mapfixtures.h"

#include <cmath>

namespace mapfixtures {

namespace {

// Next key for an object made in memory: unique within the device map.
std::int32_t NextAddress(const TZRDeviceMap& deviceMap) {
  // Each axis adds 1, each table 0x100 and each header 0x10000, so an object added after another
  // gets a larger key. For example, two axes, one table and no headers give 0x100 + 2 + 0x100 =
  // 0x202.
  return 0x100 + deviceMap.Axes.Count() + 0x100 * deviceMap.TableCount() + deviceMap.Headers.Count() * 0x10000;
}

void SetWideband(TZRDeviceMap& deviceMap, std::uint8_t sensors, std::uint8_t mask0, std::uint8_t mask1) {
  auto& b = deviceMap.Wideband.Bytes;
  // Clears the whole record first, so every byte not set below reads zero.
  b = {};
  b[0] = 15;  // block size
  b[4] = sensors;
  b[5] = 147;  // stoichiometric ratio 14.7, in tenths
  b[7] = 0x20;  // extended id of sensor module 0
  b[8] = 0xE8, b[9] = 0x03;  // time-out 1000 ms
  b[10] = mask0;
  // Bytes 11 to 14 repeat the pattern of bytes 7 to 10 for a second entry, with mask1 in place of
  // mask0.
  b[11] = 0x21;
  b[12] = 0xE8, b[13] = 0x03;
  b[14] = mask1;
}

}  // namespace

void SetLayout(TZRDeviceMap& deviceMap, std::uint8_t channels, std::uint8_t cylinders, std::uint8_t gears,
               std::array<std::uint8_t, 4> cylinderOfChannel, std::array<std::uint8_t, 4> channelType) {
  auto& b = deviceMap.Layout.Bytes;
  // Bytes 0 to 2 hold the counts, bytes 3 to 6 the cylinder of channels 0 to 3, and bytes 7 to 10
  // their channel type.
  b[0] = channels;
  b[1] = cylinders;
  b[2] = gears;
  for (std::size_t i = 0; i < 4; ++i) {
    b[3 + i] = cylinderOfChannel[i];
    b[7 + i] = channelType[i];
  }
}

TZRAxis* AddAxis(TZRDeviceMap& deviceMap, std::int32_t position, std::uint8_t axisId,
                 std::initializer_list<double> values) {
  auto axis = std::make_unique<TZRAxis>();
  axis->Position = position;
  axis->Address = NextAddress(deviceMap);
  // Image[0] holds the breakpoint count, which must fit in one byte, and Image[1] holds the axis
  // id.
  axis->Image[0] = static_cast<std::uint8_t>(values.size());
  axis->Image[1] = axisId;
  int i = 0;
  for (double value : values) axis->SetValue(i++, value);
  // Add returns the new index, and the pointer returned is to the object the list now owns.
  return deviceMap.Axes.Items(deviceMap.Axes.Add(std::move(axis)));
}

TZRAxis* AddRpmAxis(TZRDeviceMap& deviceMap, std::int32_t position, int first, int last, int step) {
  TZRAxis* axis = AddAxis(deviceMap, position, ZRAxisRpm, {});
  // The count is (last − first) / step + 1 in integer division; for example, 1000 to 12000 by 500
  // gives 23. Count() reads it back for the loop, so it is set before the values.
  axis->Image[0] = static_cast<std::uint8_t>((last - first) / step + 1);
  for (int k = 0; k < axis->Count(); ++k) axis->SetValue(k, first + k * step);
  return axis;
}

TZRTableData* AddTable(TZRDeviceMap& deviceMap, std::int32_t position, std::uint8_t kind, TZRAxis* columnAxis,
                       TZRAxis* rowAxis) {
  auto table = std::make_unique<TZRTableData>();
  table->Address = NextAddress(deviceMap);
  table->Position = position;
  table->ModuleId = deviceMap.ModuleId;
  // The table points at its own device map's layout, which ExpectSameTable checks by address.
  table->SetLayout(&deviceMap.Layout);
  table->SetKind(kind);
  table->SetColumnAxis(columnAxis);
  table->SetRowAxis(rowAxis);
  // FindOrAdd creates the position on first use.
  TZRTableDataList& tables = deviceMap.Positions.FindOrAdd(position)->Tables;
  return tables.Items(tables.Add(std::move(table)));
}

TZRHeader* AddHeader(TZRDeviceMap& deviceMap, TZRTableData& table, std::uint8_t channelCode,
                     std::uint8_t gearMask) {
  auto header = std::make_unique<TZRHeader>();
  header->Position = table.Position;
  header->Address = NextAddress(deviceMap);
  // Sets the top two bits and puts the position in the low six: position 1 gives 0xC1, and the
  // mask makes positions above 63 wrap.
  header->Record[0] = static_cast<std::uint8_t>(0xC0 | (table.Position & 0x3F));
  header->Record[1] = table.Kind();
  header->Record[2] = gearMask;
  header->Record[3] = channelCode;
  header->ColumnAxis = table.ColumnAxis();
  header->RowAxis = table.RowAxis();
  header->Table = &table;
  // ApplyHeaderFlags receives the finished header, with its record, axes and table link already
  // set.
  deviceMap.ApplyHeaderFlags(table, *header);
  return deviceMap.Headers.Items(deviceMap.Headers.Add(std::move(header)));
}

std::unique_ptr<TZRMap> MakeExampleMap() {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  tuner.MapVersion = 3;
  // Four channels on cylinders 0 to 3, all of channel type 1, and six gears.
  SetLayout(tuner, 4, 4, 6, {0, 1, 2, 3}, {1, 1, 1, 1});
  SetWideband(tuner, 1, 0x0F, 0x00);

  TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {0, 2, 5, 10, 15, 20, 30, 50, 75, 100});
  TZRAxis* rpm = AddRpmAxis(tuner, 1, 1000, 12000, 500);

  // Fuel trims in percent: a little richer at idle, leaner in cruise,
  // richer towards full throttle and around the mid-range torque peak.
  TZRTableData* fuel = AddTable(tuner, 1, ZRKindFuel, tps, rpm);
  // Worked cells: 0 % throttle at 1000 RPM gets the idle term, round(−4 + 3) = −1. At 100 % and
  // 7500 RPM, torquePeak is 1, giving −4 + 14 + 6 = 16. At 10 % and 3000 RPM the cruise term
  // applies, giving round(−4 + 1.4 + 0.02 − 3) = −6.
  Fill(*fuel, [&](int c, int r) {
    const double throttle = tps->GetValue(c) / 100.0;
    const double speed = rpm->GetValue(r);
    const double torquePeak = std::exp(-std::pow((speed - 7500.0) / 2500.0, 2));
    const double idle = speed < 2000 && throttle < 0.1 ? 3.0 : 0.0;
    const double cruise = speed >= 2500 && speed <= 5000 && throttle >= 0.05 && throttle <= 0.2 ? -3.0 : 0.0;
    return std::round(-4.0 + 14.0 * throttle + 6.0 * throttle * torquePeak + idle + cruise);
  });
  // Four headers, with channel codes 208 to 211, point at the one fuel table, each with all six
  // low gear bits set (0x3F).
  for (std::uint8_t code = 208; code <= 211; ++code) AddHeader(tuner, *fuel, code, 0x3F);

  // Target air/fuel ratio for auto-tune: 14.7 at light load down to 12.8
  // at full throttle.
  TZRTableData* afr = AddTable(tuner, 1, ZRKindTargetAfr, tps, rpm);
  // The AFR depends on throttle only: up to 10 % it is 14.7, at 50 % it is 14.7 − 1.9 × 0.4 / 0.6
  // ≈ 13.43, and from 70 % on it is 12.8.
  Fill(*afr, [&](int c, int) {
    const double throttle = tps->GetValue(c) / 100.0;
    return throttle <= 0.1 ? 14.7 : 14.7 - 1.9 * std::min(1.0, (throttle - 0.1) / 0.6);
  });
  AddHeader(tuner, *afr, 124, 0x3F);

  tuner.Positions.Find(1)->Notes =
      "Example tune for a four-cylinder engine, 1000-12000 RPM. Fuel trims in percent over throttle and RPM; "
      "target AFR for auto-tune from wideband sensor 1.";
  return map;
}

std::unique_ptr<TZRMap> MakePrimaryMap() {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& primary = *map->PrimaryMap();
  primary.MapVersion = 0x0102;
  // Two channels on cylinders 0 and 1, and no gears.
  SetLayout(primary, 2, 2, 0, {0, 1, 0, 0}, {1, 1, 0, 0});
  SetWideband(primary, 1, 0x03, 0x00);

  TZRAxis* tps = AddAxis(primary, 1, ZRAxisTps, {0, 12.5, 25, 50, 100});
  TZRAxis* rpm = AddRpmAxis(primary, 1, 1000, 6000, 1000);
  TZRTableData* shared = AddTable(primary, 1, ZRKindFuel, tps, rpm);
  // Cells are 4c − 3r, plus 100 in the last column (c = 4); for example, c = 4, r = 0 gives 116.
  Fill(*shared, [](int c, int r) { return c * 4 - r * 3 + (c == 4 ? 100 : 0); });
  AddHeader(primary, *shared, 208);
  AddHeader(primary, *shared, 209);
  TZRTableData* second = AddTable(primary, 1, ZRKindFuel, tps, rpm);
  Fill(*second, [](int c, int r) { return -c - r; });
  // Channel 209 now has headers to both this table and the shared one, while 208 uses only the
  // shared one.
  AddHeader(primary, *second, 209);
  TZRTableData* ignition = AddTable(primary, 1, ZRKindIgnition, tps, rpm);
  Fill(*ignition, [](int c, int r) { return c - 2 * r; });
  AddHeader(primary, *ignition, 212);
  primary.Positions.Find(1)->Notes = "Base map, street exhaust";
  return map;
}

std::unique_ptr<TZRMap> MakeMultiModuleMap() {
  auto map = MakePrimaryMap();
  // Sets SfmMode on the primary's position 1, one of the fields ExpectSameDeviceMap compares.
  map->PrimaryMap()->Positions.Find(1)->SfmMode = 2;

  TZRDeviceMap& secondary = *map->SecondaryMap();
  secondary.MapVersion = 7;
  SetLayout(secondary, 2, 2, 6, {0, 1, 0, 0}, {1, 1, 0, 0});
  SetWideband(secondary, 2, 0x01, 0x02);  // replaced by the primary's on reading
  TZRAxis* pressure = AddAxis(secondary, 1, ZRAxisPressure, {20, 40.5, 60, 80, 101.32});
  TZRAxis* rpm = AddRpmAxis(secondary, 1, 800, 7200, 800);
  TZRTableData* fuel = AddTable(secondary, 1, ZRKindFuel, pressure, rpm);
  Fill(*fuel, [](int c, int r) { return c * 10 + r; });
  // The gear masks 0x07 and 0x38 are the low three and the next three gear bits: they do not
  // overlap and together make 0x3F.
  AddHeader(secondary, *fuel, 208, 0x07);
  AddHeader(secondary, *fuel, 209, 0x38);
  TZRTableData* offset = AddTable(secondary, 1, ZRKindOffsetVolts, pressure, rpm);
  // Values step by 0.125 per column around column 2 and fall by 0.01 per row; for example, c = 0,
  // r = 0 gives −0.25.
  Fill(*offset, [](int c, int r) { return (c - 2) * 0.125 - r * 0.01; });
  AddHeader(secondary, *offset, 236);
  secondary.Positions.Find(1)->Notes = "Secondary injectors from 60 kPa";

  TZRDeviceMap& tuner = *map->TunerMap();
  tuner.MapVersion = 3;
  // One channel on cylinder 0 and no gears; the tuner holds a single trim table over its own TPS
  // and RPM axes.
  SetLayout(tuner, 1, 1, 0, {0, 0, 0, 0}, {1, 0, 0, 0});
  TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {0, 50, 100});
  TZRAxis* tunerRpm = AddRpmAxis(tuner, 1, 2000, 8000, 2000);
  TZRTableData* trim = AddTable(tuner, 1, ZRKindTrim, tps, tunerRpm);
  Fill(*trim, [](int c, int r) { return c - r; });
  AddHeader(tuner, *trim, 126);
  return map;
}

}  // namespace mapfixtures
