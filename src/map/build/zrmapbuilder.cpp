/*
 * Carries out the builder's operations on device maps. CreateTables walks gear passes, then
 * cylinders and their output channels (or wideband sensors), making one header per channel and
 * either creating a table or sharing the current one, depending on the mode. Deletions walk each
 * list from its end, so that removing an entry never skips the one after it. Values move between
 * tables only through CopyValueBytes. Resampling finds the bracketing pair of old breakpoints with
 * FindBreakpoint for each new breakpoint and blends the two source cells with Interpolate.
 */
#include "map/build/zrmapbuilder.h"

#include <algorithm>
#include <memory>
#include <set>

#include "map/build/demoteselection.h"
#include "map/model/zrmapmode.h"

namespace {

// Axis lookups match on both the position and the axis id.
constexpr unsigned kPlaceAndId = TZRAxisList::MatchPosition | TZRAxisList::MatchAxisId;
// ORed into the top two bits of the first header byte, above the six position bits that MakeHeader
// keeps.
constexpr std::uint8_t kBuilderHeaderFlags = 0xC0;
// The channel loops below visit channels 0 to 3 only.
constexpr int kOutputChannels = 4;
// The wideband record describes two sensor modules; the channel codes of
// the auto-tune kinds name sensor 0 and 1 only (a third would alias the
// next kind's codes).
constexpr int kWidebandSensorSlots = 2;

// The position's axis with that id; null when missing or the id cannot be
// an axis id.
TZRAxis* PositionAxis(const TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t axisId) {
  // Find takes the id as a byte, so an id such as 0x101 is refused here instead of being truncated
  // to axis 1.
  if (axisId < 0 || axisId > 0xFF) return nullptr;
  return deviceMap.Axes.Find(kPlaceAndId, position, static_cast<std::uint8_t>(axisId), 0);
}

bool IsAutoTuneKind(std::uint8_t kind) {
  return kind == ZRKindTargetAfr || kind == ZRKindIntegrator || kind == ZRKindTrim;
}

// For example, with 5 gears the shared modes get (1 << 5) - 1 = 0x1F, every gear, and the per-gear
// modes get 0x04 on pass 2. The shift is capped at 8, so a mask never needs more than one byte.
std::uint8_t GearMask(const TZRLayout& layout, std::uint8_t mode, int gearPass) {
  switch (mode) {
    case ZRModeBasic:
    case ZRModeCylinder:
      return static_cast<std::uint8_t>((1u << std::min<int>(layout.Gears(), 8)) - 1u);
    case ZRModeGear:
    case ZRModeCylinderAndGear:
      return static_cast<std::uint8_t>(gearPass < 8 ? 1u << gearPass : 0u);
    default:
      return 0;
  }
}

// Output channel that is the `ordinal`-th (from 0) of the given channel
// type serving `cylinder`; 0 when there is none.
int NthChannel(const TZRLayout& layout, int channelType, int ordinal, int cylinder) {
  // Counts only the channels that match both type and cylinder. If fuel channels 1 and 3 serve
  // cylinder 0, ordinal 1 yields channel 3. A miss yields 0, the same value as channel 0.
  int seen = 0;
  for (int h = 0; h < kOutputChannels; ++h) {
    if (layout.ChannelType(h) != channelType || layout.AssociatedCylinder(h) != cylinder) continue;
    if (seen++ == ordinal) return h;
  }
  return 0;
}

// Fuel codes run 208 to 211 and ignition codes 212 to 215 by channel. The auto-tune kinds add the
// sensor index to their base. Any other kind gives -1, which MakeHeader's byte cast turns into
// 255.
int OutputChannelCode(const TZRLayout& layout, std::uint8_t kind, int ordinal, int index) {
  switch (kind) {
    case ZRKindFuel:
      return 208 + NthChannel(layout, 1, ordinal, index);
    case ZRKindIgnition:
      return 212 + NthChannel(layout, 2, ordinal, index);
    case ZRKindTargetAfr:
      return 124 + index;
    case ZRKindIntegrator:
      return 122 + index;
    case ZRKindTrim:
      return 126 + index;
    default:
      return -1;
  }
}

// The header does not own its table here; AttachHeader links it later.
std::unique_ptr<TZRHeader> MakeHeader(TZRAxis* columnAxis, TZRAxis* rowAxis, std::int32_t position,
                                      std::uint8_t kind, std::uint8_t gearMask, int channelCode) {
  auto header = std::make_unique<TZRHeader>();
  header->ColumnAxis = columnAxis;
  header->RowAxis = rowAxis;
  header->Position = position;
  // Only the low six bits of the position fit, so position 70 is stored as (70 & 0x3F) | 0xC0 =
  // 0xC6. The full number stays in Position.
  header->Record[0] = static_cast<std::uint8_t>((position & 0x3F) | kBuilderHeaderFlags);
  header->Record[1] = kind;
  header->Record[2] = gearMask;
  header->Record[3] = static_cast<std::uint8_t>(channelCode);
  return header;
}

// A new table for the header, zeroed, added to the position (created when
// missing). Its key is the table bytes so far, moved on past any key the
// position already uses so that tables stay distinguishable by address.
TZRTableData* MakeTable(TZRDeviceMap& deviceMap, const TZRHeader& header, std::int32_t position) {
  // Axes and layout are set before the table is added, so it is complete when the position's list
  // takes it over.
  auto table = std::make_unique<TZRTableData>();
  table->ModuleId = deviceMap.ModuleId;
  table->SetKind(header.Kind());
  table->SetColumnAxis(header.ColumnAxis);
  table->SetRowAxis(header.RowAxis);
  // The search starts at the current table byte count and steps past every address the position
  // already holds.
  auto key = static_cast<std::int32_t>(deviceMap.TableBytes());
  while (deviceMap.FindTableByAddress(key, position) != nullptr) ++key;
  table->Address = key;
  table->Position = position;
  table->SetLayout(&deviceMap.Layout);
  // FindOrAdd creates the position when needed. Add returns the new table's index, and Items turns
  // that index back into the pointer handed to the caller.
  TZRPosition* owner = deviceMap.Positions.FindOrAdd(position);
  return owner->Tables.Items(owner->Tables.Add(std::move(table)));
}

// The flags are applied only when there is a table. The header's ownership passes to the device
// map's header list.
void AttachHeader(TZRDeviceMap& deviceMap, std::unique_ptr<TZRHeader> header, TZRTableData* table) {
  if (table != nullptr) deviceMap.ApplyHeaderFlags(*table, *header);
  header->Table = table;
  deviceMap.Headers.Add(std::move(header));
}

// Compares axis ids, not axis pointers as DeleteTables does, so tables that lie on another
// position's axes with the same ids match too. A table missing either axis never matches.
bool MatchesTable(const TZRTableData& table, std::uint8_t kind, std::int32_t rowAxisId,
                  std::int32_t columnAxisId) {
  return table.Kind() == kind && table.ColumnAxis() != nullptr && table.RowAxis() != nullptr &&
         table.ColumnAxis()->AxisId() == columnAxisId && table.RowAxis()->AxisId() == rowAxisId;
}

// A size mismatch or an empty table leaves the target unchanged.
void CopyValueBytes(TZRTableData& target, const TZRTableData& source) {
  if (target.Size() != source.Size() || target.Size() == 0) return;
  std::ranges::copy(source.Data(), target.MutableData().begin());
}

// Cell of a table, 0 for any index outside its columns or rows.
double CellOrZero(const TZRTableData& table, int column, int row) {
  if (column < 0 || row < 0 || column >= table.ColumnCount() || row >= table.RowCount()) return 0.0;
  return table.GetValue(column, row);
}

enum class Direction { AlongRows, AlongColumns };

// The source table's value at axis value x along one direction, at index
// `other` of the other direction.
double Sample(const TZRTableData& source, const TZRAxis& axis, double x, int other, Direction direction) {
  // Past the last breakpoint the axis reads 0, which lies above a negative
  // last breakpoint and would draw the values towards 0: the last
  // breakpoint is the upper support point instead, so the end is held.
  const int upper = std::min(TZRMapBuilder::FindBreakpoint(axis, x), axis.Count() - 1);
  // At or below the first breakpoint both support points are index 0, and Interpolate returns that
  // cell. For breakpoints 500, 1000, 2000 and x = 2500, upper is min(3, 2) = 2 and lower is 1, and
  // the value is held at cell 2.
  const int lower = upper > 0 ? upper - 1 : 0;
  auto cell = [&](int i) {
    return direction == Direction::AlongRows ? CellOrZero(source, other, i) : CellOrZero(source, i, other);
  };
  // Interpolate takes the upper point first, then the lower one.
  return TZRMapBuilder::Interpolate(cell(upper), cell(lower), axis.GetValue(upper), axis.GetValue(lower), x);
}

void ResampleTable(TZRTableData& target, const TZRTableData& source, const TZRAxis& oldAxis,
                   const TZRAxis& newAxis, Direction direction) {
  // Resampling along rows walks the target's rows over the new row axis and, for each row, every
  // column. Along columns the two roles swap.
  const int along = direction == Direction::AlongRows ? target.RowCount() : target.ColumnCount();
  const int across = direction == Direction::AlongRows ? target.ColumnCount() : target.RowCount();
  for (int i = 0; i < along; ++i) {
    const double x = newAxis.GetValue(i);
    for (int j = 0; j < across; ++j) {
      const double value = Sample(source, oldAxis, x, j, direction);
      if (direction == Direction::AlongRows) {
        // SetValue takes the column first and the row second, hence the swapped indices.
        target.SetValue(j, i, value);
      } else {
        target.SetValue(i, j, value);
      }
    }
  }
}

// Recomputes the target position's tables that lie over its axis `axisId`
// from the source's same tables over the source's axis of that id: along the
// rows where it is their row axis and, with `columnsToo`, along the columns
// where it is their column axis.
void ResampleOver(TZRDeviceMap& target, TZRDeviceMap& source, std::int32_t axisId, std::int32_t position,
                  bool columnsToo) {
  // The axis is looked up by id in each map separately, so the old and new breakpoints can differ
  // in count and value.
  const TZRAxis* newAxis = PositionAxis(target, position, axisId);
  const TZRAxis* oldAxis = PositionAxis(source, position, axisId);
  const TZRPosition* targetPosition = target.Positions.Find(position);
  const TZRPosition* sourcePosition = source.Positions.Find(position);
  if (!newAxis || !oldAxis || !targetPosition || !sourcePosition) return;
  for (int i = 0; i < targetPosition->Tables.Count(); ++i) {
    TZRTableData& table = *targetPosition->Tables.Items(i);
    // A table that has the axis as its column axis is resampled along its columns when columnsToo
    // is set. Otherwise it is resampled along its rows, and only when the axis is its row axis.
    const bool onColumns = columnsToo && table.ColumnAxis() == newAxis;
    if (!onColumns && table.RowAxis() != newAxis) continue;
    const TZRTableID id = table.GetId();
    // The source table is found by table identity, not by address.
    const TZRTableData* original = sourcePosition->Tables.FindSame(id, false);
    if (original == nullptr) continue;
    ResampleTable(table, *original, *oldAxis, *newAxis,
                  onColumns ? Direction::AlongColumns : Direction::AlongRows);
  }
}

}  // namespace

