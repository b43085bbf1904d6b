/*
 * Bounds-checked reads and writes of a table's arrays, and lookup of a table by kind key and by
 * its rank among tables of that kind.
 */
#include "map/build/vqmtable.h"

std::int32_t TVQMTable::At(const std::vector<std::int32_t>& values, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return 0;
  return values[static_cast<std::size_t>(index)];
}

void TVQMTable::Put(std::vector<std::int32_t>& values, int index, std::int32_t value) {
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return;
  values[static_cast<std::size_t>(index)] = value;
}

TVQMTable* TVQMTableList::FindByKind(std::uint8_t kindKey, int ordinal) const {
  int seen = 0;
  // seen advances only for tables of the matching kind, because && skips its right side otherwise.
  return FindFirst([&](const TVQMTable& table) { return table.KindKey == kindKey && seen++ == ordinal; });
}
