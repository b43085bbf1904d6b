// The setup loader against the simulated module: operators on the working
// images, and records that create, delete and modify blocks, read back from
// the module's memory.
#include "update/apply/qvsfileloader.h"

#include <gtest/gtest.h>

#include "update/apply/updatestatus.h"
#include "updatesimfixture.h"

namespace {

// Encodes each description into the fixed section layout. The action is at offset 0, the block
// type at 4, the item number at 8, the operator at 12 and the operand at 16, with zero bytes
// filling the gaps. The writer's output is then copied to the start of the section's Record.
std::unique_ptr<TQVSFile> Record(std::initializer_list<TQVSSectionDescription> sections) {
  auto record = std::make_unique<TQVSFile>();
  for (const TQVSSectionDescription& s : sections) {
    auto section = std::make_unique<TQVSFileSection>();
    bytes::Writer out;
    out.Write(s.Action);
    out.WriteZeros(3);
    out.Write(s.BlockType);
    out.WriteZeros(3);
    out.Write(s.ItemNumber);
    out.Write(s.Operator);
    out.WriteZeros(3);
    out.Write(s.Operand);
    std::copy(out.Data().begin(), out.Data().end(), section->Record.begin());
    record->Sections.Add(std::move(section));
  }
  return record;
}

class SetupLoaderTest : public UpdateSimTest {
 protected:
  // An ASSERT inside a helper returns only from the helper, so a failed write here does not stop
  // the calling test by itself.
  void SetData(std::uint32_t address, std::vector<std::uint8_t> data) {
    ASSERT_TRUE(module_->WriteData(address, data));
  }
};

// Each case gives the block type, the item number, the item's byte offset in the block, the bytes
// before and the operator and operand. It also gives the bytes expected after and the expected
// ChangeCount. Arithmetic wraps at the item's width: 250 + 10 = 260 gives 4 in one byte, and 1000
// - 1001 gives 0xFFFF in two bytes. Division by zero, and an Or or And that alters no bit, count
// no change, while Add counts one even when the value is kept.
TEST_F(SetupLoaderTest, OperatorsWrapAtTheItemWidthAndCountChanges) {
  struct Case {
    std::uint8_t block;
    std::int32_t item;
    std::uint32_t offset;
    std::vector<std::uint8_t> before;
    std::uint8_t op;
    std::int32_t operand;
    std::vector<std::uint8_t> after;
    int changes;
  };
  const Case cases[] = {
      {10, 2, 4, {250}, OperatorAdd, 10, {4}, 1},
      {10, 2, 4, {250}, OperatorAdd, 0, {250}, 1},  // adding counts even without a new value
      {10, 2, 4, {250}, OperatorEqual, 250, {250}, 0},
      {10, 2, 4, {5}, OperatorEqual, 0x107, {7}, 1},  // the operand is taken at the item's width
      {10, 4, 6, {0xE8, 0x03}, OperatorDivide, 0, {0xE8, 0x03}, 0},
      {14, 17, 30, {0xF8, 0xFF}, OperatorDivide, -2, {4, 0}, 1},  // signed 16: -8 / -2
      {10, 4, 6, {0xF8, 0xFF}, OperatorDivide, -2, {0, 0}, 1},    // unsigned 16: 65528 / 65534
      {10, 4, 6, {0xE8, 0x03}, OperatorSubtract, 1001, {0xFF, 0xFF}, 1},
      {10, 4, 6, {0x2C, 0x01}, OperatorMultiply, 300, {0x90, 0x5F}, 1},  // 90000 mod 65536
      {10, 2, 4, {0x0F}, OperatorOr, 0x03, {0x0F}, 0},
      {10, 2, 4, {0x0F}, OperatorOr, 0x30, {0x3F}, 1},
      {10, 2, 4, {0x0F}, OperatorAnd, 0xFF, {0x0F}, 0},
      {10, 2, 4, {0x0F}, OperatorAnd, 0x03, {0x03}, 1},
  };
  // Each case builds a fresh loader, so its ChangeCount starts from nothing. The case's own bytes
  // are written into the module before the loader reads it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item << " op " << int(c.op) << " operand " << c.operand);
    const std::uint32_t block = AddressOf(c.block);
    SetData(block + c.offset, c.before);
    TQVSFileLoader loader(*manager_, lfc_);
    ASSERT_EQ(loader.ApplySetupFile(*Record({{ActionModify, c.block, c.item, c.op, c.operand}})), 0);
    // The result is read from the loader's image of the block, not from the module, because
    // nothing is written back here. The pointer is dereferenced unchecked, so the block must
    // exist.
    const TQVSDeviceBuffer& buffer = *loader.Group3.FindByType(c.block);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.Image.begin() + c.offset,
                                        buffer.Image.begin() + c.offset + c.after.size()),
              c.after);
    EXPECT_EQ(buffer.ChangeCount, c.changes);
  }
}

