// A list of pointers guarded by its own recursive lock.
//
// The list never holds the same pointer twice. Each operation takes the lock
// for its whole duration; LockList/UnlockList let a caller walk the items with
// Count and Get as one step. Subclasses override Clear and Delete to free what
// their items own; Remove goes through the virtual IndexOf and Delete.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

template <typename T>
class TLockList {
 public:
  TLockList() = default;
  virtual ~TLockList() { std::lock_guard<std::recursive_mutex> guard(lock_); }
  TLockList(const TLockList&) = delete;
  TLockList& operator=(const TLockList&) = delete;

  void LockList() { lock_.lock(); }
  void UnlockList() { lock_.unlock(); }
  std::recursive_mutex& Lock() { return lock_; }

  // Appends `item` unless present; returns its index either way.
  virtual int Add(T* item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int found = IndexOf(item);
    if (found >= 0) return found;
    items_.push_back(item);
    return static_cast<int>(items_.size()) - 1;
  }

  virtual int IndexOf(T* item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }

  virtual void Delete(int index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
  }

  void Remove(T* item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
  }

  virtual void Clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    items_.clear();
  }

  void Put(int index, T* item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (index >= 0 && index < Count()) items_[static_cast<std::size_t>(index)] = item;
  }

  // The item at `index`, or null outside the list.
  T* Get(int index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)] : nullptr;
  }

  int Count() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int>(items_.size());
  }

 private:
  std::recursive_mutex lock_;
  std::vector<T*> items_;
};
