/*
 * Checks the small link helpers one by one. These are the millisecond timeout and its elapsed-time
 * text, the byte FIFO with its overrun rule and blocking waits, and the duplicate-free integer
 * list. The handler list that fires notify events and the reader that takes input and output
 * report lengths from a HID report descriptor are checked too. Each test builds its object fresh,
 * and only the FIFO waits involve a second thread.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "device/link/fifo.h"
#include "device/link/hiddescriptor.h"
#include "device/link/integerlist.h"
#include "device/link/notifyeventlist.h"
#include "device/link/timeout.h"
#include "device/link/timerstat.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Bytes first, first+1 and so on, wrapping past 255; distinct starts give each round different
// data.
std::vector<std::uint8_t> Sequence(int n, int first = 0) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

}  // namespace

// A zero time-out is rounded up to one millisecond from construction, so the deadline lies between
// the two clock readings plus 1 ms.
TEST(Timeout, ZeroExpiresOneMillisecondAfterRestart) {
  const Clock::time_point before = Clock::now();
  const TTimeout timeout(0);
  const Clock::time_point after = Clock::now();
  EXPECT_GE(timeout.Deadline(), before + 1ms);
  EXPECT_LE(timeout.Deadline(), after + 1ms);
  std::this_thread::sleep_until(timeout.Deadline());
  EXPECT_TRUE(timeout.Expired());
}

TEST(Timeout, NotExpiredBeforeItsLengthAndRestartable) {
  TTimeout timeout(10000);
  EXPECT_FALSE(timeout.Expired());
  // SetTimeout restarts the clock: -1 is already past, and 10000 starts a fresh ten seconds.
  timeout.SetTimeout(-1);
  EXPECT_TRUE(timeout.Expired());
  timeout.SetTimeout(10000);
  EXPECT_FALSE(timeout.Expired());
}

// Milliseconds are shown in brackets as seconds with three decimals, so 12345 gives [12.345].
TEST(TimerStat, TextHasSecondsWithThreeDecimals) {
  EXPECT_EQ(TTimerStat::FormatElapsed(12345), "[12.345]");
  EXPECT_EQ(TTimerStat::FormatElapsed(0), "[0.000]");
  const TTimerStat timer;
  EXPECT_GE(timer.ElapsedMs(), 0.0);
}

TEST(Fifo, EmptyReadLeavesDestinationUntouched) {
  TFIFO fifo(16);
  std::array<std::uint8_t, 4> dst{9, 9, 9, 9};
  EXPECT_EQ(fifo.Read(dst.data(), 4), 0);
  EXPECT_EQ(dst, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
}

// A FIFO of size 16 holds 15 bytes. A write that fits is taken whole, while a 16- or 20-byte write
// still reports 15 yet leaves the FIFO empty. Prefilling 10 or 15 bytes and reading them back
// moves the positions, so the same cases also run across the wrap.
TEST(Fifo, HoldsSizeMinusOneAndEmptiesOnOverrun) {
  struct Case {
    int size;
    int prefill;  // bytes written and read first, to move the positions
    int write;
    int returned;
    int count;
  } const cases[] = {
      {16, 0, 15, 15, 15}, {16, 0, 16, 15, 0}, {16, 10, 15, 15, 15}, {16, 10, 16, 15, 0}, {16, 15, 20, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " prefill " << c.prefill << " write " << c.write);
    TFIFO fifo(c.size);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(c.prefill));
    fifo.Write(scratch.data(), c.prefill);
    fifo.Read(scratch.data(), c.prefill);
    const std::vector<std::uint8_t> data = Sequence(c.write);
    EXPECT_EQ(fifo.Write(data.data(), c.write), c.returned);
    EXPECT_EQ(fifo.Count(), c.count);
  }
}

// With ten slots and 7-byte rounds, round 1 starts at position 7 and wraps past the end, and every
// later round wraps at a different point.
TEST(Fifo, ReadsAndWritesWrapWithoutLoss) {
  TFIFO fifo(10);
  std::vector<std::uint8_t> out(7);
  for (int round = 0; round < 5; ++round) {
    const std::vector<std::uint8_t> in = Sequence(7, round * 7);
    ASSERT_EQ(fifo.Write(in.data(), 7), 7);
    EXPECT_TRUE(fifo.HasAtLeast(7));
    EXPECT_FALSE(fifo.HasAtLeast(8));
    ASSERT_EQ(fifo.Read(out.data(), 7), 7);
    EXPECT_EQ(out, in) << "round " << round;
  }
}

TEST(Fifo, WaitEndsOnDataFromAnotherThreadOrAtDeadline) {
  TFIFO fifo(64);
  // Nothing is written, so the wait ends false at its deadline.
  EXPECT_FALSE(fifo.WaitHasAtLeast(1, Clock::now() + 20ms));

  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    const std::uint8_t bytes[3] = {1, 2, 3};
    fifo.Write(bytes, 3);
  });
  EXPECT_TRUE(fifo.WaitHasAtLeast(3, Clock::now() + 10s));
  writer.join();

  // The flag form of the wait ends when stop is set; WakeWaiters follows the store so that the
  // blocked waiter wakes and sees it.
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop = true;
    fifo.WakeWaiters();
  });
  EXPECT_FALSE(fifo.WaitHasAtLeast(10, stop));
  stopper.join();
}

// Add returns the value's index and does not add a value that is already present: the second
// Add(7) returns 0, and Count stays 2.
TEST(IntegerList, KeepsEachValueOnce) {
  TIntegerList list;
  EXPECT_EQ(list.Add(7), 0);
  EXPECT_EQ(list.Add(-3), 1);
  EXPECT_EQ(list.Add(7), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(-3), 1);
  EXPECT_EQ(list.IndexOf(4), -1);
  EXPECT_EQ(list.Get(1), -3);
}

namespace {

// Handler target that counts its calls and keeps the last sender.
struct Counter {
  int calls = 0;
  void* lastSender = nullptr;
  void Changed(void* sender) {
    ++calls;
    lastSender = sender;
  }
};

}  // namespace

TEST(NotifyEventList, ListsHandlersByObjectAndFunction) {
  Counter first;
  Counter second;
  TNotifyEventList list;
  const TNotifyEvent a = TNotifyEvent::Of<&Counter::Changed>(&first);
  const TNotifyEvent b = TNotifyEvent::Of<&Counter::Changed>(&second);
  EXPECT_EQ(list.Add(a), 0);
  EXPECT_EQ(list.Add(b), 1);
  EXPECT_EQ(list.Add(a), 2);  // the same handler may be listed twice
  EXPECT_EQ(list.IndexOf(b), 1);

  int sender = 0;
  // Fire calls every entry in order, so first, listed twice, is called twice.
  list.Fire(&sender);
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.lastSender, &sender);

  // Remove takes out one entry, the first match, which leaves b and then the second a; Get out of
  // range gives an empty event.
  list.Remove(a);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), b);
  EXPECT_EQ(list.Get(1), a);
  EXPECT_FALSE(list.Get(5));
}

TEST(HidReportDescriptor, GivesReportLengthsWithTheIdByte) {
  // Vendor page, 64-byte input and output reports without report ids.
  const std::vector<std::uint8_t> vendor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                            0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40,
                                            0x09, 0x01, 0x91, 0x02, 0xC0};
  // Lengths count one report id byte even when reports carry no id, so a 64-byte report reads as
  // 65.
  THIDReportLengths lengths;
  ASSERT_TRUE(ParseHIDReportLengths(vendor, lengths));
  EXPECT_EQ(lengths.Input, 65);
  EXPECT_EQ(lengths.Output, 65);
  EXPECT_FALSE(lengths.Numbered);

  // Two numbered input reports: the longer one counts.
  const std::vector<std::uint8_t> numbered = {0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
                                              0x85, 0x02, 0x95, 0x10, 0x81, 0x02};
  // Output is 0 because this descriptor declares no output report.
  ASSERT_TRUE(ParseHIDReportLengths(numbered, lengths));
  EXPECT_EQ(lengths.Input, 17);
  EXPECT_EQ(lengths.Output, 0);
  EXPECT_TRUE(lengths.Numbered);

  // Descriptors that end inside an item: a short item, and a long item
  // (0xFE, data size, tag, data) whose data runs past the end.
  for (const std::vector<std::uint8_t>& cut : {std::vector<std::uint8_t>{0x75, 0x08, 0x96, 0x40},
                                               std::vector<std::uint8_t>{0x75, 0x08, 0xFE, 0x04, 0x10, 0x01}}) {
    // A descriptor cut off inside an item is rejected rather than read past its end.
    EXPECT_FALSE(ParseHIDReportLengths(cut, lengths));
  }
}
