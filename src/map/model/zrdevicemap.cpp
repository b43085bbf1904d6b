/*
 * Holds one module's map as owned lists of axes, headers and positions, with the tables held in
 * the positions, and keeps their cross-pointers consistent when copying. Axes are copied first, so
 * each copied header can find its axes again by position, address and axis id, and its table by
 * address in a position created on demand. Assign, Clear and the value and notes copies take the
 * map's lock, while the position copies and lookups do not. Further members total memory use,
 * respace the RPM axis and set a table's cylinder and gear flags from its header.
 */
#include "map/model/zrdevicemap.h"

#include <cmath>

namespace {

// Channel codes by which headers name output channels and sensors.
constexpr int kFuelChannelCode = 208;      // 208 to 211: output channel 0 to 3
constexpr int kIgnitionChannelCode = 212;  // 212 to 215
constexpr int kOxygenSensorCode = 236;     // 236, 237: oxygen sensor 0, 1

// First channel code of a wideband kind's pair (sensor module 0); the
// second (sensor module 1) follows it. 0 for other kinds.
int WidebandCode(std::uint8_t kind) {
  switch (kind) {
    case ZRKindIntegrator:
      return 122;
    case ZRKindTargetAfr:
      return 124;
    case ZRKindTrim:
      return 126;
    default:
      return 0;
  }
}

// All three axis fields are compared, so a copied header finds the axis that stands exactly where
// its original's axis stood.
constexpr unsigned kMatchAll = TZRAxisList::MatchPosition | TZRAxisList::MatchAddress | TZRAxisList::MatchAxisId;

}  // namespace

// Axes go before headers because CopyHeadersFrom rewires each header by looking up this map's
// axes.
TZRDeviceMap::TZRDeviceMap(const TZRDeviceMap& source)
    : ModuleId(source.ModuleId), MapVersion(source.MapVersion), Layout(source.Layout), Wideband(source.Wideband) {
  CopyAxesFrom(source);
  CopyHeadersFrom(source);
}

void TZRDeviceMap::Assign(const TZRDeviceMap& source, std::uint8_t moduleId) {
  // ModuleId comes from the argument, not from the source, so a map can be assigned to a different
  // module.
  std::lock_guard guard(lock_);
  Positions.Clear();
  Headers.Clear();
  Axes.Clear();
  Layout = source.Layout;
  Wideband = source.Wideband;
  ModuleId = moduleId;
  MapVersion = source.MapVersion;
  CopyAxesFrom(source);
  CopyHeadersFrom(source);
}

void TZRDeviceMap::Clear() {
  std::lock_guard guard(lock_);
  // Headers and tables refer to axes: drop the referring objects first.
  Positions.Clear();
  Headers.Clear();
  Axes.Clear();
  Wideband = {};
  Layout = {};
}

void TZRDeviceMap::CopyAxesFrom(const TZRDeviceMap& source) {
  for (int i = 0; i < source.Axes.Count(); ++i) Axes.Add(std::make_unique<TZRAxis>(*source.Axes.Items(i)));
}

TZRPosition* TZRDeviceMap::PositionForCopy(const TZRDeviceMap& source, std::int32_t sourceNumber,
                                           std::int32_t number) {
  // Reuses a position that already has this number, so headers sharing a position fill one
  // position. Otherwise it copies the source position, renumbers it and adds it, or gives null
  // when the source has no such position.
  if (TZRPosition* own = Positions.Find(number)) return own;
  const TZRPosition* original = source.Positions.Find(sourceNumber);
  if (original == nullptr) return nullptr;
  auto copy = std::make_unique<TZRPosition>(*original);
  copy->Number = number;
  return Positions.Items(Positions.Add(std::move(copy)));
}

