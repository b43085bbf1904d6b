// Byte ring buffer guarded by its own recursive lock.
//
// The buffer holds at most Size - 1 bytes. A write that would fill it
// completely overruns the ring: the write stops and the FIFO is left empty,
// so readers of fixed-size records never see a torn record.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class TFIFO {
 public:
  explicit TFIFO(int size);
  ~TFIFO();
  TFIFO(const TFIFO&) = delete;
  TFIFO& operator=(const TFIFO&) = delete;

  void Clear();
  // Moves up to `len` bytes into `dst`; returns the number moved.
  int Read(std::uint8_t* dst, int len);
  // Stores `src`; returns the bytes kept before an overrun, else `len`.
  int Write(const std::uint8_t* src, int len);
  [[nodiscard]] int Count() const;
  [[nodiscard]] bool HasAtLeast(int n) const;
  [[nodiscard]] int Size() const { return size_; }

  // Blocks until at least `n` bytes are queued, `deadline` has passed or
  // `*stop` (when given) is true. Returns HasAtLeast(n). Writers, Clear and
  // WakeWaiters wake the waiters; the caller must not hold the lock.
  bool WaitHasAtLeast(int n, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop = nullptr);
  // Same without a deadline: for dispatch threads that end through `stop`.
  bool WaitHasAtLeast(int n, const std::atomic<bool>& stop);
  // Wakes every waiter so that it re-examines its stop flag.
  void WakeWaiters();

  // The FIFO's lock, for callers that combine several operations.
  std::recursive_mutex& Lock() const { return lock_; }

 private:
  void SetSize(int size);
  [[nodiscard]] int CountLocked() const;

  mutable std::recursive_mutex lock_;
  std::condition_variable_any dataArrived_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  int size_ = 0;
  int readPos_ = 0;
  int writePos_ = 0;
};
