/*
 * Holds one table's cells as raw bytes of an element type chosen from its kind, and converts
 * between stored integers and display values. StoreAt undoes ValueAt: decimals scale by powers of
 * ten, and fuel bytes are offset by 100 and stretched above FuelKnee by FuelFactor. Every store
 * saturates to the element type's range. Changing the kind's element type or an axis reallocates
 * and resets the cells. Cylinder and gear flags checked against the layout decide the table's
 * mode, and GetId snapshots the fields the list lookups compare.
 */
#include "map/model/zrtabledata.h"

#include <cmath>

#include "map/model/zraxis.h"
#include "map/model/zrtexts.h"

namespace {

// The kinds' names are the map tree's texts (zrtexts.h).
struct KindInfo {
  std::uint8_t kind;
  std::uint8_t elementType;
  int decimals;
};

// Kinds not listed here get element type 0 and no decimals.
constexpr KindInfo kKinds[] = {
    {ZRKindFuel, ZRElementFuelByte, 0},      {ZRKindIgnition, ZRElementSigned8, 0},
    {ZRKindTargetAfr, ZRElementUnsigned8, 1}, {ZRKindIntegrator, ZRElementSigned8, 0},
    {ZRKindTrim, ZRElementSigned8, 0},        {ZRKindOffsetVolts, ZRElementSigned16, 3},
};

// The stored integer as the element can hold it: a value beyond the type's
// range becomes its nearest end, so an out-of-range entry never wraps round
// (a fuel 300 % would otherwise land as -76 %). Types without an integer
// range pass unchanged.
double Saturated(double value, std::uint8_t elementType) {
  double lowest = 0, highest = 0;
  switch (elementType) {
    case ZRElementUnsigned8:
    case ZRElementFuelByte:
      highest = 255;
      break;
    case ZRElementSigned8:
      lowest = -128, highest = 127;
      break;
    case ZRElementUnsigned16:
      highest = 65535;
      break;
    case ZRElementSigned16:
      lowest = -32768, highest = 32767;
      break;
    case ZRElementUnsigned32:
      highest = 4294967295.0;
      break;
    case ZRElementSigned32:
      lowest = -2147483648.0, highest = 2147483647.0;
      break;
    default:
      return value;
  }
  if (value < lowest) return lowest;
  return value > highest ? highest : value;  // NaN passes and stores 0
}

const KindInfo* FindKind(std::uint8_t kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return &info;
  }
  return nullptr;
}

}  // namespace

std::uint8_t ZRKindElementType(std::uint8_t kind) {
  const KindInfo* info = FindKind(kind);
  return info ? info->elementType : 0;
}

TZRTableData::TZRTableData(const TZRTableData& source, const TZRLayout* layout, TZRAxis* columnAxis,
                           TZRAxis* rowAxis)
    : TZRMapObj(source), columnAxis_(columnAxis), rowAxis_(rowAxis), layout_(layout) {
  // FuelKnee and FuelFactor are set before the copy, so both sides convert values with the same
  // fuel curve.
  FuelKnee = source.FuelKnee;
  FuelFactor = source.FuelFactor;
  ModuleId = source.ModuleId;
  SetKind(source.Kind());
  // Values are copied through display units, not as bytes. This succeeds only if SetKind left the
  // same cell count as the source's.
  CopyValuesFrom(source);
}

void TZRTableData::SetKind(std::uint8_t kind) {
  // The same kind reallocates nothing, so the values are kept.
  if (kind == kind_) return;
  kind_ = kind;
  // An unknown kind keeps the current element type and values.
  if (const KindInfo* info = FindKind(kind)) SetElementType(info->elementType);
}

void TZRTableData::SetElementType(std::uint8_t type) {
  if (type == elementType_) return;
  elementType_ = type;
  // Every change of element type resets all values.
  Reallocate();
}

int TZRTableData::Decimals() const {
  const KindInfo* info = FindKind(kind_);
  return info ? info->decimals : 0;
}

