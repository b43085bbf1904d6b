/*
 * Runs each write on a dedicated thread while the caller waits up to a deadline. The two sides
 * meet through the counters handedOver_ and carriedOut_, the shared buffer data_ and one condition
 * variable.
 */
#include "device/link/boundedwriter.h"

#include <chrono>

// thread_ is the last member, so write_, the lock and the counters already exist when Run starts.
TBoundedWriter::TBoundedWriter(TWrite write) : write_(std::move(write)), thread_([this] { Run(); }) {}

TBoundedWriter::~TBoundedWriter() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool TBoundedWriter::Write(const std::uint8_t* data, std::size_t length, int timeoutMs) {
  // One deadline serves both waits, so the caller waits at most timeoutMs in all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(lock_);
  // A write that timed out earlier may still be blocked.
  if (!changed_.wait_until(guard, deadline, [this] { return handedOver_ == carriedOut_; })) return false;
  data_.assign(data, data + length);
  const std::uint64_t ticket = ++handedOver_;
  changed_.notify_all();
  if (!changed_.wait_until(guard, deadline, [this, ticket] { return carriedOut_ >= ticket; })) return false;
  // If a later write has also been carried out, lastWritten_ holds that write's result, so this
  // one reports false.
  return carriedOut_ == ticket && lastWritten_;
}

void TBoundedWriter::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return stopping_ || handedOver_ != carriedOut_; });
    // A write still pending at stop is run first; the thread leaves only once the counters agree.
    if (handedOver_ == carriedOut_) return;
    // Copied so that the lock can be released during the blocking call, letting Write time out
    // meanwhile.
    const std::vector<std::uint8_t> data = data_;
    guard.unlock();
    const bool written = write_(data.data(), data.size());
    guard.lock();
    lastWritten_ = written;
    ++carriedOut_;
    changed_.notify_all();
  }
}
