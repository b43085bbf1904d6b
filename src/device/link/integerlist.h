// A list of distinct 32-bit integers, in insertion order.
#pragma once

#include <cstdint>
#include <vector>

class TIntegerList {
 public:
  // Appends `value` unless present; returns its index either way.
  int Add(std::int32_t value);
  [[nodiscard]] int IndexOf(std::int32_t value) const;
  // The value at `index`; 0 outside the list.
  [[nodiscard]] std::int32_t Get(int index) const;
  [[nodiscard]] int Count() const { return static_cast<int>(values_.size()); }
  void Delete(int index);
  void Clear() { values_.clear(); }

 private:
  std::vector<std::int32_t> values_;
};
