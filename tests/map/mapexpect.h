// Deep comparison of two maps for the tests: the same headers in the same
// order with the same records and links, the same axes, positions, tables,
// marks, values and notes.
#pragma once

#include <gtest/gtest.h>

#include "map/model/zrmap.h"

namespace mapexpect {

// Finds a table by its index within its own position, so tables of two separate maps can be
// compared by where they sit rather than by address. A null table gives -1, and a position the map
// does not hold gives -2.
inline int TableIndex(const TZRDeviceMap& deviceMap, const TZRTableData* table) {
  if (table == nullptr) return -1;
  const TZRPosition* position = deviceMap.Positions.Find(table->Position);
  return position ? position->Tables.IndexOf(table) : -2;
}

// Axes are compared by their index in each device map's axis list, since the two maps hold
// different axis objects.
inline void ExpectSameTable(const TZRDeviceMap& am, const TZRTableData& a, const TZRDeviceMap& bm,
                            const TZRTableData& b) {
  EXPECT_EQ(a.Kind(), b.Kind());
  EXPECT_EQ(a.Position, b.Position);
  EXPECT_EQ(a.ModuleId, b.ModuleId);
  EXPECT_EQ(am.Axes.IndexOf(a.ColumnAxis()), bm.Axes.IndexOf(b.ColumnAxis()));
  EXPECT_EQ(am.Axes.IndexOf(a.RowAxis()), bm.Axes.IndexOf(b.RowAxis()));
  EXPECT_EQ(std::vector<std::uint8_t>(a.Data().begin(), a.Data().end()),
            std::vector<std::uint8_t>(b.Data().begin(), b.Data().end()));
  // The four cylinder flags and six gear flags are checked one by one, so a failure names the
  // flag.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.CylinderFlag(i), b.CylinderFlag(i)) << "cylinder flag " << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.GearFlag(i), b.GearFlag(i)) << "gear flag " << i;
  // Checks by address that each table's layout is its own device map's and not another map's.
  EXPECT_EQ(&a.Layout()->Bytes, &am.Layout.Bytes) << "a table refers to its own device map's layout";
  EXPECT_EQ(&b.Layout()->Bytes, &bm.Layout.Bytes) << "a table refers to its own device map's layout";
}

inline void ExpectSameDeviceMap(const TZRDeviceMap& a, const TZRDeviceMap& b) {
  SCOPED_TRACE("module " + std::to_string(a.ModuleId));
  EXPECT_EQ(a.ModuleId, b.ModuleId);
  EXPECT_EQ(a.MapVersion, b.MapVersion);
  EXPECT_EQ(a.Layout.Bytes, b.Layout.Bytes);
  EXPECT_EQ(a.Wideband.Bytes, b.Wideband.Bytes);

  // ASSERT returns from this function on a count mismatch, so the loops below never index past the
  // shorter list. The same holds for positions, tables and headers.
  ASSERT_EQ(a.Axes.Count(), b.Axes.Count());
  for (int i = 0; i < a.Axes.Count(); ++i) {
    EXPECT_EQ(a.Axes.Items(i)->Image, b.Axes.Items(i)->Image) << "axis " << i;
    EXPECT_EQ(a.Axes.Items(i)->Position, b.Axes.Items(i)->Position) << "axis " << i;
  }

  ASSERT_EQ(a.Positions.Count(), b.Positions.Count());
  for (int p = 0; p < a.Positions.Count(); ++p) {
    const TZRPosition& pa = *a.Positions.Items(p);
    const TZRPosition& pb = *b.Positions.Items(p);
    EXPECT_EQ(pa.Number, pb.Number);
    EXPECT_EQ(pa.Notes, pb.Notes);
    EXPECT_EQ(pa.SfmMode, pb.SfmMode);
    ASSERT_EQ(pa.Tables.Count(), pb.Tables.Count());
    for (int t = 0; t < pa.Tables.Count(); ++t) ExpectSameTable(a, *pa.Tables.Items(t), b, *pb.Tables.Items(t));
  }

  ASSERT_EQ(a.Headers.Count(), b.Headers.Count());
  for (int i = 0; i < a.Headers.Count(); ++i) {
    const TZRHeader& ha = *a.Headers.Items(i);
    const TZRHeader& hb = *b.Headers.Items(i);
    SCOPED_TRACE("header " + std::to_string(i));
    EXPECT_EQ(ha.Record, hb.Record);
    EXPECT_EQ(ha.Position, hb.Position);
    EXPECT_EQ(a.Axes.IndexOf(ha.ColumnAxis), b.Axes.IndexOf(hb.ColumnAxis));
    EXPECT_EQ(a.Axes.IndexOf(ha.RowAxis), b.Axes.IndexOf(hb.RowAxis));
    // A header's table is matched by its slot in its position, so both headers must point at
    // tables in the same slot.
    EXPECT_EQ(TableIndex(a, ha.Table), TableIndex(b, hb.Table));
  }
}

// Compares the source and file name, then each device map in list order.
inline void ExpectSameMap(const TZRMap& a, const TZRMap& b) {
  EXPECT_EQ(a.Source, b.Source);
  EXPECT_EQ(a.FileName, b.FileName);
  ASSERT_EQ(a.DeviceMaps.Count(), b.DeviceMaps.Count());
  for (int i = 0; i < a.DeviceMaps.Count(); ++i) ExpectSameDeviceMap(*a.DeviceMaps.Items(i), *b.DeviceMaps.Items(i));
}

}  // namespace mapexpect
