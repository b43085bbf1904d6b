/*
 * Builds a two-module map from a loaded file, then moves it onto the standard TPS breakpoints.
 * Convert makes the primary and ignition device maps and gives the primary a TPS axis from the
 * file and an RPM axis from its first table. It writes both layouts from the file's fuel and
 * ignition counts and adds one header per channel, each pointing at a table found or made by
 * address. Ignition tables go to the ignition map, with their own copies of the axes, when the
 * primary layout's Cylinders() exceeds 3; otherwise they go beside the fuel tables. Import then
 * resamples a copy of the result and returns that copy.
 */
#include "map/zrmapimport.h"

#include <algorithm>

#include "map/vqmmap.h"

namespace {

// At most this many channels per layout and per kind of table; higher counts are cut to it.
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

// Appends an axis to the device map's list, with its breakpoint count in Image[0] and its id in
// Image[1]; the returned pointer is the axis the list now holds, and the caller still sets its
// values.
TZRAxis* AddAxis(TZRDeviceMap& deviceMap, std::int32_t key, std::uint8_t axisId, int count) {
  auto axis = std::make_unique<TZRAxis>();
  axis->Position = kImportPosition;
  axis->Address = key;
  axis->Image[0] = static_cast<std::uint8_t>(count);
  axis->Image[1] = axisId;
  return deviceMap.Axes.Items(deviceMap.Axes.Add(std::move(axis)));
}

// The file's TPS axis and the first table's RPM axis; false when either has
// no breakpoints or more than the module's axes can hold.
bool AddImportAxes(TZRDeviceMap& deviceMap, const TVQMMap& file, ImportAxes& axes) {
  // Items(0) may be null; its RPM count then reads as 0 and the import fails below. A single
  // capacity, asked of a probe axis with the TPS id, bounds both counts.
  const TVQMTable* first = file.Tables.Items(0);
  const int rpmCount = first != nullptr ? first->RpmCount : 0;
  TZRAxis probe;
  probe.Image[1] = ZRAxisTps;
  if (file.TpsCount < 1 || rpmCount < 1) return false;
  if (file.TpsCount > probe.Capacity() || rpmCount > probe.Capacity()) return false;
  axes.tps = AddAxis(deviceMap, kTpsAxisKey, ZRAxisTps, file.TpsCount);
  for (int i = 0; i < file.TpsCount; ++i) axes.tps->SetValue(i, file.TpsBreakpoint(i));
  axes.rpm = AddAxis(deviceMap, kRpmAxisKey, ZRAxisRpm, rpmCount);
  for (int i = 0; i < rpmCount; ++i) axes.rpm->SetValue(i, first->RpmBreakpoint(i));
  return true;
}

// The ignition map gets its own axes, copied after the primary's values are set, so its tables
// point at axes it owns.
void CopyAxes(TZRDeviceMap& target, const ImportAxes& source, ImportAxes& copies) {
  copies.tps = target.Axes.Items(target.Axes.Add(std::make_unique<TZRAxis>(*source.tps)));
  copies.rpm = target.Axes.Items(target.Axes.Add(std::make_unique<TZRAxis>(*source.rpm)));
}

void SetPrimaryLayout(TZRLayout& layout, int fuel, int ignition) {
  layout.Bytes = {};
  // Fuel plus ignition, cut to kMaxChannels once it reaches 5: fuel 3 and ignition 3 give 4.
  layout.Bytes[0] = static_cast<std::uint8_t>(fuel + ignition < 5 ? fuel + ignition : kMaxChannels);
  layout.Bytes[1] = static_cast<std::uint8_t>(fuel);
  layout.Bytes[2] = kGears;
  // Fuel channels come first. Example: fuel 2, ignition 2 gives indexes 0,1,0,1 in Bytes[3..6] and
  // kinds 1,1,2,2 in Bytes[7..10]; fuel 4, ignition 4 leaves only fuel channels.
  for (int channel = 0; channel < std::min(fuel + ignition, kMaxChannels); ++channel) {
    const bool isFuel = channel < fuel;
    layout.Bytes[3 + channel] = static_cast<std::uint8_t>(isFuel ? channel : channel - fuel);
    layout.Bytes[7 + channel] = isFuel ? 1 : 2;
  }
}

void SetIgnitionLayout(TZRLayout& layout, int ignition) {
  layout.Bytes = {};
  // Every channel is ignition, kind 2 in Bytes[7..]; the loop fills at most kMaxChannels of them.
  layout.Bytes[0] = static_cast<std::uint8_t>(ignition);
  layout.Bytes[1] = static_cast<std::uint8_t>(ignition);
  layout.Bytes[2] = kGears;
  for (int channel = 0; channel < std::min(ignition, kMaxChannels); ++channel) {
    layout.Bytes[3 + channel] = static_cast<std::uint8_t>(channel);
    layout.Bytes[7 + channel] = 2;
  }
}

// The headers and tables of one kind of the file in the device map.
void AddTablesOfKind(TZRDeviceMap& deviceMap, const ImportAxes& axes, const TVQMMap& file,
                     std::uint8_t kindKey, std::uint8_t kind, int channelCodeBase) {
  // A kind the file lacks adds nothing; more than four channels are cut to four.
  const int count = std::min<int>(file.KindCounts[kindKey], kMaxChannels);
  TZRPosition* position = deviceMap.Positions.FindOrAdd(kImportPosition);
  for (int i = 0; i < count; ++i) {
    // Outside per-cylinder mode every channel takes the kind's first table, so the key below is
    // the same for each channel: the first channel makes the table and the others find it by
    // address, each with its own header and channel code.
    const int ordinal = file.TableMode == TVQMMap::TableModePerCylinder ? i : 0;
    const TVQMTable* source = file.Tables.FindByKind(kindKey, ordinal);
    // A channel whose table is missing gets no header.
    if (source == nullptr) continue;

    auto header = std::make_unique<TZRHeader>();
    // The last byte numbers the channel from channelCodeBase, e.g. 208 and 209 for two fuel
    // channels.
    header->Record = {static_cast<std::uint8_t>(0xC0 | kImportPosition), kind, kAllSixGears,
                      static_cast<std::uint8_t>(channelCodeBase + i)};
    header->Position = kImportPosition;
    header->ColumnAxis = axes.tps;
    header->RowAxis = axes.rpm;

    // Ordinals stay below 4, so keys of different kinds never meet: kindKey 1, ordinal 2 gives 10.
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
        // The file keeps each TPS column's RPM rows together: with 3 rows, column 1 row 2 is file
        // value 5.
        for (int row = 0; row < rows; ++row) made->SetValue(column, row, source->Value(row + column * rows));
      }
      table = position->Tables.Items(position->Tables.Add(std::move(made)));
    }
    deviceMap.ApplyHeaderFlags(*table, *header);
    // The header only points at the table; the position's list owns it.
    header->Table = table;
    deviceMap.Headers.Add(std::move(header));
  }
}

}  // namespace