// Deleting first keeps a rebuild from stacking a second set of tables and headers on the old one.
int TZRMapBuilder::BuildTables(TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t rowAxisId,
                               std::int32_t columnAxisId, std::uint8_t kind, std::uint8_t mode) {
  DeleteTables(deviceMap, position, rowAxisId, columnAxisId, kind);
  return CreateTables(deviceMap, position, rowAxisId, columnAxisId, kind, mode);
}

int TZRMapBuilder::CreateTables(TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t rowAxisId,
                                std::int32_t columnAxisId, std::uint8_t kind, std::uint8_t mode) {
  const TZRLayout& layout = deviceMap.Layout;
  TZRAxis* columnAxis = PositionAxis(deviceMap, position, columnAxisId);
  TZRAxis* rowAxis = PositionAxis(deviceMap, position, rowAxisId);
  // Only the per-cylinder modes create a new table for each unit. The other modes share one table
  // within a pass.
  const bool tablePerUnit = mode == ZRModeCylinder || mode == ZRModeCylinderAndGear;
  // The gear modes run one pass per gear, each with its own gear bit. Every other mode runs a
  // single pass.
  const int gearPasses = (mode == ZRModeGear || mode == ZRModeCylinderAndGear) ? layout.Gears() : 1;

  for (int pass = 0; pass < gearPasses; ++pass) {
    const std::uint8_t gearMask = GearMask(layout, mode, pass);
    TZRTableData* current = nullptr;
    // Reset on each pass, so each gear pass starts its own table.
    int madeInPass = 0;
    if (kind == ZRKindFuel || kind == ZRKindIgnition) {
      const int channelType = kind == ZRKindFuel ? 1 : 2;
      for (int cylinder = 0; cylinder < layout.Cylinders(); ++cylinder) {
        int madeForCylinder = 0;
        int ordinal = 0;
        for (int channel = 0; channel < kOutputChannels; ++channel) {
          if (layout.AssociatedCylinder(channel) != cylinder || layout.ChannelType(channel) != channelType)
            continue;
          auto header = MakeHeader(columnAxis, rowAxis, position, kind, gearMask,
                                   OutputChannelCode(layout, kind, ordinal, cylinder));
          // A table is created at a cylinder's first matching channel, either when the pass has
          // none yet or when each unit gets its own. For example, two cylinders with one fuel
          // channel each give one shared table in mode Basic and two tables in mode Cylinder.
          // Later channels of the same cylinder share that cylinder's table.
          if (madeForCylinder == 0 && (madeInPass == 0 || tablePerUnit)) {
            current = MakeTable(deviceMap, *header, position);
            ++madeForCylinder;
            ++madeInPass;
          }
          AttachHeader(deviceMap, std::move(header), current);
          ++ordinal;
        }
      }
    } else if (IsAutoTuneKind(kind)) {
      // Capped at two sensors, because the channel codes cover sensors 0 and 1 only.
      const int sensors = std::min<int>(deviceMap.Wideband.SensorModules(), kWidebandSensorSlots);
      for (int sensor = 0; sensor < sensors; ++sensor) {
        auto header = MakeHeader(columnAxis, rowAxis, position, kind, gearMask,
                                 OutputChannelCode(layout, kind, 0, sensor));
        if (madeInPass == 0 || tablePerUnit) {
          current = MakeTable(deviceMap, *header, position);
          ++madeInPass;
        }
        AttachHeader(deviceMap, std::move(header), current);
      }
    }
  }
  return 0;
}

