/*
 * Checks the file filter on its own, with no module: KindTest 0 lets every kind through and 1
 * admits only kinds whose bit is set in the mask, while each serial, model and map type list
 * passes when empty or when any entry equals the value, letters compared without case.
 */
#include "update/file/zrfilefilter.h"

#include <gtest/gtest.h>

namespace {

TEST(ZRFileFilter, KindTestFollowsTheMaskBits) {
  struct Case {
    std::uint8_t kindTest;
    std::uint32_t fileMask;
    std::vector<int> accepted;
    std::vector<int> refused;
  };
  // 0xFFFFFFFF keeps only bits 0 to 5, so six kinds pass; 0xC1 keeps just bit 0 once the bits
  // above 5 go, leaving kind 1.
  const Case cases[] = {
      {0, 0x00, {1, 2, 3, 4, 6, 7, 8}, {}},
      {1, 0x08, {6}, {1, 2, 3, 4, 7, 8}},
      {1, 0x2C, {3, 6, 8}, {1, 2, 4, 7}},
      {1, 0xFFFFFFFF, {1, 2, 3, 6, 7, 8}, {4, 5, 9, 10}},  // kinds without a bit never pass
      {1, 0x000000C1, {1}, {2, 3, 6, 7, 8}},               // bits above 5 are dropped
  };
  for (const Case& c : cases) {
    TZRFileFilter filter;
    filter.KindTest = c.kindTest;
    filter.SetKindMask(c.fileMask);
    for (int kind : c.accepted)
      EXPECT_TRUE(filter.AcceptsKind(kind)) << "mask " << c.fileMask << " kind " << kind;
    for (int kind : c.refused)
      EXPECT_FALSE(filter.AcceptsKind(kind)) << "mask " << c.fileMask << " kind " << kind;
  }
  TZRFileFilter filter;
  filter.SetKindMask(0x000000C1);
  EXPECT_EQ(filter.KindMask, 0x01);
}

TEST(ZRFileFilter, ListsPassWhenEmptyOrWhenAnEntryMatches) {
  TZRFileFilter filter;
  EXPECT_TRUE(filter.AcceptsSerialNumber("anything"));
  EXPECT_TRUE(filter.AcceptsModelNumber("anything"));
  EXPECT_TRUE(filter.AcceptsMapType(9));

  filter.SerialNumbers = {"lfc000123"};
  filter.ModelNumbers = {"Model-A", "Model-B"};
  filter.MapTypes = {5, 70000};
  EXPECT_TRUE(filter.AcceptsSerialNumber("LFC000123"));
  EXPECT_FALSE(filter.AcceptsSerialNumber("LFC000124"));
  EXPECT_FALSE(filter.AcceptsSerialNumber("LFC00012"));
  EXPECT_TRUE(filter.AcceptsModelNumber("MODEL-B"));
  EXPECT_FALSE(filter.AcceptsModelNumber("Model-C"));
  EXPECT_TRUE(filter.AcceptsMapType(5));
  EXPECT_FALSE(filter.AcceptsMapType(6));
  // 70000 cast to 16 bits is 4464, which no entry in the list equals.
  EXPECT_FALSE(filter.AcceptsMapType(static_cast<std::uint16_t>(70000)));  // the module's word is 16 bits

  filter.KindTest = 1;
  // Clear empties the lists and zeroes the mask but keeps KindTest.
  filter.Clear();
  EXPECT_TRUE(filter.SerialNumbers.empty() && filter.ModelNumbers.empty() && filter.MapTypes.empty());
  EXPECT_EQ(filter.KindMask, 0);
  EXPECT_EQ(filter.KindTest, 1);
}

}  // namespace
