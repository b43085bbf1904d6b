/*
 * Derives a configuration item's byte width and signedness from its type code.
 */
#include "update/file/qvsitem.h"

int TQVSCfgItem::Width() const {
  switch (ItemType) {
    case ItemU8:
    case ItemS8:
      return 1;
    case ItemU16:
    case ItemS16:
      return 2;
    case ItemU32:
    case ItemS32:
      return 4;
    // Unknown codes give a width of 0, and IsSigned is false for them.
    default:
      return 0;
  }
}

bool TQVSCfgItem::IsSigned() const {
  return ItemType == ItemS8 || ItemType == ItemS16 || ItemType == ItemS32;
}
