/*
 * Turns a loaded .vqm file into a new TZRMap. Convert builds a TPS axis and an RPM axis on
 * position 1 of the primary device map, and derives the primary and ignition layouts from the
 * file's fuel and ignition table counts. It then copies each kind's tables, with one header per
 * channel, and moves ignition into the ignition device map when the primary layout has more than
 * three cylinders. Import copies that result and resamples each device map's TPS axis onto the
 * standard breakpoints, reading the old cell values from the unresampled map. Any failure drops
 * the partly built map and yields null.
 */
#include "map/build/zrmapimport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "map/build/vqmmap.h"

namespace {

// The number of channel slots in a layout, and the most tables imported per kind; larger counts
// are cut to it.
constexpr int kMaxChannels = 4;
constexpr int kGears = 6;
constexpr std::uint8_t kImportPosition = 1;
constexpr std::int32_t kTpsAxisKey = 1;
constexpr std::int32_t kRpmAxisKey = 2;
constexpr std::uint8_t kAllSixGears = 0x3F;

struct ImportAxes {
  TZRAxis* tps = nullptr;
  TZRAxis* rpm = nullptr;
};

// The device map's Axes list owns the axis, and the returned pointer is that list's item, which
// headers and tables then reference. Image byte 0 holds the breakpoint count and byte 1 the axis
// id, the same bytes the resampling step rewrites.
TZRAxis* AddAxis(TZRDeviceMap& deviceMap, std::int32_t key, std::uint8_t axisId, int count) {
  auto axis = std::make_unique<TZRAxis>();
  axis->Position = kImportPosition;
  axis->Address = key;
  axis->Image[0] = static_cast<std::uint8_t>(count);
  axis->Image[1] = axisId;
  return deviceMap.Axes.Items(deviceMap.Axes.Add(std::move(axis)));
}

// The file's numbers are 32-bit; the module's cells and breakpoints are
// narrower and would keep only the low bytes (a fuel 300 % becomes -76 %), so
// a file holding such a number is refused rather than imported wrapped.
bool FitsCell(std::uint8_t kind, std::int32_t value) {
  if (kind == ZRKindFuel) return value >= -100 && value <= 250;
  // Ignition, the other kind a file holds: a signed byte.
  return value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max();
}

// Both import axes store unsigned 16-bit values, scaled by their decimals.
bool FitsAxis(const TZRAxis& axis, std::int32_t value) {
  // Example: with one decimal, a breakpoint of 6553 is stored as 65530 and fits, while 6554
  // becomes 65540 and is refused; a negative breakpoint never fits.
  const double stored = value * std::pow(10.0, axis.Decimals());
  return stored >= 0 && stored <= std::numeric_limits<std::uint16_t>::max();
}

// Stops at the first breakpoint that does not fit and leaves the earlier ones set; the caller then
// drops the whole map.
bool SetBreakpoints(TZRAxis& axis, int count, auto breakpoint) {
  for (int i = 0; i < count; ++i) {
    if (!FitsAxis(axis, breakpoint(i))) return false;
    axis.SetValue(i, breakpoint(i));
  }
  return true;
}

// The file's TPS axis and the first table's RPM axis; false when either has
// no breakpoints, more than the module's axes can hold, or a breakpoint they
// cannot store.
bool AddImportAxes(TZRDeviceMap& deviceMap, const TVQMMap& file, ImportAxes& axes) {
  // RPM breakpoints come from the first table only; Convert has already refused a file without
  // tables.
  const TVQMTable* first = file.Tables.Items(0);
  const int rpmCount = first != nullptr ? first->RpmCount : 0;
  // A default axis marked as TPS is used only to ask how many breakpoints an axis can hold, and
  // that capacity is applied to both counts.
  TZRAxis probe;
  probe.Image[1] = ZRAxisTps;
  if (file.TpsCount < 1 || rpmCount < 1) return false;
  if (file.TpsCount > probe.Capacity() || rpmCount > probe.Capacity()) return false;
  axes.tps = AddAxis(deviceMap, kTpsAxisKey, ZRAxisTps, file.TpsCount);
  axes.rpm = AddAxis(deviceMap, kRpmAxisKey, ZRAxisRpm, rpmCount);
  // The axes are added before their breakpoints are checked, so on false they stay in the device
  // map, which Convert then discards.
  return SetBreakpoints(*axes.tps, file.TpsCount, [&](int i) { return file.TpsBreakpoint(i); }) &&
         SetBreakpoints(*axes.rpm, rpmCount, [&](int i) { return first->RpmBreakpoint(i); });
}

void CopyAxes(TZRDeviceMap& target, const ImportAxes& source, ImportAxes& copies) {
  // Each device map owns its axes, so the ignition map gets copies rather than pointers into the
  // primary map.
  copies.tps = target.Axes.Items(target.Axes.Add(std::make_unique<TZRAxis>(*source.tps)));
  copies.rpm = target.Axes.Items(target.Axes.Add(std::make_unique<TZRAxis>(*source.rpm)));
}

void SetPrimaryLayout(TZRLayout& layout, int fuel, int ignition) {
  layout.Bytes = {};
  // Byte 0 is the channel total cut to four: 2 fuel and 2 ignition give 4, and 3 and 2 also give
  // 4.
  layout.Bytes[0] = static_cast<std::uint8_t>(fuel + ignition < 5 ? fuel + ignition : kMaxChannels);
  layout.Bytes[1] = static_cast<std::uint8_t>(fuel);
  layout.Bytes[2] = kGears;
  // Fuel channels come first. With 1 fuel and 2 ignition, bytes 3 to 5 become 0, 0, 1 (the index
  // within each kind) and bytes 7 to 9 become 1, 2, 2.
  for (int channel = 0; channel < std::min(fuel + ignition, kMaxChannels); ++channel) {
    const bool isFuel = channel < fuel;
    layout.Bytes[3 + channel] = static_cast<std::uint8_t>(isFuel ? channel : channel - fuel);
    layout.Bytes[7 + channel] = isFuel ? 1 : 2;
  }
}

void SetIgnitionLayout(TZRLayout& layout, int ignition) {
  layout.Bytes = {};
  layout.Bytes[0] = static_cast<std::uint8_t>(ignition);
  layout.Bytes[1] = static_cast<std::uint8_t>(ignition);
  layout.Bytes[2] = kGears;
  for (int channel = 0; channel < std::min(ignition, kMaxChannels); ++channel) {
    layout.Bytes[3 + channel] = static_cast<std::uint8_t>(channel);
    layout.Bytes[7 + channel] = 2;
  }
}

// The headers and tables of one kind of the file in the device map; false
// when a value does not fit the kind's cells.
bool AddTablesOfKind(TZRDeviceMap& deviceMap, const ImportAxes& axes, const TVQMMap& file,
                     std::uint8_t kindKey, std::uint8_t kind, int channelCodeBase) {
  const int count = std::min<int>(file.KindCounts[kindKey], kMaxChannels);
  TZRPosition* position = deviceMap.Positions.FindOrAdd(kImportPosition);
  for (int i = 0; i < count; ++i) {
    // In per-cylinder mode, channel i takes the file's i-th table of the kind. Otherwise every
    // channel takes table 0; because the address below then repeats, they all find one shared
    // table and only add headers to it.
    const int ordinal = file.TableMode == TVQMMap::TableModePerCylinder ? i : 0;
    const TVQMTable* source = file.Tables.FindByKind(kindKey, ordinal);
    // A missing source table leaves its channel without a header.
    if (source == nullptr) continue;

    auto header = std::make_unique<TZRHeader>();
    // The channel code counts up from the base, so fuel channels get at most 208 to 211 and
    // ignition channels 212 to 215.
    header->Record = {static_cast<std::uint8_t>(0xC0 | kImportPosition), kind, kAllSixGears,
                      static_cast<std::uint8_t>(channelCodeBase + i)};
    header->Position = kImportPosition;
    header->ColumnAxis = axes.tps;
    header->RowAxis = axes.rpm;

    // For ordinal 2 and kind key k the address is 8k + 2; ordinals stay below four, so the
    // addresses of the two kinds never meet.
    const std::int32_t key = ordinal + 8 * kindKey;
    TZRTableData* table = position->Tables.FindByAddress(key, kImportPosition);
    if (table == nullptr) {
      auto made = std::make_unique<TZRTableData>();
      made->ModuleId = ZRModulePrimary;
      made->SetKind(kind);
      made->SetColumnAxis(axes.tps);
      made->SetRowAxis(axes.rpm);
      made->Address = key;
      made->Position = kImportPosition;
      made->SetLayout(&deviceMap.Layout);
      const int rows = axes.rpm->Count();
      for (int column = 0; column < made->ColumnCount(); ++column) {
        for (int row = 0; row < rows; ++row) {
          // The file lists a table column after column: with 12 rows, column 2 row 3 is value 27.
          const std::int32_t value = source->Value(row + column * rows);
          // The half-filled table is freed on return; headers added earlier stay in the map, which
          // Convert discards.
          if (!FitsCell(kind, value)) return false;
          made->SetValue(column, row, value);
        }
      }
      table = position->Tables.Items(position->Tables.Add(std::move(made)));
    }
    // Flags are applied before the header takes the table pointer and moves into the Headers list.
    deviceMap.ApplyHeaderFlags(*table, *header);
    header->Table = table;
    deviceMap.Headers.Add(std::move(header));
  }
  return true;
}

}  // namespace