void TZRDeviceMap::CopyHeadersFrom(const TZRDeviceMap& source) {
  for (int i = 0; i < source.Headers.Count(); ++i) {
    const TZRHeader& original = *source.Headers.Items(i);
    auto header = std::make_unique<TZRHeader>(original);
    // Each axis the original names is replaced by this map's axis at the same position, address
    // and id, or by null when this map has none.
    if (const TZRAxis* a = original.ColumnAxis) header->ColumnAxis = Axes.Find(kMatchAll, a->Position, a->AxisId(), a->Address);
    if (const TZRAxis* a = original.RowAxis) header->RowAxis = Axes.Find(kMatchAll, a->Position, a->AxisId(), a->Address);
    if (const TZRTableData* table = original.Table) {
      if (TZRPosition* position = PositionForCopy(source, table->Position, table->Position)) {
        // A table named by several headers is copied once; later headers find it by its address in
        // the position.
        header->Table = position->Tables.FindByAddress(table->Address, table->Position);
        if (header->Table == nullptr) {
          auto copy = std::make_unique<TZRTableData>(*table, &Layout, header->ColumnAxis, header->RowAxis);
          header->Table = position->Tables.Items(position->Tables.Add(std::move(copy)));
        }
        // Flags are only ever set, so a shared table gathers the cylinder and gear flags of every
        // header that names it.
        ApplyHeaderFlags(*header->Table, *header);
      }
    }
    Headers.Add(std::move(header));
  }
}

// Copies the axes of position from to position to and skips any address already present there, so
// a repeated call adds nothing. Returns 0 in every case.
int TZRDeviceMap::CopyPositionAxes(const TZRDeviceMap& source, std::int32_t from, std::int32_t to) {
  for (int i = 0; i < source.Axes.Count(); ++i) {
    const TZRAxis& original = *source.Axes.Items(i);
    if (original.Position != from) continue;
    if (Axes.Find(TZRAxisList::MatchPosition | TZRAxisList::MatchAddress, to, 0, original.Address)) continue;
    auto copy = std::make_unique<TZRAxis>(original);
    copy->Position = to;
    Axes.Add(std::move(copy));
  }
  return 0;
}

// Must follow CopyPositionAxes, since each header looks up its axes at the new position. Tables
// are found by address at position to, or copied there.
int TZRDeviceMap::CopyPositionHeaders(const TZRDeviceMap& source, std::int32_t from, std::int32_t to) {
  for (int i = 0; i < source.Headers.Count(); ++i) {
    const TZRHeader& original = *source.Headers.Items(i);
    if (original.Position != from) continue;
    auto header = std::make_unique<TZRHeader>(original);
    header->Position = to;
    header->SetPositionBits(static_cast<std::uint8_t>(to));
    if (const TZRAxis* a = original.ColumnAxis) header->ColumnAxis = Axes.Find(kMatchAll, to, a->AxisId(), a->Address);
    if (const TZRAxis* a = original.RowAxis) header->RowAxis = Axes.Find(kMatchAll, to, a->AxisId(), a->Address);
    if (const TZRTableData* table = original.Table) {
      if (TZRPosition* position = PositionForCopy(source, from, to)) {
        header->Table = position->Tables.FindByAddress(table->Address, to);
        if (header->Table == nullptr) {
          auto copy = std::make_unique<TZRTableData>(*table, &Layout, header->ColumnAxis, header->RowAxis);
          copy->Position = to;
          header->Table = position->Tables.Items(position->Tables.Add(std::move(copy)));
        }
        ApplyHeaderFlags(*header->Table, *header);
      }
    }
    Headers.Add(std::move(header));
  }
  return 0;
}

// Copies nothing unless both positions exist, so it belongs after the copies that create position
// to.
int TZRDeviceMap::CopyPositionNotes(const TZRDeviceMap& source, std::int32_t from, std::int32_t to) {
  const TZRPosition* original = source.Positions.Find(from);
  TZRPosition* own = Positions.Find(to);
  if (original && own) own->Notes = original->Notes;
  return 0;
}

int TZRDeviceMap::CopyValuesFrom(const TZRDeviceMap& source) {
  std::lock_guard guard(lock_);
  // Positions pair by number and tables by id; unmatched ones keep their values. Cells pass
  // through this table's SetValue, so the values take this table's quantisation.
  for (int p = 0; p < Positions.Count(); ++p) {
    TZRPosition& position = *Positions.Items(p);
    const TZRPosition* other = source.Positions.Find(position.Number);
    if (other == nullptr) continue;
    for (int t = 0; t < position.Tables.Count(); ++t) {
      TZRTableData& table = *position.Tables.Items(t);
      const TZRTableData* match = other->Tables.FindSame(table.GetId(), true);
      if (match == nullptr) continue;
      for (int c = 0; c < table.ColumnCount(); ++c) {
        for (int r = 0; r < table.RowCount(); ++r) table.SetValue(c, r, match->GetValue(c, r));
      }
    }
  }
  return 0;
}

