// A table of trim values over a column axis and a row axis.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "map/model/zrmapmode.h"
#include "map/model/zrmapobj.h"
#include "map/model/zrtabledataid.h"

class TZRAxis;

// Table kinds: the kind decides the element type and decimals of the values.
enum ZRTableKind : std::uint8_t {
  ZRKindFuel = 0x40,
  ZRKindIgnition = 0x41,
  ZRKindTargetAfr = 0x4A,
  ZRKindIntegrator = 0x4B,
  ZRKindTrim = 0x4C,
  ZRKindOffsetVolts = 0x4D,
};

// Element type of a kind's values; 0 for unknown kinds.
std::uint8_t ZRKindElementType(std::uint8_t kind);

class TZRTableData : public TZRMapObj {
 public:
  static constexpr int CylinderFlagCount = TZRTableID::CylinderFlagCount;
  static constexpr int GearFlagCount = TZRTableID::GearFlagCount;

  TZRTableData() = default;
  // Copies Address, Position, FuelKnee, FuelFactor, ModuleId, the kind and
  // the values of `source` onto the given layout and axes. The marks start
  // clear; the device map sets them from the headers.
  TZRTableData(const TZRTableData& source, const TZRLayout* layout, TZRAxis* columnAxis, TZRAxis* rowAxis);
  TZRTableData(const TZRTableData&) = delete;
  TZRTableData& operator=(const TZRTableData&) = delete;

  // The values, row after row; empty exactly when Size() is 0.
  [[nodiscard]] std::span<const std::uint8_t> Data() const { return data_; }
  [[nodiscard]] std::span<std::uint8_t> MutableData() { return data_; }
  // Element size × CellCount(); 0 when the kind has no element type.
  [[nodiscard]] std::int32_t Size() const { return static_cast<std::int32_t>(data_.size()); }

  [[nodiscard]] std::uint8_t ElementType() const { return elementType_; }
  [[nodiscard]] std::uint8_t Kind() const { return kind_; }
  // Stores the kind and, for a known kind, its element type.
  void SetKind(std::uint8_t kind);
  // Stores the type and reallocates (zeroing the values) when it changes.
  void SetElementType(std::uint8_t type);
  // 1 for Target AFR, 3 for Offset (Volts), 0 otherwise.
  [[nodiscard]] int Decimals() const;

  [[nodiscard]] TZRAxis* ColumnAxis() const { return columnAxis_; }
  [[nodiscard]] TZRAxis* RowAxis() const { return rowAxis_; }
  // Both reallocate, zeroing the values, even when the axis is the same.
  void SetColumnAxis(TZRAxis* axis);
  void SetRowAxis(TZRAxis* axis);
  [[nodiscard]] int ColumnCount() const;
  [[nodiscard]] int RowCount() const;
  [[nodiscard]] int CellCount() const;

  [[nodiscard]] const TZRLayout* Layout() const { return layout_; }
  void SetLayout(const TZRLayout* layout) { layout_ = layout; }

  // Cell value in display units (fuel percent, degrees, AFR, volts); 0
  // outside the storage. Callers keep column below ColumnCount().
  [[nodiscard]] double GetValue(int column, int row) const;
  // Stores a display value, truncated toward zero and saturated to what the
  // element holds (a fuel 300 % stores the kind's 250 %, an ignition -200
  // stores -128); ignored outside storage.
  void SetValue(int column, int row, double value);
  // Copies every cell of a table of the same size; -1 (and no change) when
  // the sizes differ.
  int CopyValuesFrom(const TZRTableData& other);

  // Knee and step of the fuel-byte code: codes above 100 + knee count in
  // steps of FuelFactor.
  std::int32_t FuelKnee = 60;
  std::int32_t FuelFactor = 2;
  std::uint8_t ModuleId = 0;

  // Flag i non-zero: the table applies to cylinder i+1 (for Offset (Volts):
  // oxygen sensor i+1) or gear i+1. Out-of-range flags read 0; writes to
  // them are ignored.
  [[nodiscard]] std::uint8_t CylinderFlag(int i) const;
  void SetCylinderFlag(int i, std::uint8_t value);
  [[nodiscard]] std::uint8_t GearFlag(int i) const;
  void SetGearFlag(int i, std::uint8_t value);

  [[nodiscard]] bool IsCylinderSpecific() const;
  [[nodiscard]] bool IsGearSpecific() const;
  // Map mode 1 to 4 of this table alone.
  [[nodiscard]] std::uint8_t Mode() const;

  // The table's own id, refreshed from the table.
  const TZRTableID& GetId();

  [[nodiscard]] std::string Name() const;
  [[nodiscard]] std::string GroupName() const;
  [[nodiscard]] std::string CylinderText() const;
  [[nodiscard]] std::string GearText() const;
  [[nodiscard]] static std::string AxisName(const TZRAxis* axis);

 private:
  void Reallocate();
  [[nodiscard]] std::int64_t CellOffset(int column, int row) const;
  [[nodiscard]] double ValueAt(std::int64_t offset) const;
  void StoreAt(std::int64_t offset, double value);

  std::vector<std::uint8_t> data_;
  std::uint8_t elementType_ = 0;
  std::uint8_t kind_ = 0;
  TZRTableID id_;
  TZRAxis* columnAxis_ = nullptr;
  TZRAxis* rowAxis_ = nullptr;
  const TZRLayout* layout_ = nullptr;
  std::array<std::uint8_t, CylinderFlagCount> cylinderFlags_{};
  std::array<std::uint8_t, GearFlagCount> gearFlags_{};
};

class TZRTableDataList : public TZRList<TZRTableData> {
 public:
  [[nodiscard]] TZRTableData* FindByAddress(std::int32_t address, std::int32_t position) const;
  // First table whose id is SameAs / Covers the given id.
  [[nodiscard]] TZRTableData* FindSame(const TZRTableID& id, bool checkModule) const;
  [[nodiscard]] TZRTableData* FindCovering(const TZRTableID& id, bool checkModule) const;
};
