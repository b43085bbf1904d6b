// Tuner maps for the map dialog and map tools tests, on the small maps of
// the map tests (tests/map/transfertestmaps.h): two cylinders, positions
// whose cells tell where they came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfertestmaps.h"

namespace mapsamples {

inline void FillTable(TZRTableData& table, double value) {
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < table.ColumnCount(); ++c) table.SetValue(c, r, value);
  }
}

// A three-gear engine whose position 1 has its fuel tables in `mode` (2:
// one per cylinder; 3: per gear; 4: per cylinder and gear), table t holding
// 10 * (t + 1) in every cell, and whose position 2 is Basic with 50 in
// every cell.
inline std::unique_ptr<TZRMap> SplitTunerMap(std::uint8_t mode) {
  auto map = testmaps::BasicTunerMap({1, 2});
  TZRDeviceMap& tuner = *map->TunerMap();
  tuner.Layout.Bytes[2] = 3;
  TZRMapBuilder builder;
  builder.BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, mode);
  builder.BuildTables(tuner, 2, ZRAxisRpm, ZRAxisTps, ZRKindFuel, ZRModeBasic);
  const TZRPosition& first = *tuner.Positions.Find(1);
  for (int t = 0; t < first.Tables.Count(); ++t) FillTable(*first.Tables.Items(t), 10.0 * (t + 1));
  FillTable(*tuner.Positions.Find(2)->Tables.Items(0), 50);
  return map;
}

// The cells of table `table` of a tuner position; empty when there is none.
inline std::vector<double> TableCells(const TZRMap& map, std::int32_t position, int table = 0) {
  const TZRPosition* found = map.TunerMap()->Positions.Find(position);
  const TZRTableData* data = found != nullptr ? found->Tables.Items(table) : nullptr;
  return data != nullptr ? testmaps::Cells(*data) : std::vector<double>{};
}

inline std::string NotesOf(const TZRMap& map, std::int32_t position) {
  const TZRPosition* found = map.TunerMap()->Positions.Find(position);
  return found != nullptr ? found->Notes : "(none)";
}

}  // namespace mapsamples