void TZRTableData::SetColumnAxis(TZRAxis* axis) {
  columnAxis_ = axis;
  // Setting an axis resets the values even when its count is unchanged.
  Reallocate();
}

void TZRTableData::SetRowAxis(TZRAxis* axis) {
  rowAxis_ = axis;
  Reallocate();
}

int TZRTableData::ColumnCount() const { return columnAxis_ ? columnAxis_->Count() : 0; }

int TZRTableData::RowCount() const { return rowAxis_ ? rowAxis_->Count() : 0; }

int TZRTableData::CellCount() const {
  // An element size of 0 gives no cells, whatever the axes.
  if (ZRElementSize(elementType_) == 0) return 0;
  if (columnAxis_ && rowAxis_) return ColumnCount() * RowCount();
  // A table with one axis is a single line of cells.
  if (columnAxis_) return ColumnCount();
  if (rowAxis_) return RowCount();
  return 0;
}

// Every cell becomes 0 in display units, so a new fuel table holds code 100.
void TZRTableData::Reallocate() {
  const int size = ZRElementSize(elementType_);
  // data_ is zero-filled first, then each cell is written through StoreAt so the conversion
  // applies.
  data_.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(CellCount()), 0);
  for (int i = 0; i < CellCount(); ++i) StoreAt(static_cast<std::int64_t>(i) * size, 0.0);
}

std::int64_t TZRTableData::CellOffset(int column, int row) const {
  if (column < 0 || row < 0) return -1;
  // Cells are stored row by row. For example, with 16 columns and 2-byte elements, column 2 of row
  // 1 lies at 2 × (2 + 16) = 36. A negative coordinate gives -1, which ValueAt and StoreAt ignore.
  return ZRElementSize(elementType_) * (static_cast<std::int64_t>(column) + static_cast<std::int64_t>(row) * ColumnCount());
}

double TZRTableData::GetValue(int column, int row) const { return ValueAt(CellOffset(column, row)); }

void TZRTableData::SetValue(int column, int row, double value) { StoreAt(CellOffset(column, row), value); }

double TZRTableData::ValueAt(std::int64_t offset) const {
  // An offset outside the data reads as 0.
  if (offset < 0 || offset >= Size() || ZRElementSize(elementType_) == 0) return 0.0;
  double value = ZRReadElement(data_, static_cast<std::size_t>(offset), elementType_);
  if (elementType_ == ZRElementFuelByte) {
    value -= 100;
    // For example, with knee 50 and factor 2, stored 180 becomes 80 and then (80 - 50) × 2 + 50 =
    // 110.
    if (value > FuelKnee) value = (value - FuelKnee) * FuelFactor + FuelKnee;
  }
  const int decimals = Decimals();
  // For example, with one decimal, stored 147 reads as 14.7 + 0.005 = 14.705.
  if (decimals > 0) value = value / std::pow(10.0, decimals) + 0.5 / std::pow(10.0, decimals + 1);
  return value;
}

void TZRTableData::StoreAt(std::int64_t offset, double value) {
  if (offset < 0 || offset >= Size()) return;
  const int decimals = Decimals();
  if (decimals > 0) {
    // Reading adds half a unit of the next decimal; positive values keep the
    // designed bias on top of it. Negative values take the mirror bias plus
    // that read bias, so that a value read and written back stores the same
    // integer on both sides of zero.
    value *= std::pow(10.0, decimals);
    value += value < 0 ? -0.1 : 0.05;
  }
  if (elementType_ == ZRElementFuelByte) {
    // The inverse of the read: 110 becomes (110 - 50) / 2 + 50 = 80, stored as 180. A factor of 0
    // skips the stretch.
    if (value > FuelKnee && FuelFactor != 0) value = (value - FuelKnee) / FuelFactor + FuelKnee;
    value += 100;
  }
  ZRWriteElement(data_, static_cast<std::size_t>(offset), elementType_, Saturated(value, elementType_));
}