int TZRMapBuilder::DeleteTables(TZRDeviceMap& deviceMap, std::int32_t position, std::int32_t rowAxisId,
                                std::int32_t columnAxisId, std::uint8_t kind) {
  const TZRAxis* columnAxis = PositionAxis(deviceMap, position, columnAxisId);
  const TZRAxis* rowAxis = PositionAxis(deviceMap, position, rowAxisId);
  // Returns before renumbering, so the addresses are left as they are.
  if (columnAxis == nullptr || rowAxis == nullptr) return 0;
  if (TZRPosition* owner = deviceMap.Positions.Find(position)) {
    for (int i = owner->Tables.Count() - 1; i >= 0; --i) {
      const TZRTableData* table = owner->Tables.Items(i);
      // Compares axis pointers, so only tables on this position's own axes are removed.
      if (table->Kind() != kind || table->ColumnAxis() != columnAxis || table->RowAxis() != rowAxis) continue;
      // Headers pointing at the table are removed before the table itself.
      RemoveHeadersOf(deviceMap, table);
      owner->Tables.Remove(table);
    }
  }
  // Runs after every deletion pass, even when nothing matched.
  deviceMap.RenumberAddresses();
  return 0;
}

int TZRMapBuilder::DeleteAutoTuneTables(TZRDeviceMap& deviceMap, std::int32_t position) {
  // Each auto-tune kind is removed over both load axes. The RPM axis is always the row axis.
  for (std::uint8_t kind : {ZRKindTargetAfr, ZRKindIntegrator, ZRKindTrim}) {
    DeleteTables(deviceMap, position, ZRAxisRpm, ZRAxisTps, kind);
    DeleteTables(deviceMap, position, ZRAxisRpm, ZRAxisPressure, kind);
  }
  return 0;
}