std::unique_ptr<TZRMap> TZRMapImport::Import(const std::string& path) {
  TVQMMap file;
  // Load returns non-zero on failure.
  if (file.Load(path) != 0) return nullptr;
  std::unique_ptr<TZRMap> converted = Convert(file, path);
  if (!converted) return nullptr;
  return ResampleOntoStandardTps(*converted);
}

std::unique_ptr<TZRMap> TZRMapImport::Convert(const TVQMMap& file, const std::string& path) {
  // A file without tables has nothing to import (and no RPM axis).
  if (file.Tables.Count() == 0) return nullptr;
  auto map = std::make_unique<TZRMap>();
  map->Source = ZRSourceFile;
  map->SetFileName(path);
  TZRDeviceMap& primary = *map->PrimaryMap();
  primary.MapVersion = static_cast<std::int32_t>(file.MapVersion);
  primary.Positions.FindOrAdd(kImportPosition)->Notes = file.Notes;

  ImportAxes primaryAxes;
  if (!AddImportAxes(primary, file, primaryAxes)) return nullptr;
  const int fuel = file.KindCounts[TVQMTable::KindFuel];
  const int ignition = file.KindCounts[TVQMTable::KindIgnition];
  SetPrimaryLayout(primary.Layout, fuel, ignition);
  TZRDeviceMap& ignitionMap = *map->IgnitionMap();
  SetIgnitionLayout(ignitionMap.Layout, ignition);

  if (!AddTablesOfKind(primary, primaryAxes, file, TVQMTable::KindFuel, ZRKindFuel, 208)) return nullptr;
  // Ignition tables share the primary device map and its axes unless the layout's cylinder count
  // sends them to the ignition map.
  TZRDeviceMap* ignitionTarget = &primary;
  ImportAxes ignitionAxes = primaryAxes;
  if (primary.Layout.Cylinders() > 3) {
    ignitionMap.Positions.FindOrAdd(kImportPosition);
    CopyAxes(ignitionMap, primaryAxes, ignitionAxes);
    ignitionTarget = &ignitionMap;
  }
  if (!AddTablesOfKind(*ignitionTarget, ignitionAxes, file, TVQMTable::KindIgnition, ZRKindIgnition, 212)) {
    return nullptr;
  }
  return map;
}