int TZRTableData::CopyValuesFrom(const TZRTableData& other) {
  // Sizes must match; on -1 nothing is changed.
  if (Size() != other.Size()) return -1;
  const int size = ZRElementSize(elementType_);
  for (int i = 0; i < CellCount(); ++i) {
    const std::int64_t offset = static_cast<std::int64_t>(i) * size;
    StoreAt(offset, other.ValueAt(offset));
  }
  return 0;
}

std::uint8_t TZRTableData::CylinderFlag(int i) const {
  return i >= 0 && i < CylinderFlagCount ? cylinderFlags_[static_cast<std::size_t>(i)] : 0;
}

void TZRTableData::SetCylinderFlag(int i, std::uint8_t value) {
  if (i >= 0 && i < CylinderFlagCount) cylinderFlags_[static_cast<std::size_t>(i)] = value;
}

std::uint8_t TZRTableData::GearFlag(int i) const {
  return i >= 0 && i < GearFlagCount ? gearFlags_[static_cast<std::size_t>(i)] : 0;
}

void TZRTableData::SetGearFlag(int i, std::uint8_t value) {
  if (i >= 0 && i < GearFlagCount) gearFlags_[static_cast<std::size_t>(i)] = value;
}

bool TZRTableData::IsCylinderSpecific() const {
  if (layout_ == nullptr) return false;
  // Offset volts looks only at the first two cylinder flags, other kinds at one flag per layout
  // cylinder. Any zero flag makes the table cylinder-specific.
  if (kind_ == ZRKindOffsetVolts) return CylinderFlag(0) == 0 || CylinderFlag(1) == 0;
  for (int i = 0; i < layout_->Cylinders(); ++i) {
    if (CylinderFlag(i) == 0) return true;
  }
  return false;
}

bool TZRTableData::IsGearSpecific() const {
  if (layout_ == nullptr) return false;
  for (int i = 0; i < layout_->Gears(); ++i) {
    // Any zero flag among the layout's gears makes the table gear-specific.
    if (GearFlag(i) == 0) return true;
  }
  return false;
}

std::uint8_t TZRTableData::Mode() const {
  const bool cylinder = IsCylinderSpecific();
  const bool gear = IsGearSpecific();
  if (cylinder && gear) return ZRModeCylinderAndGear;
  if (cylinder) return ZRModeCylinder;
  if (gear) return ZRModeGear;
  return ZRModeBasic;
}

const TZRTableID& TZRTableData::GetId() {
  // id_ is refreshed on every call, so it always shows the current fields. The list lookups
  // therefore call it on non-const tables.
  id_.Kind = kind_;
  id_.CylinderFlags = cylinderFlags_;
  id_.GearFlags = gearFlags_;
  id_.ColumnAxisId = columnAxis_ ? columnAxis_->AxisId() : -1;
  // A missing axis is recorded as id -1.
  id_.RowAxisId = rowAxis_ ? rowAxis_->AxisId() : -1;
  id_.Position = Position;
  id_.ModuleId = ModuleId;
  return id_;
}

std::string TZRTableData::Name() const { return TableNameText(*this).English(); }

std::string TZRTableData::GroupName() const { return TableGroupText(*this).English(); }

std::string TZRTableData::CylinderText() const { return TableCylindersText(*this).English(); }

std::string TZRTableData::GearText() const { return TableGearsText(*this).English(); }

std::string TZRTableData::AxisName(const TZRAxis* axis) { return axis ? ZRAxisName(axis->AxisId()) : ""; }

TZRTableData* TZRTableDataList::FindByAddress(std::int32_t address, std::int32_t position) const {
  // Matches address and position together; the first match wins.
  return FindFirst([&](const TZRTableData& t) { return t.Address == address && t.Position == position; });
}

TZRTableData* TZRTableDataList::FindSame(const TZRTableID& id, bool checkModule) const {
  return FindFirst([&](TZRTableData& t) { return t.GetId().SameAs(id, checkModule); });
}

TZRTableData* TZRTableDataList::FindCovering(const TZRTableID& id, bool checkModule) const {
  return FindFirst([&](TZRTableData& t) { return t.GetId().Covers(id, checkModule); });
}