int TZRMapBuilder::RemoveHeadersOf(TZRDeviceMap& deviceMap, const TZRTableData* table) {
  // Each header linked to the table is removed, however many there are.
  for (int i = deviceMap.Headers.Count() - 1; i >= 0; --i) {
    const TZRHeader* header = deviceMap.Headers.Items(i);
    if (header->Table == table) deviceMap.Headers.Remove(header);
  }
  return 0;
}

int TZRMapBuilder::DeletePosition(TZRDeviceMap& deviceMap, std::int32_t position) {
  // Headers go first, then axes, then every position entry with that number.
  for (int i = deviceMap.Headers.Count() - 1; i >= 0; --i) {
    const TZRHeader* header = deviceMap.Headers.Items(i);
    if (header->Position == position) deviceMap.Headers.Remove(header);
  }
  for (int i = deviceMap.Axes.Count() - 1; i >= 0; --i) {
    const TZRAxis* axis = deviceMap.Axes.Items(i);
    if (axis->Position == position) deviceMap.Axes.Remove(axis);
  }
  while (const TZRPosition* owner = deviceMap.Positions.Find(position)) deviceMap.Positions.Remove(owner);
  return 0;
}

int TZRMapBuilder::DeletePositionEverywhere(TZRMap& map, std::int32_t position) {
  for (int i = 0; i < map.DeviceMaps.Count(); ++i) DeletePosition(*map.DeviceMaps.Items(i), position);
  return 0;
}

