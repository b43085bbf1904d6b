// A list guarded by its own recursive lock, for lists that several threads
// share. The item type says who owns what:
//   TLockList<std::unique_ptr<T>>  owns its items; removing one destroys it
//   TLockList<T*>                  points at items owned elsewhere
//   TLockList<T>                   holds copies (small records such as handlers)
// A list of pointers, owned or not, never holds the same object twice; a list
// of copies may hold equal ones.
//
// Threading: every operation takes the lock for its whole duration. Hold()
// keeps it for as long as the returned object lives, so that a caller's
// several steps see one state of the list, and walks the items:
//   for (TRawChannel* channel : channels.Hold()) ...
// The lock is recursive: the list's own operations may be called under a hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace locklist {

// How a list sees its items: the element type, what a lookup compares
// (identity for pointers, equality for copies), what Get and a walk give back.
template <typename Item>
struct TItems {
  using Element = Item;
  using Key = const Item&;
  using Got = Item;  // a copy: the list may change once it is unlocked
  static constexpr bool Pointers = false;
  static const Item& View(const Item& item) { return item; }
  static bool Is(const Item& item, Key key) { return item == key; }
  static void Forget(Item&) {}
};

template <typename T>
struct TItems<T*> {
  using Element = T;
  using Key = const T*;
  using Got = T*;
  static constexpr bool Pointers = true;
  static T* View(T* item) { return item; }
  static bool Is(T* item, Key key) { return item == key; }
  static void Forget(T*&) {}
};

template <typename T>
struct TItems<std::unique_ptr<T>> {
  using Element = T;
  using Key = const T*;
  using Got = T*;
  static constexpr bool Pointers = true;
  static T* View(const std::unique_ptr<T>& item) { return item.get(); }
  static bool Is(const std::unique_ptr<T>& item, Key key) { return item.get() == key; }
  // The list already owns this very object: the duplicate handle must not
  // destroy it a second time.
  static void Forget(std::unique_ptr<T>& item) { (void)item.release(); }
};

}  // namespace locklist

template <typename Item>
class TLockList {
  using Items = locklist::TItems<Item>;

 public:
  using Element = typename Items::Element;
  using Key = typename Items::Key;
  using Got = typename Items::Got;

  // Walks the items in list order: a pointer for lists of pointers, a const
  // reference for lists of copies.
  class TIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using reference = decltype(Items::View(std::declval<const Item&>()));
    using value_type = std::remove_cvref_t<reference>;
    using pointer = void;

    TIterator() = default;
    explicit TIterator(typename std::vector<Item>::const_iterator at) : at_(at) {}
    reference operator*() const { return Items::View(*at_); }
    TIterator& operator++() {
      ++at_;
      return *this;
    }
    TIterator operator++(int) {
      TIterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const TIterator&) const = default;

   private:
    typename std::vector<Item>::const_iterator at_;
  };

  // Keeps the list locked while it lives.
  class THold {
   public:
    explicit THold(const TLockList& list) : list_(list), lock_(list.mutex_) {}
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

    [[nodiscard]] TIterator begin() const { return TIterator(list_.items_.begin()); }
    [[nodiscard]] TIterator end() const { return TIterator(list_.items_.end()); }

   private:
    const TLockList& list_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

  TLockList() = default;
  ~TLockList() { Clear(); }
  TLockList(const TLockList&) = delete;
  TLockList& operator=(const TLockList&) = delete;

  [[nodiscard]] THold Hold() const { return THold(*this); }
  // The same lock, taken and released by hand, for callers that keep it
  // across calls of their own.
  void LockList() const { mutex_.lock(); }
  void UnlockList() const { mutex_.unlock(); }

  // Appends `item` and returns its index. A pointer to an object already
  // listed adds nothing and returns that object's index.
  int Add(Item item) {
    std::lock_guard hold(mutex_);
    if constexpr (Items::Pointers) {
      const int found = IndexOf(Items::View(item));
      if (found >= 0) {
        Items::Forget(item);
        return found;
      }
    }
    items_.push_back(std::move(item));
    return static_cast<int>(items_.size()) - 1;
  }

  // Index of the object (pointer lists) or of the first equal copy; -1 when absent.
  [[nodiscard]] int IndexOf(Key key) const {
    std::lock_guard hold(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (Items::Is(items_[i], key)) return static_cast<int>(i);
    return -1;
  }

  // The item at `index`; null (or an empty copy) outside the list.
  [[nodiscard]] Got Get(int index) const {
    std::lock_guard hold(mutex_);
    if (!Holds(index)) return Got{};
    return Got(Items::View(items_[static_cast<std::size_t>(index)]));
  }

  [[nodiscard]] int Count() const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(items_.size());
  }

  // Replaces the item at `index` (an owned one is destroyed); nothing happens
  // outside the list.
  void Put(int index, Item item) {
    std::lock_guard hold(mutex_);
    if (Holds(index)) items_[static_cast<std::size_t>(index)] = std::move(item);
  }

  // Takes the item at `index` out of the list and hands it back: an owned item
  // is destroyed unless the caller keeps it. Empty outside the list.
  Item Delete(int index) {
    std::lock_guard hold(mutex_);
    if (!Holds(index)) return Item{};
    Item item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }

  // Deletes the item IndexOf finds; nothing when it is absent.
  void Remove(Key key) {
    std::lock_guard hold(mutex_);
    (void)Delete(IndexOf(key));
  }

  // Removes every item, the last first, so that an owned item may rely on
  // the ones listed before it until it is gone.
  void Clear() {
    std::lock_guard hold(mutex_);
    while (!items_.empty()) items_.pop_back();
  }

  // The first object for which `match(object)` holds, or null.
  template <typename Match>
    requires Items::Pointers
  [[nodiscard]] Element* FindFirst(Match match) const {
    std::lock_guard hold(mutex_);
    for (const Item& item : items_) {
      Element* object = Items::View(item);
      if (object && match(*object)) return object;
    }
    return nullptr;
  }

  // Orders the objects by `less(a, b)`, keeping equal ones in list order.
  template <typename Less>
    requires Items::Pointers
  void StableSort(Less less) {
    std::lock_guard hold(mutex_);
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const Item& a, const Item& b) { return less(*Items::View(a), *Items::View(b)); });
  }

 private:
  [[nodiscard]] bool Holds(int index) const { return index >= 0 && static_cast<std::size_t>(index) < items_.size(); }

  mutable std::recursive_mutex mutex_;
  std::vector<Item> items_;  // guarded by mutex_
};