TEST_F(SetupLoaderTest, UnknownActionsAndOperatorsFailTheSection) {
  TQVSFileLoader loader(*manager_, lfc_);
  // Action 4 is not a known action.
  EXPECT_EQ(loader.ApplySetupFile(*Record({{4, 10, 2, 1, 0}})), SetupUnknownOperation);
  // The first section applies and the second, with operator 8, fails, which leaves SectionsDone at
  // 1.
  EXPECT_EQ(loader.ApplySetupFile(*Record({{ActionModify, 10, 2, 1, 3}, {ActionModify, 10, 2, 8, 0}})),
            SetupUnknownOperation);
  EXPECT_EQ(loader.SectionsDone, 1);
  // Directories, unknown block types and unknown items are left alone.
  EXPECT_EQ(loader.ApplySetupFile(*Record(
                {{ActionCreate, 9, 0, 0, 0}, {ActionModify, 40, 1, 1, 0}, {ActionModify, 10, 99, 1, 0}})),
            0);
}

TEST_F(SetupLoaderTest, RecordForAnotherModuleChangesNothing) {
  // The serial-number filter names a different module, so neither section is applied.
  auto record = Record({{ActionModify, 2, 3, OperatorEqual, 4}, {ActionDelete, 12, 0, 0, 0}});
  record->Filter.SerialNumbers = {"LFC999999"};
  TQVSFileLoader loader(*manager_, lfc_);
  int progress = 0;
  // Counts block-write progress events; with nothing applied, WriteDataBlocks must raise none.
  loader.OnBlockProgress = [&](TQVSFileLoader&) { ++progress; };
  EXPECT_EQ(loader.ApplySetupFile(*record), 0);
  EXPECT_FALSE(loader.HasFlashChanges());
  EXPECT_EQ(loader.WriteDataBlocks(), 0);
  EXPECT_EQ(progress, 0);
}

// Block 12 occupies 14 bytes, so after it is deleted blocks 14 and 18 start 14 bytes lower. Every
// remaining block keeps its contents.
TEST_F(SetupLoaderTest, DeletingADataBlockMovesTheFollowingBlocksUp) {
  const std::map<int, std::vector<std::uint8_t>> before = Blocks();
  const std::uint32_t engineTemp = AddressOf(14);
  const std::uint32_t mapSwitch = AddressOf(18);
  TQVSFileLoader loader(*manager_, lfc_);
  ASSERT_EQ(loader.ApplySetupFile(*Record({{ActionDelete, 12, 0, 0, 0}})), 0);
  ASSERT_EQ(loader.WriteDataBlocks(), 0);

  // An address of 0 means block 12 is no longer listed.
  EXPECT_EQ(AddressOf(12), 0u);
  EXPECT_EQ(AddressOf(14), engineTemp - 14);
  EXPECT_EQ(AddressOf(18), mapSwitch - 14);
  std::map<int, std::vector<std::uint8_t>> after = Blocks();
  std::map<int, std::vector<std::uint8_t>> expected = before;
  expected.erase(12);
  EXPECT_EQ(after, expected);
}

TEST_F(SetupLoaderTest, CreatingAMissingDataBlockListsItAndWritesTheGroup) {
  SetData(0x6800 + 64, {0, 0, 0, 0});  // the module lacks "Global Trim"
  std::map<int, std::vector<std::uint8_t>> before = Blocks();
  ASSERT_EQ(before.count(31), 0u);
  TQVSFileLoader loader(*manager_, lfc_);
  // The created block is filled with zeros, and the Modify in the same record sets item 12 in it.
  ASSERT_EQ(
      loader.ApplySetupFile(*Record({{ActionCreate, 31, 0, 0, 0}, {ActionModify, 31, 12, OperatorEqual, 3}})),
      0);
  // Both sections touch only data memory, so no flash group needs rewriting.
  EXPECT_FALSE(loader.HasFlashChanges());
  ASSERT_EQ(loader.WriteDataBlocks(), 0);

  // The created block is 25 bytes long, its first byte holds that length, and item 12 sits at byte
  // 24.
  std::vector<std::uint8_t> globalTrim(25, 0);
  globalTrim[0] = 25;
  globalTrim[24] = 3;
  before[31] = globalTrim;
  EXPECT_EQ(Blocks(), before);
  // The new block is placed directly after block 30, and block 32 follows at +25.
  EXPECT_EQ(AddressOf(31), AddressOf(30) + 70);
  EXPECT_EQ(AddressOf(32), AddressOf(31) + 25);
}

