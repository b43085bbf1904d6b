// Small maps built in memory for the builder, import, editor-rule, backup
// and device transfer tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "map/model/zrmap.h"
#include "map/build/zrmapbuilder.h"

namespace testmaps {

// Layout of `cylinders` cylinders and `gears` gears; output channel i serves
// cylinder cylinderOf[i] with channel type typeOf[i] (1 fuel, 2 ignition).
inline void SetLayout(TZRDeviceMap& deviceMap, int cylinders, int gears, std::vector<int> cylinderOf,
                      std::vector<int> typeOf) {
  deviceMap.Layout.Bytes = {};
  deviceMap.Layout.Bytes[0] = static_cast<std::uint8_t>(cylinderOf.size());
  deviceMap.Layout.Bytes[1] = static_cast<std::uint8_t>(cylinders);
  deviceMap.Layout.Bytes[2] = static_cast<std::uint8_t>(gears);
  for (std::size_t i = 0; i < cylinderOf.size() && i < 4; ++i) {
    deviceMap.Layout.Bytes[3 + i] = static_cast<std::uint8_t>(cylinderOf[i]);
    deviceMap.Layout.Bytes[7 + i] = static_cast<std::uint8_t>(typeOf[i]);
  }
}

inline TZRAxis* AddAxis(TZRDeviceMap& deviceMap, std::int32_t position, std::uint8_t axisId,
                        std::initializer_list<double> breakpoints, std::int32_t address = -1) {
  auto axis = std::make_unique<TZRAxis>();
  axis->Position = position;
  axis->Address = address >= 0 ? address : 1000 + deviceMap.Axes.Count();
  axis->Image[0] = static_cast<std::uint8_t>(breakpoints.size());
  axis->Image[1] = axisId;
  int i = 0;
  for (double value : breakpoints) axis->SetValue(i++, value);
  return deviceMap.Axes.Items(deviceMap.Axes.Add(std::move(axis)));
}

// RPM (rows) and TPS (columns) axes of the given sizes for a position.
inline void AddStandardAxes(TZRDeviceMap& deviceMap, std::int32_t position, int rows = 3, int columns = 2) {
  auto rpm = std::make_unique<TZRAxis>();
  rpm->Position = position;
  rpm->Address = 2000 + 10 * position;
  rpm->Image[0] = static_cast<std::uint8_t>(rows);
  rpm->Image[1] = ZRAxisRpm;
  for (int i = 0; i < rows; ++i) rpm->SetValue(i, 1000 + 500 * i);
  deviceMap.Axes.Add(std::move(rpm));
  auto tps = std::make_unique<TZRAxis>();
  tps->Position = position;
  tps->Address = 2001 + 10 * position;
  tps->Image[0] = static_cast<std::uint8_t>(columns);
  tps->Image[1] = ZRAxisTps;
  for (int i = 0; i < columns; ++i) tps->SetValue(i, 100.0 * i / (columns > 1 ? columns - 1 : 1));
  deviceMap.Axes.Add(std::move(tps));
}

// A tuner map of two cylinders (channels 0 and 1 fuel) with Basic fuel
// tables in the given positions; every cell of position p holds
// p * 10 + column + row.
inline std::unique_ptr<TZRMap> BasicTunerMap(std::initializer_list<std::int32_t> positions, int rows = 3,
                                             int columns = 2) {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  SetLayout(tuner, 2, 1, {0, 1}, {1, 1});
  TZRMapBuilder builder;
  for (std::int32_t p : positions) {
    AddStandardAxes(tuner, p, rows, columns);
    builder.BuildTables(tuner, p, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1);
    TZRPosition& position = *tuner.Positions.Find(p);
    position.Notes = "notes of " + std::to_string(p);
    TZRTableData& table = *position.Tables.Items(0);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) table.SetValue(c, r, p * 10 + c + r);
    }
  }
  return map;
}

inline std::vector<double> Cells(const TZRTableData& table) {
  std::vector<double> cells;
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < table.ColumnCount(); ++c) cells.push_back(table.GetValue(c, r));
  }
  return cells;
}

}  // namespace testmaps
