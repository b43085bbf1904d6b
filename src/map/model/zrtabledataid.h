// The identity of a table, by which the corresponding table of another map
// is found.
#pragma once

#include <array>
#include <cstdint>

class TZRTableID {
 public:
  static constexpr int CylinderFlagCount = 4;
  static constexpr int GearFlagCount = 6;

  std::uint8_t Kind = 0;
  std::array<std::uint8_t, CylinderFlagCount> CylinderFlags{};
  std::array<std::uint8_t, GearFlagCount> GearFlags{};
  std::int32_t ColumnAxisId = 0;  // -1 when the table has no column axis
  std::int32_t RowAxisId = 0;     // -1 when the table has no row axis
  std::int32_t Position = 0;
  std::uint8_t ModuleId = 0;

  // Flag i; 0 beyond the last flag. Writes beyond it are ignored.
  [[nodiscard]] std::uint8_t CylinderFlag(int i) const;
  void SetCylinderFlag(int i, std::uint8_t value);
  [[nodiscard]] std::uint8_t GearFlag(int i) const;
  void SetGearFlag(int i, std::uint8_t value);

  // Called on the candidate's id. Both require equal position, kind and axis
  // ids (and module id when `checkModule`). SameAs then requires equal flags;
  // Covers requires every flag set in the probe to be set here too.
  [[nodiscard]] bool SameAs(const TZRTableID& probe, bool checkModule) const;
  [[nodiscard]] bool Covers(const TZRTableID& probe, bool checkModule) const;

 private:
  [[nodiscard]] bool SamePlace(const TZRTableID& probe, bool checkModule) const;
};
