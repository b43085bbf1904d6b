/*
 * Decodes the signed item number and operand from a section record, and looks up the item it names
 * in the catalogue.
 */
#include "update/file/qvsfilesection.h"

#include "common/bytes.h"

std::int32_t TQVSFileSection::ItemNumber() const {
  std::int32_t number = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(Record), 8, number);
  return number;
}

std::int32_t TQVSFileSection::Operand() const {
  std::int32_t operand = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(Record), 16, operand);
  return operand;
}

const TQVSCfgItem* TQVSFileSection::Item() const {
  // Null for directory types, unknown types and numbers the block does not list.
  const TQVSCfgItemList* items = ItemsOf(BlockType());
  return items != nullptr ? items->FindByNumber(ItemNumber()) : nullptr;
}
