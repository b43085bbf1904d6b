/*
 * Pins the static catalogue of setup block types, items, actions and operators that the loader
 * uses to find bytes in a module's block, and the section record that names them. The items of
 * each typed block must fit inside BlockSize, each under its own number, with item 1 a u32 "Size"
 * at offset 0. Block types 1, 5 and 9 have no item list. Spot checks cover items whose numbers do
 * not follow their offsets and bytes that no item covers. TQVSFileSection is read straight from
 * its 20-byte record.
 */
#include "update/file/qvscatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "update/file/qvsfilesection.h"

namespace {

const TQVSCatalogue& Catalogue() { return TQVSCatalogue::Instance(); }

const TQVSCfgItem* ItemOf(int type, int number) {
  const TQVSCfgItemList* items = Catalogue().ItemsOf(type);
  return items != nullptr ? items->FindByNumber(number) : nullptr;
}

// A mistyped row would put an item outside its block or give two items one
// number; the loader would then write the wrong bytes of a module's block.
TEST(QVSCatalogue, EveryItemLiesInsideItsBlockUnderAUniqueNumber) {
  for (int type = 1; type <= TQVSCatalogue::BlockTypeCount; ++type) {
    const TQVSCfgItemList* items = Catalogue().ItemsOf(type);
    const bool directory = type == 1 || type == 5 || type == 9;
    ASSERT_EQ(items == nullptr, directory) << "type " << type;
    if (directory) continue;
    std::set<int> numbers;
    for (const auto& item : items->Hold()) {
      EXPECT_TRUE(numbers.insert(item->Number).second)
          << Catalogue().BlockName(type) << " item " << item->Number;
      EXPECT_GT(item->Width(), 0);
      // Offset plus width must not pass the block's end; type 27's last item, at 743 with width 2,
      // ends exactly at BlockSize 745.
      EXPECT_LE(item->Offset + item->Width(), TQVSCatalogue::BlockSize(type)) << item->Name;
    }
    const TQVSCfgItem* size = items->FindByNumber(1);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->Name, "Size");
    EXPECT_EQ(size->Offset, 0);
    EXPECT_EQ(size->ItemType, ItemU32);
  }
}

TEST(QVSCatalogue, BlocksGroupsAndNames) {
  // The group of each type from 0 to 9; types 10 to 32 all fall in group 3, and type 33 in group
  // 0.
  const std::vector<int> groups = {0, 0, 1, 1, 1, 0, 2, 2, 2, 0};
  for (int type = 0; type < static_cast<int>(groups.size()); ++type)
    EXPECT_EQ(TQVSCatalogue::Group(type), groups[type]);
  for (int type = 10; type <= 32; ++type) EXPECT_EQ(TQVSCatalogue::Group(type), 3);
  EXPECT_EQ(TQVSCatalogue::Group(33), 0);
  EXPECT_EQ(TQVSCatalogue::BlockSize(27), 745);
  EXPECT_EQ(TQVSCatalogue::BlockSize(33), 0);
  EXPECT_EQ(Catalogue().Blocks().Count(), 32u);
  EXPECT_EQ(Catalogue().Actions().FindByNumber(3)->Name, "Delete");
  EXPECT_EQ(Catalogue().Operators().FindByNumber(6)->Name, "OR [|=]");
  // Operator numbers stop before 8; an unknown number gives nullptr, not a default entry.
  EXPECT_EQ(Catalogue().Operators().FindByNumber(8), nullptr);
}

TEST(QVSCatalogue, ItemsThatTheTablesSpellOutOfOrderOrLeaveOut) {
  EXPECT_EQ(Catalogue().ItemsOf(9), nullptr);
  EXPECT_EQ(Catalogue().ItemsOf(27)->Count(), 243u);

  struct Case {
    int type, number;
    const char* name;
    int offset;
    std::uint8_t itemType;
  };
  // Offsets do not always follow numbers: in block 19, item 15 sits at 27 but item 14 at 34, and
  // block 28's item 34 starts at the odd offset 67.
  const Case cases[] = {
      {7, 10, "Toggle OFF Time 0", 16, ItemU16},
      {7, 11, "Toggle ON Time 0", 18, ItemU16},
      {7, 53, "Flags 3", 100, ItemU32},
      {28, 34, "Minimum Base Target", 67, ItemU16},
      {22, 1, "Size", 0, ItemU32},
      {22, 2, "Mode", 4, ItemU8},
      {27, 243, "Channel Timeout 15", 743, ItemU16},
      {15, 51, "Sensor 1 Pressure 9", 94, ItemS16},
      {19, 15, "Kill Time 4", 27, ItemU32},
      {19, 14, "Channel Mode 3", 34, ItemU8},
  };
  for (const Case& c : cases) {
    const TQVSCfgItem* item = ItemOf(c.type, c.number);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(item->Name, c.name);
    EXPECT_EQ(item->Offset, c.offset) << c.name;
    EXPECT_EQ(item->ItemType, c.itemType) << c.name;
  }

  // "Quick Shift" has no item 6, and its bytes 9, 10 and 35 belong to no item.
  EXPECT_EQ(ItemOf(19, 6), nullptr);
  std::set<int> covered;
  for (const auto& item : Catalogue().ItemsOf(19)->Hold())
    for (int b = 0; b < item->Width(); ++b) covered.insert(item->Offset + b);
  for (int unused : {9, 10, 35}) EXPECT_EQ(covered.count(unused), 0u) << unused;
  EXPECT_EQ(covered.size(), 33u);
}

TEST(QVSFileSection, ReadsItsRecord) {
  TQVSFileSection section;
  EXPECT_EQ(section.BlockName(), "Invalid");
  EXPECT_EQ(section.Item(), nullptr);
  // Layout as read here: the action in byte 0 (bytes 1 to 3 ignored), then little-endian 32-bit
  // words for block type 21, item number 3, operator 5 and operand 0xFFFFFFFE, which reads signed
  // as -2.
  section.Record = {2, 0xEE, 0xEE, 0xEE, 21, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(section.Action(), 2);
  EXPECT_EQ(section.BlockName(), "Rev Overrun");
  EXPECT_EQ(section.Group(), 3);
  EXPECT_EQ(section.ItemNumber(), 3);
  EXPECT_EQ(section.Operator(), 5);
  EXPECT_EQ(section.Operand(), -2);
  ASSERT_NE(section.Item(), nullptr);
  EXPECT_EQ(section.Item()->Name, "Hysteresis RPM");
  // A type past the catalogue falls back to the "Invalid" name and group 0, like the empty
  // section.
  section.SetBlockType(40);
  EXPECT_EQ(section.BlockName(), "Invalid");
  EXPECT_EQ(section.Group(), 0);
}

}  // namespace
