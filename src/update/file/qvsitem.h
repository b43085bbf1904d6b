// Named numbers of the configuration catalogue: actions, operators, block
// types (TQVSItem) and the items of a configuration block (TQVSCfgItem).
#pragma once

#include <cstdint>
#include <string>

#include "common/locklist.h"

class TQVSItem {
 public:
  TQVSItem(std::int32_t number, std::string name) : Number(number), Name(std::move(name)) {}
  virtual ~TQVSItem() = default;

  std::int32_t Number;  // the key
  std::string Name;
};

// Item type codes of a configuration item.
enum TQVSItemType : std::uint8_t {
  ItemU8 = 0,
  ItemS8 = 1,
  ItemU16 = 2,
  ItemS16 = 3,
  ItemU32 = 4,
  ItemS32 = 5,
};

class TQVSCfgItem : public TQVSItem {
 public:
  TQVSCfgItem(std::int32_t number, std::string name, std::int32_t offset, std::uint8_t itemType)
      : TQVSItem(number, std::move(name)), Offset(offset), ItemType(itemType) {}

  // Width in bytes of the item type, 0 for an unknown type.
  [[nodiscard]] int Width() const;
  [[nodiscard]] bool IsSigned() const;

  std::int32_t Offset;    // byte offset in the block
  std::uint8_t ItemType;  // TQVSItemType
};

template <class Item>
class TQVSItemListOf : public TLockList<std::unique_ptr<Item>> {
 public:
  // The first item with that number, or null.
  [[nodiscard]] const Item* FindByNumber(std::int32_t number) const {
    return this->FindFirst([number](const Item& item) { return item.Number == number; });
  }
};

using TQVSItemList = TQVSItemListOf<TQVSItem>;
using TQVSCfgItemList = TQVSItemListOf<TQVSCfgItem>;
