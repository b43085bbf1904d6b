/*
 * Keeps distinct values in a vector and finds them by linear search; indexes outside the list are
 * ignored, or give 0, instead of failing.
 */
#include "device/link/integerlist.h"

#include <algorithm>

int TIntegerList::Add(std::int32_t value) {
  const int found = IndexOf(value);
  // A duplicate keeps its first position, so Add never moves earlier values.
  if (found >= 0) return found;
  values_.push_back(value);
  return Count() - 1;
}

int TIntegerList::IndexOf(std::int32_t value) const {
  const auto it = std::find(values_.begin(), values_.end(), value);
  return it == values_.end() ? -1 : static_cast<int>(it - values_.begin());
}

std::int32_t TIntegerList::Get(int index) const {
  return index >= 0 && index < Count() ? values_[static_cast<std::size_t>(index)] : 0;
}

void TIntegerList::Delete(int index) {
  if (index >= 0 && index < Count()) values_.erase(values_.begin() + index);
}