// The numbers are collected before any deletion, because DeletePosition changes the very lists
// being read.
int TZRMapBuilder::KeepOnlyPosition(TZRMap& map, std::int32_t position) {
  for (int d = 0; d < map.DeviceMaps.Count(); ++d) {
    TZRDeviceMap& deviceMap = *map.DeviceMaps.Items(d);
    // Headers and axes may name positions that hold no tables; they go too.
    std::set<std::int32_t> others;
    for (int i = 0; i < deviceMap.Positions.Count(); ++i) others.insert(deviceMap.Positions.Items(i)->Number);
    for (int i = 0; i < deviceMap.Headers.Count(); ++i) others.insert(deviceMap.Headers.Items(i)->Position);
    for (int i = 0; i < deviceMap.Axes.Count(); ++i) others.insert(deviceMap.Axes.Items(i)->Position);
    others.erase(position);
    for (std::int32_t number : others) DeletePosition(deviceMap, number);
  }
  return 0;
}

int TZRMapBuilder::CopyPosition(TZRDeviceMap& target, const TZRDeviceMap& source, std::int32_t from,
                                std::int32_t to) {
  // Axes are copied first, then headers with their tables, then notes.
  target.CopyPositionAxes(source, from, to);
  target.CopyPositionHeaders(source, from, to);
  target.CopyPositionNotes(source, from, to);
  return 0;
}

int TZRMapBuilder::CopyPositionBetweenMaps(TZRMap& target, const TZRMap& source, std::int32_t from,
                                           std::int32_t to) {
  // Deleting `to` first would destroy the very position to be copied.
  if (&target == &source && from == to) return 0;
  // Deletes `to` in every device map of the target, including those without a counterpart in the
  // source, which keep no such position afterwards.
  DeletePositionEverywhere(target, to);
  for (int i = 0; i < target.DeviceMaps.Count(); ++i) {
    TZRDeviceMap& deviceMap = *target.DeviceMaps.Items(i);
    // Device maps are paired by module id, not by their order in the list.
    if (const TZRDeviceMap* original = source.GetDeviceMap(deviceMap.ModuleId)) {
      CopyPosition(deviceMap, *original, from, to);
    }
  }
  return 0;
}