std::unique_ptr<TZRMap> TZRMapImport::Import(const std::string& path) {
  TVQMMap file;
  // Any non-zero load status, or a file that Convert rejects, gives null.
  if (file.Load(path) != 0) return nullptr;
  std::unique_ptr<TZRMap> converted = Convert(file, path);
  if (!converted) return nullptr;
  // The caller gets the resampled copy; the converted map is dropped on return.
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
  // Null when the TPS count or the first table's RPM count is zero or over the axis capacity.
  if (!AddImportAxes(primary, file, primaryAxes)) return nullptr;
  const int fuel = file.KindCounts[TVQMTable::KindFuel];
  const int ignition = file.KindCounts[TVQMTable::KindIgnition];
  SetPrimaryLayout(primary.Layout, fuel, ignition);
  TZRDeviceMap& ignitionMap = *map->IgnitionMap();
  SetIgnitionLayout(ignitionMap.Layout, ignition);

  AddTablesOfKind(primary, primaryAxes, file, TVQMTable::KindFuel, ZRKindFuel, 208);
  // The ignition tables go to the ignition map only when the primary layout reports more than
  // three cylinders; that map's position is made first.
  if (primary.Layout.Cylinders() > 3) {
    ignitionMap.Positions.FindOrAdd(kImportPosition);
    ImportAxes ignitionAxes;
    CopyAxes(ignitionMap, primaryAxes, ignitionAxes);
    AddTablesOfKind(ignitionMap, ignitionAxes, file, TVQMTable::KindIgnition, ZRKindIgnition, 212);
  } else {
    AddTablesOfKind(primary, primaryAxes, file, TVQMTable::KindIgnition, ZRKindIgnition, 212);
  }
  return map;
}

std::unique_ptr<TZRMap> TZRMapImport::ResampleOntoStandardTps(TZRMap& converted) {
  // Works on a copy, so the converted map keeps the file's TPS columns for the resampler.
  auto result = std::make_unique<TZRMap>(converted);
  for (int d = 0; d < result->DeviceMaps.Count(); ++d) {
    TZRDeviceMap& deviceMap = *result->DeviceMaps.Items(d);
    // Only the first axis with the TPS id in each device map is rewritten; a device map without
    // one, or without a counterpart in the converted map, stays as copied.
    TZRAxis* tps = deviceMap.Axes.Find(TZRAxisList::MatchAxisId, 0, ZRAxisTps, 0);
    TZRDeviceMap* original = converted.GetDeviceMap(deviceMap.ModuleId);
    if (tps == nullptr || original == nullptr) continue;
    // Cleared first, so that no breakpoint beyond StandardTpsCount is left over from the file.
    std::fill(tps->Image.begin() + TZRAxis::ValuesOffset, tps->Image.end(), std::uint8_t{0});
    tps->Image[0] = StandardTpsCount;
    for (int i = 0; i < StandardTpsCount; ++i) tps->SetValue(i, StandardTps[i]);
    for (int p = 0; p < deviceMap.Positions.Count(); ++p) {
      TZRPosition& position = *deviceMap.Positions.Items(p);
      for (int t = 0; t < position.Tables.Count(); ++t) {
        TZRTableData& table = *position.Tables.Items(t);
        // Tables bound to the rewritten axis are bound to it again after its values changed.
        if (table.ColumnAxis() == tps) table.SetColumnAxis(tps);
        if (table.RowAxis() == tps) table.SetRowAxis(tps);
      }
      // Called once per position, with the converted map's device map for the same module as the
      // source.
      builder_.ResampleColumns(deviceMap, *original, ZRAxisTps, position.Number);
    }
  }
  return result;
}
