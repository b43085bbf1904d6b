// One section of a setup record: a 20-byte record that creates, deletes or
// modifies one configuration block, with the catalogue that names its numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/locklist.h"
#include "update/file/qvscatalogue.h"

class TQVSFileSection {
 public:
  static constexpr std::size_t RecordSize = 20;

  // Record layout: byte 0 action, byte 4 block type, bytes 8-11 item number
  // (signed), byte 12 operator, bytes 16-19 operand (signed); the rest is
  // not interpreted.
  std::array<std::uint8_t, RecordSize> Record{};

  [[nodiscard]] std::uint8_t Action() const { return Record[0]; }
  [[nodiscard]] std::uint8_t BlockType() const { return Record[4]; }
  void SetBlockType(std::uint8_t type) { Record[4] = type; }
  [[nodiscard]] std::int32_t ItemNumber() const;
  [[nodiscard]] std::uint8_t Operator() const { return Record[12]; }
  [[nodiscard]] std::int32_t Operand() const;

  // The name of BlockType(), or "Invalid".
  [[nodiscard]] std::string BlockName() const { return Catalogue().BlockName(BlockType()); }
  [[nodiscard]] int Group() const { return TQVSCatalogue::Group(BlockType()); }
  [[nodiscard]] const TQVSCfgItemList* ItemsOf(int type) const { return Catalogue().ItemsOf(type); }
  // The item the section names in its block, or null.
  [[nodiscard]] const TQVSCfgItem* Item() const;

  [[nodiscard]] const TQVSItemList& Actions() const { return Catalogue().Actions(); }
  [[nodiscard]] const TQVSItemList& Blocks() const { return Catalogue().Blocks(); }
  [[nodiscard]] const TQVSItemList& Operators() const { return Catalogue().Operators(); }

 private:
  static const TQVSCatalogue& Catalogue() { return TQVSCatalogue::Instance(); }
};

using TQVSFileSectionList = TLockList<std::unique_ptr<TQVSFileSection>>;