int TZRMapBuilder::CopyCoveringValues(TZRMap& target, TZRMap& source, std::int32_t rowAxisId,
                                      std::int32_t columnAxisId, std::uint8_t kind, std::int32_t position) {
  // Only the tuner device maps take part. Without one on either side nothing is copied.
  const TZRDeviceMap* targetMap = target.TunerMap();
  const TZRDeviceMap* sourceMap = source.TunerMap();
  if (targetMap == nullptr || sourceMap == nullptr) return 0;
  const TZRPosition* targetPosition = targetMap->Positions.Find(position);
  const TZRPosition* sourcePosition = sourceMap->Positions.Find(position);
  if (targetPosition == nullptr || sourcePosition == nullptr) return 0;
  for (int i = 0; i < targetPosition->Tables.Count(); ++i) {
    TZRTableData& table = *targetPosition->Tables.Items(i);
    if (!MatchesTable(table, kind, rowAxisId, columnAxisId)) continue;
    const TZRTableID id = table.GetId();
    // Takes the first source table whose identity covers this table's.
    if (const TZRTableData* covering = sourcePosition->Tables.FindCovering(id, true)) {
      CopyValueBytes(table, *covering);
    }
  }
  return 0;
}

int TZRMapBuilder::ApplyDemoteSelections(TZRMap& map, std::int32_t rowAxisId, std::int32_t columnAxisId,
                                         std::uint8_t kind, TDemoteTableSelectionList& selections,
                                         std::int32_t position) {
  const TZRDeviceMap* tuner = map.TunerMap();
  const TZRPosition* owner = tuner != nullptr ? tuner->Positions.Find(position) : nullptr;
  if (owner == nullptr) return 0;
  for (int s = 0; s < selections.Count(); ++s) {
    TDemoteTableSelection& selection = *selections.Get(s);
    const TZRTableData& average = selection.Average();
    // A selection without an identity is skipped.
    if (!selection.Id) continue;
    for (int i = 0; i < owner->Tables.Count(); ++i) {
      TZRTableData& table = *owner->Tables.Items(i);
      // A table covered by several selections ends up with the average of the last of them,
      // because each later selection overwrites it.
      if (MatchesTable(table, kind, rowAxisId, columnAxisId) && table.GetId().Covers(*selection.Id, true)) {
        CopyValueBytes(table, average);
      }
    }
  }
  return 0;
}

int TZRMapBuilder::ResampleRows(TZRDeviceMap& target, TZRDeviceMap& source, std::int32_t axisId,
                                std::int32_t position) {
  // Only tables that have the axis as their row axis are resampled.
  ResampleOver(target, source, axisId, position, false);
  return 0;
}

int TZRMapBuilder::ResampleColumns(TZRDeviceMap& target, TZRDeviceMap& source, std::int32_t axisId,
                                   std::int32_t position) {
  // Tables with the axis as their column axis are resampled along their columns, and those with it
  // only as their row axis along their rows.
  ResampleOver(target, source, axisId, position, true);
  return 0;
}

// A linear scan that assumes rising breakpoints. For breakpoints 500, 1000, 2000, x = 1000 gives
// 1, x = 1200 gives 2 and x = 2500 gives 3, which is Count(). A NaN x gives 0, because no
// comparison with it holds.
int TZRMapBuilder::FindBreakpoint(const TZRAxis& axis, double x) {
  for (int i = 0; i < axis.Count(); ++i) {
    if (!(axis.GetValue(i) < x)) return i;
  }
  return axis.Count();
}

// With vL = 10 at xL = 1000, vU = 20 at xU = 2000 and x = 1200, the result is 10 + 200 * 10 / 1000
// = 12. When xU equals xL, the end checks return a value before the division is reached.
double TZRMapBuilder::Interpolate(double vU, double vL, double xU, double xL, double x) {
  if (!(xU < xL)) {
    if (x <= xL) return vL;
    if (x >= xU) return vU;
    return vL + (x - xL) * (vU - vL) / (xU - xL);
  }
  // On a falling axis the lower point lies at the larger x, so the holds and the interpolation run
  // from the other side.
  if (x >= xL) return vL;
  if (x <= xU) return vU;
  return vU + (x - xU) * (vL - vU) / (xL - xU);
}