std::unique_ptr<TZRMap> TZRMapImport::ResampleOntoStandardTps(TZRMap& converted) {
  // Only the copy is resampled; `converted` stays untouched as the source of the old cell values.
  auto result = std::make_unique<TZRMap>(converted);
  for (int d = 0; d < result->DeviceMaps.Count(); ++d) {
    TZRDeviceMap& deviceMap = *result->DeviceMaps.Items(d);
    TZRAxis* tps = deviceMap.Axes.Find(TZRAxisList::MatchAxisId, 0, ZRAxisTps, 0);
    TZRDeviceMap* original = converted.GetDeviceMap(deviceMap.ModuleId);
    if (tps == nullptr || original == nullptr) continue;
    // The value bytes are cleared first, so no breakpoint of a longer file axis survives past the
    // ten new ones.
    std::fill(tps->Image.begin() + TZRAxis::ValuesOffset, tps->Image.end(), std::uint8_t{0});
    tps->Image[0] = StandardTpsCount;
    for (int i = 0; i < StandardTpsCount; ++i) tps->SetValue(i, StandardTps[i]);
    for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
      TZRPosition& position = *deviceMap.Positions.Items(p);
      for (int t = 0; t < position.Tables.Count(); ++t) {
        TZRTableData& table = *position.Tables.Items(t);
        // Tables on this axis are given it again, since its count and breakpoints changed in
        // place.
        if (table.ColumnAxis() == tps) table.SetColumnAxis(tps);
        if (table.RowAxis() == tps) table.SetRowAxis(tps);
      }
      // Called once per position, and reads the old values from the same module's device map in
      // `converted`.
      builder_.ResampleColumns(deviceMap, *original, ZRAxisTps, position.Number);
    }
  }
  return result;
}