TEST_F(SetupLoaderTest, NoChangesWriteNothing) {
  TQVSFileLoader loader(*manager_, lfc_);
  // Or with operand 0 sets no bit, so the block is unchanged.
  ASSERT_EQ(loader.ApplySetupFile(*Record({{ActionModify, 10, 2, OperatorOr, 0}})), 0);
  EXPECT_FALSE(loader.HasFlashChanges());
  EXPECT_EQ(loader.WriteDataBlocks(), 0);
  // Percent stays 0 because no block write started.
  EXPECT_EQ(loader.Percent, 0);
}

// The whole update: flash blocks of both groups through the boot
// application, then the data-memory blocks through the main application.
TEST_F(SetupLoaderTest, UpdateWithFlashAndDataChangesLeavesBlocksAsDesigned) {
  // Blocks read before the update become the expected state once the four edits below are applied
  // to them.
  std::map<int, std::vector<std::uint8_t>> expected = Blocks();
  TQVUFileDescription d;
  d.Seeds = {3, 4, 5, 6};
  d.SetupFiles.resize(2);
  d.SetupFiles[0].Name = "Cylinders";
  d.SetupFiles[0].Sections = {{ActionModify, 2, 3, OperatorEqual, 4}, {ActionModify, 6, 3, OperatorEqual, 2}};
  d.SetupFiles[1].Name = "Features";
  d.SetupFiles[1].Sections = {{ActionDelete, 12, 0, 0, 0}, {ActionModify, 10, 4, OperatorAdd, 1}};
  auto loader = MakeLoader(lfc_);
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);
  EXPECT_EQ(loader->Error, 0) << ::testing::PrintToString(view_.statuses);
  EXPECT_EQ(view_.statuses.back(), "File Load Completed Successfully");
  // Both flash groups are written during a single visit to the boot application.
  EXPECT_EQ(std::count(view_.statuses.begin(), view_.statuses.end(), "Requesting Device Boot Application..."),
            1);
  // The count 4 is the total of sections across both setup records.
  EXPECT_EQ(view_.statuses[0], "Processing Configuration Update [1 of 4]");
  EXPECT_EQ(view_.statuses[3], "Processing Configuration Update [4 of 4]");
  EXPECT_FALSE(module_->InBootloader());

  // Item 3 of blocks 2 and 6 is the byte at offset 5. Item 4 of block 10 is the 16-bit value at
  // offset 6, raised by one.
  expected[2][5] = 4;
  expected[6][5] = 2;
  expected.erase(12);
  std::uint16_t rate = 0;
  ASSERT_TRUE(bytes::Get(std::span<const std::uint8_t>(expected[10]), 6, rate));
  ASSERT_TRUE(bytes::Put(std::span<std::uint8_t>(expected[10]), 6, static_cast<std::uint16_t>(rate + 1)));
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(FlashWord(0x7000), 20u);
  EXPECT_EQ(FlashWord(0x7000 + 4), 0x7014u);
  EXPECT_EQ(FlashWord(0x8000 + 8), 0x8014u + 24);
}

// Rewriting a flash group whose directory names a block that could not be
// read would drop that block: the group is left alone and the update fails.
TEST_F(SetupLoaderTest, FlashGroupWithAnUnreadableBlockIsNotRewritten) {
  ASSERT_TRUE(module_->WriteFlash(0x7000 + 8,
                                  std::vector<std::uint8_t>{0x00, 0x90, 0, 0}));  // "ADC" outside its window
  // Kept so the flash sector can be compared after the failed update, to show the group was not
  // rewritten.
  const std::vector<std::uint8_t> sector = module_->ReadFlash(0x7000, 0x1000);
  TQVUFileDescription d;
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections = {{ActionModify, 2, 3, OperatorEqual, 4}};
  auto loader = MakeLoader(lfc_);
  // UpdateDevice returns 0 even here; the failure is reported through Error.
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);
  EXPECT_EQ(loader->Error, SetupIncompleteGroup);
  EXPECT_EQ(view_.statuses.back(), "Error Loading File");
  // The flash sector is byte-for-byte the same as before the update.
  EXPECT_EQ(module_->ReadFlash(0x7000, 0x1000), sector);
  EXPECT_FALSE(module_->InBootloader());
}

}  // namespace
