/*
 * A fixed-size byte ring shared between threads: writers append and wake waiters, and readers take
 * bytes in order. Every access holds one recursive mutex, which lets a caller such as PopFrame
 * hold the lock while calling HasAtLeast and Read.
 */
#include "device/link/fifo.h"

using Guard = std::lock_guard<std::recursive_mutex>;

TFIFO::TFIFO(int size) { SetSize(size); }

TFIFO::~TFIFO() { SetSize(0); }

// Resizing discards all queued bytes. A size of zero or less leaves no buffer, and Write then
// accepts nothing.
void TFIFO::SetSize(int size) {
  if (size == size_) return;
  buffer_.reset();
  size_ = size > 0 ? size : 0;
  if (size_ > 0) buffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));
  Clear();
}

void TFIFO::Clear() {
  {
    Guard guard(lock_);
    readPos_ = writePos_ = 0;
  }
  dataArrived_.notify_all();
}

// Returns the number of bytes actually moved, which is fewer than len when fewer are queued.
int TFIFO::Read(std::uint8_t* dst, int len) {
  Guard guard(lock_);
  int moved = 0;
  while (moved < len && readPos_ != writePos_) {
    dst[moved++] = buffer_[static_cast<std::size_t>(readPos_)];
    if (++readPos_ == size_) readPos_ = 0;
  }
  return moved;
}

int TFIFO::Write(const std::uint8_t* src, int len) {
  int written = 0;
  {
    Guard guard(lock_);
    if (size_ == 0) return 0;
    for (; written < len; ++written) {
      buffer_[static_cast<std::size_t>(writePos_)] = src[written];
      if (++writePos_ == size_) writePos_ = 0;
      // The ring is full: readers would take it for empty, and so it is.
      if (writePos_ == readPos_) break;
    }
  }
  if (written > 0) dataArrived_.notify_all();
  return written;
}

// Handles a wrapped ring: with size 10, read at 7 and write at 2, the count is 10+2-7 = 5 bytes.
int TFIFO::CountLocked() const { return writePos_ >= readPos_ ? writePos_ - readPos_ : size_ + writePos_ - readPos_; }

int TFIFO::Count() const {
  Guard guard(lock_);
  return CountLocked();
}

bool TFIFO::HasAtLeast(int n) const {
  Guard guard(lock_);
  return CountLocked() >= n;
}

// Returns whether n bytes are queued, so a time-out or a stop with too little data gives false.
bool TFIFO::WaitHasAtLeast(int n, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop) {
  std::unique_lock<std::recursive_mutex> guard(lock_);
  dataArrived_.wait_until(guard, deadline, [&] { return CountLocked() >= n || (stop && *stop); });
  return CountLocked() >= n;
}

bool TFIFO::WaitHasAtLeast(int n, const std::atomic<bool>& stop) {
  std::unique_lock<std::recursive_mutex> guard(lock_);
  dataArrived_.wait(guard, [&] { return CountLocked() >= n || stop; });
  return CountLocked() >= n;
}

void TFIFO::WakeWaiters() {
  // Taking the lock orders the wake after a waiter's check of its stop flag.
  { Guard guard(lock_); }
  dataArrived_.notify_all();
}
