// A write that may block for long, bounded by a time-out for its caller.
//
// A module that stops taking output reports leaves the system's write call
// blocked until the system gives up on it (seconds for a USB HID transfer),
// and the system's HID writes offer neither a time-out nor a non-blocking
// form. The writer therefore carries each write out on a thread of its own
// and lets the caller wait only up to its time-out. One write runs at a
// time: while one is still blocked, the next fails once its own time-out has
// passed. The data is copied, so a caller whose write timed out may reuse
// its buffer at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TBoundedWriter {
 public:
  // Writes all of `data`; true when all of it was written. Runs on the
  // writer's thread.
  using TWrite = std::function<bool(const std::uint8_t* data, std::size_t length)>;

  explicit TBoundedWriter(TWrite write);
  // Waits for a write still under way (it ends when the system gives up on
  // it or the device goes), then ends the thread.
  ~TBoundedWriter();
  TBoundedWriter(const TBoundedWriter&) = delete;
  TBoundedWriter& operator=(const TBoundedWriter&) = delete;

  // Hands `data` to the writer and waits at most `timeoutMs` in all for the
  // write to be carried out. True when it was, whole; false when it failed,
  // or did not end in time (it may still end later).
  bool Write(const std::uint8_t* data, std::size_t length, int timeoutMs);

 private:
  void Run();

  TWrite write_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> data_;
  // Writes handed over and carried out, counted; a write is under way while
  // they differ.
  std::uint64_t handedOver_ = 0;
  std::uint64_t carriedOut_ = 0;
  bool lastWritten_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