int TZRDeviceMap::CopyNotesFrom(const TZRDeviceMap& source) {
  std::lock_guard guard(lock_);
  for (int p = 0; p < Positions.Count(); ++p) {
    TZRPosition& position = *Positions.Items(p);
    if (const TZRPosition* other = source.Positions.Find(position.Number)) position.Notes = other->Notes;
  }
  return 0;
}

// Numbers headers, then axes, then every position's tables in one run from 0. With 3 headers and 2
// axes, the axes get 3 and 4 and the first table gets 5.
void TZRDeviceMap::RenumberAddresses() {
  std::int32_t next = 0;
  for (int i = 0; i < Headers.Count(); ++i) Headers.Items(i)->Address = next++;
  for (int i = 0; i < Axes.Count(); ++i) Axes.Items(i)->Address = next++;
  for (int p = 0; p < Positions.Count(); ++p) {
    const TZRTableDataList& tables = Positions.Items(p)->Tables;
    for (int t = 0; t < tables.Count(); ++t) tables.Items(t)->Address = next++;
  }
}

int TZRDeviceMap::TableCount() const {
  int count = 0;
  for (int p = 0; p < Positions.Count(); ++p) count += Positions.Items(p)->Tables.Count();
  return count;
}

std::int64_t TZRDeviceMap::TableBytes() const {
  std::int64_t total = 0;
  for (int p = 0; p < Positions.Count(); ++p) {
    const TZRTableDataList& tables = Positions.Items(p)->Tables;
    for (int t = 0; t < tables.Count(); ++t) total += tables.Items(t)->Size();
  }
  return total;
}

double TZRDeviceMap::TableMemoryPercent() const {
  return static_cast<double>(TableBytes()) / ZRTableMemoryBytes * 100.0;
}

double TZRDeviceMap::HeaderMemoryPercent() const {
  // Counts 16 bytes per header and, per axis, 4 bytes plus its breakpoint bytes: 2 headers and one
  // axis with 40 data bytes make 32 + 44 = 76 bytes.
  std::int64_t total = 16 * static_cast<std::int64_t>(Headers.Count());
  for (int i = 0; i < Axes.Count(); ++i) total += 4 + Axes.Items(i)->DataBytes();
  return static_cast<double>(total) / ZRHeaderMemoryBytes * 100.0;
}

std::string TZRDeviceMap::ModuleName() const {
  switch (ModuleId) {
    case 1:
      return "Primary Module";
    case 2:
      return "Secondary Module";
    case 3:
      return "Ignition Module";
    default:
      return "";
  }
}

// The step is the distance between the first two breakpoints, truncated to int. It is 0 when the
// position has no RPM axis or the axis has fewer than two breakpoints.
int TZRDeviceMap::RpmStep(std::int32_t position) const {
  const TZRAxis* axis = Axes.Find(TZRAxisList::MatchPosition | TZRAxisList::MatchAxisId, position, ZRAxisRpm, 0);
  if (axis == nullptr || axis->Count() < 2) return 0;
  return static_cast<int>(axis->GetValue(1) - axis->GetValue(0));
}

void TZRDeviceMap::SetRpmStep(std::int32_t position, int step) {
  if (step < 1 || step == RpmStep(position)) return;
  TZRAxis* axis = Axes.Find(TZRAxisList::MatchPosition | TZRAxisList::MatchAxisId, position, ZRAxisRpm, 0);
  if (axis == nullptr || axis->Count() == 0) return;
  const auto first = static_cast<std::int64_t>(axis->GetValue(0));
  const auto last = static_cast<std::int64_t>(axis->GetValue(axis->Count() - 1));
  // The first breakpoint stays and the count follows from the span. First 500, last 7000 and step
  // 250 give n = 26, so 27 breakpoints from 500 to 7000. A step that does not divide the span ends
  // the axis below the old last breakpoint. An n+1 beyond Capacity leaves the axis untouched.
  const std::int64_t n = (last - first) / step;
  if (n < 0 || n >= axis->Capacity()) return;
  // The count is set before the writes because SetValue ignores indexes at or beyond Count.
  axis->Image[0] = static_cast<std::uint8_t>(n + 1);
  for (int k = 0; k <= n; ++k) axis->SetValue(k, static_cast<double>(first + k * step));
  // Every table whose column or row axis is this axis has it set again after its breakpoints
  // change.
  for (int p = 0; p < Positions.Count(); ++p) {
    const TZRTableDataList& tables = Positions.Items(p)->Tables;
    for (int t = 0; t < tables.Count(); ++t) {
      TZRTableData& table = *tables.Items(t);
      if (table.ColumnAxis() == axis) table.SetColumnAxis(axis);
      if (table.RowAxis() == axis) table.SetRowAxis(axis);
    }
  }
}

