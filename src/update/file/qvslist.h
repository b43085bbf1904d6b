// The owning lists of the update model (items, sections, setup records,
// block buffers). Each carries a recursive lock: every operation takes it,
// and a caller that needs several operations to agree holds it around them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class TQVSOwnedList {
 public:
  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }

  // Appends and takes ownership. Because the list owns its items, the same
  // item can never be added twice.
  T* Add(std::unique_ptr<T> item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    return items_.back().get();
  }

  // Index of `item`, or -1.
  [[nodiscard]] int IndexOf(const T* item) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == item) return static_cast<int>(i);
    }
    return -1;
  }

  [[nodiscard]] std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  [[nodiscard]] T* Get(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < items_.size() ? items_[index].get() : nullptr;
  }

  // Destroys every item.
  void Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

  // Iteration over the owned items; hold the lock while iterating when
  // another thread may change the list.
  [[nodiscard]] auto begin() const { return items_.begin(); }
  [[nodiscard]] auto end() const { return items_.end(); }

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<T>> items_;
};
