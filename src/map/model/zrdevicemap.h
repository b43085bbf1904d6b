// The map of one module: its headers, axes and positions, as the module
// keeps them, with the layout and wideband records the tables depend on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "map/model/zraxis.h"
#include "map/model/zrheader.h"
#include "map/model/zrmapobj.h"
#include "map/model/zrposition.h"

// The module's memory for table values and for headers with axes.
inline constexpr int ZRTableMemoryBytes = 24574;
inline constexpr int ZRHeaderMemoryBytes = 2046;

class TZRDeviceMap {
 public:
  TZRDeviceMap() = default;
  // Copies ModuleId, MapVersion and both records, then the axes and headers
  // with the tables and positions they reach.
  TZRDeviceMap(const TZRDeviceMap& source);
  TZRDeviceMap& operator=(const TZRDeviceMap&) = delete;

  TZRHeaderList Headers;  // all headers of all positions, in module order
  TZRAxisList Axes;
  TZRPositionList Positions;
  std::uint8_t ModuleId = 0;
  // Map version word of the module's model record; -1 while a receive has
  // not read it yet.
  std::int32_t MapVersion = 0;
  TZRLayout Layout;
  TZRWideband Wideband;

  // Guards the device map as a whole; re-entrant. Taken after the map's lock
  // and before any list's.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // Replaces the contents with a copy of `source` under the given module id.
  void Assign(const TZRDeviceMap& source, std::uint8_t moduleId);
  // Empties the lists and zeroes both records; keeps ModuleId and MapVersion.
  void Clear();

  void CopyAxesFrom(const TZRDeviceMap& source);
  void CopyHeadersFrom(const TZRDeviceMap& source);
  // The three steps, in this order, of copying position `from` of another
  // device map into position `to` of this one. Each returns 0.
  int CopyPositionAxes(const TZRDeviceMap& source, std::int32_t from, std::int32_t to);
  int CopyPositionHeaders(const TZRDeviceMap& source, std::int32_t from, std::int32_t to);
  int CopyPositionNotes(const TZRDeviceMap& source, std::int32_t from, std::int32_t to);
  // Values of corresponding tables (same id, module checked) and notes of
  // positions with the same number. Each returns 0.
  int CopyValuesFrom(const TZRDeviceMap& source);
  int CopyNotesFrom(const TZRDeviceMap& source);

  // Gives headers, then axes, then tables consecutive addresses from 0.
  void RenumberAddresses();

  [[nodiscard]] bool IsEmpty() const { return Positions.Count() == 0; }
  [[nodiscard]] int TableCount() const;
  [[nodiscard]] std::int64_t TableBytes() const;
  [[nodiscard]] double TableMemoryPercent() const;
  [[nodiscard]] double HeaderMemoryPercent() const;
  [[nodiscard]] std::string ModuleName() const;

  // Step between the first two breakpoints of the position's RPM axis; 0
  // without such an axis or with fewer than two breakpoints.
  [[nodiscard]] int RpmStep(std::int32_t position) const;
  // Re-spaces the RPM axis from its first breakpoint up to its last in
  // `step`s and reallocates every table on it (their values read 0 after).
  // Does nothing for a step below 1, the current step, an axis without
  // breakpoints, or more breakpoints than the axis holds.
  void SetRpmStep(std::int32_t position, int step);

  // Sets the table's cylinder and gear marks that the header names.
  void ApplyHeaderFlags(TZRTableData& table, const TZRHeader& header) const;

  [[nodiscard]] TZRAxis* FindAxisByAddress(std::int32_t address, std::int32_t position) const;
  [[nodiscard]] TZRTableData* FindTableByAddress(std::int32_t address, std::int32_t position) const;
  // Note the argument order: row axis id before column axis id.
  [[nodiscard]] std::uint8_t PositionMode(std::int32_t position, std::uint8_t kind, std::int32_t rowAxisId,
                                          std::int32_t columnAxisId) const;
  [[nodiscard]] bool HasTable(std::int32_t position, std::uint8_t kind, std::int32_t rowAxisId,
                              std::int32_t columnAxisId) const;

 private:
  // Own position `number`, or else a copy of the source's position
  // `sourceNumber` renumbered and appended; null when the source has none.
  TZRPosition* PositionForCopy(const TZRDeviceMap& source, std::int32_t sourceNumber, std::int32_t number);
  void SetCylinderFlagsFromMask(TZRTableData& table, std::uint8_t channelMask) const;

  std::recursive_mutex lock_;
};

class TZRDeviceMapList : public TZRList<TZRDeviceMap> {
 public:
  [[nodiscard]] TZRDeviceMap* FindByModule(std::uint8_t moduleId) const;
};