void TZRDeviceMap::SetCylinderFlagsFromMask(TZRTableData& table, std::uint8_t channelMask) const {
  for (int channel = 0; channel < 4; ++channel) {
    if (!(channelMask & (1u << channel))) continue;
    const int cylinder = Layout.AssociatedCylinder(channel);
    if (cylinder < 4) table.SetCylinderFlag(cylinder, 1);
  }
}

void TZRDeviceMap::ApplyHeaderFlags(TZRTableData& table, const TZRHeader& header) const {
  const int code = header.ChannelCode();
  // Gives the layout's cylinder for a code within the four codes from firstCode, and 0 otherwise.
  // So a fuel or ignition header with a code outside its range marks cylinder 0 if the layout has
  // one.
  const auto channelCylinder = [&](int firstCode) {
    return code >= firstCode && code < firstCode + 4 ? Layout.AssociatedCylinder(code - firstCode) : 0;
  };
  const auto markCylinder = [&](int cylinder) {
    if (cylinder < Layout.Cylinders() && cylinder < 4) table.SetCylinderFlag(cylinder, 1);
  };
  switch (header.Kind()) {
    case ZRKindFuel:
      markCylinder(channelCylinder(kFuelChannelCode));
      break;
    case ZRKindIgnition:
      markCylinder(channelCylinder(kIgnitionChannelCode));
      break;
    case ZRKindTargetAfr:
    case ZRKindIntegrator:
    case ZRKindTrim: {
      const int first = WidebandCode(header.Kind());
      // Code first means sensor module 0 and first + 1 means sensor module 1. Any other code
      // passes mask 0 and sets no flags.
      const int sensor = code == first ? 0 : code == first + 1 ? 1 : -1;
      SetCylinderFlagsFromMask(table, sensor < 0 ? 0 : Wideband.CylinderMask(sensor));
      break;
    }
    case ZRKindOffsetVolts:
      if (code == kOxygenSensorCode) table.SetCylinderFlag(0, 1);
      if (code == kOxygenSensorCode + 1) table.SetCylinderFlag(1, 1);
      break;
    default:
      break;
  }
  // Gear bits beyond the layout's gear count, or beyond 8, are ignored.
  for (int gear = 0; gear < Layout.Gears() && gear < 8; ++gear) {
    if (header.GearMask() & (1u << gear)) table.SetGearFlag(gear, 1);
  }
}

TZRAxis* TZRDeviceMap::FindAxisByAddress(std::int32_t address, std::int32_t position) const {
  return Axes.Find(TZRAxisList::MatchPosition | TZRAxisList::MatchAddress, position, 0, address);
}

TZRTableData* TZRDeviceMap::FindTableByAddress(std::int32_t address, std::int32_t position) const {
  const TZRPosition* found = Positions.Find(position);
  return found ? found->Tables.FindByAddress(address, position) : nullptr;
}

std::uint8_t TZRDeviceMap::PositionMode(std::int32_t position, std::uint8_t kind, std::int32_t rowAxisId,
                                        std::int32_t columnAxisId) const {
  const TZRPosition* found = Positions.Find(position);
  // This method takes the row axis id before the column axis id, while TZRPosition's Mode and
  // HasTable take column before row.
  return found ? found->Mode(kind, columnAxisId, rowAxisId) : 0;
}

bool TZRDeviceMap::HasTable(std::int32_t position, std::uint8_t kind, std::int32_t rowAxisId,
                            std::int32_t columnAxisId) const {
  const TZRPosition* found = Positions.Find(position);
  return found && found->HasTable(kind, columnAxisId, rowAxisId);
}

TZRDeviceMap* TZRDeviceMapList::FindByModule(std::uint8_t moduleId) const {
  return FindFirst([&](const TZRDeviceMap& m) { return m.ModuleId == moduleId; });
}
