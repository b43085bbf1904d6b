// The configuration catalogue: block types with their names, sizes and
// memory groups, the items of every block, and the names of the actions and
// operators of a section. Built once and shared read-only by every section.
// The block types are the section types of the memory-block table
// (device/blocks/memoryblocks.h), which gives their names and sizes; their
// group follows from the directory that lists them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "update/file/qvsitem.h"

// Section actions (record byte 0).
enum TQVSAction : std::uint8_t { ActionCreate = 1, ActionModify = 2, ActionDelete = 3 };

// Section operators (record byte 12).
enum TQVSOperator : std::uint8_t {
  OperatorEqual = 1,
  OperatorAdd = 2,
  OperatorSubtract = 3,
  OperatorMultiply = 4,
  OperatorDivide = 5,
  OperatorOr = 6,
  OperatorAnd = 7,
};

// Block types that hold the addresses of other blocks.
enum TQVSDirectoryType : std::uint8_t {
  BlockROFlashTable = 1,
  BlockRWFlashTable = 5,
  BlockFramTable = 9,
  BlockFeature = 17,
};

class TQVSCatalogue {
 public:
  static constexpr int BlockTypeCount = 32;

  static const TQVSCatalogue& Instance();

  // Size in bytes of a block type, 0 for an unknown type.
  static int BlockSize(int type);
  // 1 read-only flash, 2 read-write flash, 3 data memory; 0 for the three
  // flash and data directories and any unknown number.
  static int Group(int type);

  // The name of a block type, or "Invalid".
  [[nodiscard]] std::string BlockName(int type) const;
  // The items of a block type; null for the directories 1, 5 and 9 and for
  // unknown numbers.
  [[nodiscard]] const TQVSCfgItemList* ItemsOf(int type) const;

  [[nodiscard]] const TQVSItemList& Actions() const { return actions_; }
  [[nodiscard]] const TQVSItemList& Blocks() const { return blocks_; }
  [[nodiscard]] const TQVSItemList& Operators() const { return operators_; }

 private:
  TQVSCatalogue();

  TQVSItemList actions_;
  TQVSItemList blocks_;
  TQVSItemList operators_;
  std::array<std::unique_ptr<TQVSCfgItemList>, BlockTypeCount + 1> items_;
};
