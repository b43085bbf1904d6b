// The locked list every shared list is made of: what each kind of item list
// owns, what Add gives back, and what a hold keeps out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/locklist.h"

namespace {

// Pointer items are kept once each: adding a pointer that is already listed gives back its index
// (0 for `a`) and leaves the count at 2. Removing a pointer that is not listed changes nothing,
// and after `a` goes, `b` moves to index 0.
TEST(LockList, KeepsEachPointerOnce) {
  TLockList<int*> list;
  int a = 0;
  int b = 0;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&b), 1);
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Count(), 2);
  int absent = 0;
  list.Remove(&absent);
  EXPECT_EQ(list.Count(), 2);
  list.Remove(&a);
  EXPECT_EQ(list.Get(0), &b);
  EXPECT_EQ(list.Get(1), nullptr);
}

// Writes its name into `gone` when destroyed.
struct Tracked {
  // `Gone` is a reference, so the vector passed in must outlive every `Tracked`; the test declares
  // `gone` before the list and before `kept`.
  Tracked(std::string name, std::vector<std::string>& gone) : Name(std::move(name)), Gone(gone) {}
  ~Tracked() { Gone.push_back(Name); }
  std::string Name;
  std::vector<std::string>& Gone;
};

TEST(LockList, OwnsItsItemsUntilItHandsThemBack) {
  std::vector<std::string> gone;
  std::unique_ptr<Tracked> kept;
  {
    TLockList<std::unique_ptr<Tracked>> list;
    auto first = std::make_unique<Tracked>("first", gone);
    Tracked* firstItem = first.get();
    EXPECT_EQ(list.Add(std::move(first)), 0);
    EXPECT_EQ(list.Add(std::make_unique<Tracked>("second", gone)), 1);
    EXPECT_EQ(list.Add(std::make_unique<Tracked>("third", gone)), 2);
    EXPECT_EQ(list.Add(std::make_unique<Tracked>("fourth", gone)), 3);
    // The very object again: its index, and still one owner.
    EXPECT_EQ(list.Add(std::unique_ptr<Tracked>(firstItem)), 0);
    // The count stays 4 after `firstItem` is added again. `gone` later holds "first" only once, so
    // the list kept a single owner.
    EXPECT_EQ(list.Count(), 4);

    // Delete hands the item at that index back to the caller instead of destroying it, and the
    // items after it shift down one. An index outside the list, such as 7, gives back null.
    kept = list.Delete(1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Name, "second");
    EXPECT_EQ(list.Delete(7), nullptr);
    EXPECT_TRUE(gone.empty()) << "a deleted item goes to the caller";

    // Remove, unlike Delete, destroys the item it takes out, so "first" is recorded here.
    list.Remove(firstItem);
    EXPECT_EQ(gone, std::vector<std::string>{"first"});
    EXPECT_EQ(list.FindFirst([](const Tracked& item) { return item.Name == "fourth"; })->Name, "fourth");
  }
  // The list's end destroys the rest, the last first.
  EXPECT_EQ(gone, (std::vector<std::string>{"first", "fourth", "third"}));
  // `kept` came out through Delete, so it outlives the list.
  EXPECT_EQ(kept->Name, "second");
}

// With value items, duplicates are listed separately. IndexOf and Remove act on the first match
// only, so removing "a" leaves {"b", "a"}.
TEST(LockList, CopiesMayBeListedTwice) {
  TLockList<std::string> list;
  EXPECT_EQ(list.Add("a"), 0);
  EXPECT_EQ(list.Add("b"), 1);
  EXPECT_EQ(list.Add("a"), 2);
  EXPECT_EQ(list.IndexOf("a"), 0);
  list.Remove("a");
  EXPECT_EQ(list.Get(0), "b");
  EXPECT_EQ(list.Get(1), "a");
  EXPECT_EQ(list.Get(2), "") << "outside the list: an empty copy";
}

TEST(LockList, HoldKeepsOtherThreadsOutWhileTheItemsAreWalked) {
  constexpr int kPerThread = 2000;
  TLockList<std::unique_ptr<int>> list;
  std::atomic<bool> go{false};
  auto adder = [&](int base) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i) list.Add(std::make_unique<int>(base + i));
  };
  // Both adders spin until `go` is set, so they start together and add while the walks below run.
  std::thread one(adder, 0);
  std::thread two(adder, kPerThread);
  go = true;
  int holdsWithChange = 0;
  // Each walk takes a hold and counts the items through it, then yields so an adder can try to
  // add. If the hold let an add in, the walked count or a second Count would differ from `before`.
  for (int walk = 0; walk < 50; ++walk) {
    auto hold = list.Hold();
    const int before = list.Count();
    int walked = 0;
    for (const int* item : hold) walked += item != nullptr ? 1 : 0;
    std::this_thread::yield();  // let an adder try to get in
    holdsWithChange += (walked != before || list.Count() != before) ? 1 : 0;
  }
  one.join();
  two.join();
  EXPECT_EQ(holdsWithChange, 0);

  ASSERT_EQ(list.Count(), 2 * kPerThread);
  std::vector<bool> seen(2 * kPerThread, false);
  // The adders add 0..1999 and 2000..3999, so each value indexes its own slot; 4000 slots all true
  // means no add was lost or doubled.
  for (const int* item : list.Hold()) seen[static_cast<std::size_t>(*item)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 2 * kPerThread) << "every add listed once";
}

}  // namespace
