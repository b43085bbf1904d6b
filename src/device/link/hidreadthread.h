// The thread that reads input reports of one open HID interface and hands
// each one, whole and in arrival order, to OnData.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class THIDConnection;

class THIDReadThread {
 public:
  using DataHandler = std::function<void(THIDReadThread& thread, const std::uint8_t* report, int length)>;

  // Created stopped; Start runs the read loop.
  explicit THIDReadThread(THIDConnection& connection);
  // Stops and joins the thread.
  ~THIDReadThread();
  THIDReadThread(const THIDReadThread&) = delete;
  THIDReadThread& operator=(const THIDReadThread&) = delete;

  // Sizes the report buffer (the input report length); before Start only.
  void SetBufferSize(int size);
  void Start();
  // Asks the loop to end and unblocks its read. Returns at once.
  void Stop();
  // Waits for the loop to end (after Stop).
  void WaitFor();
  // True once the interface reported that it is gone.
  [[nodiscard]] bool ConnectionEnded() const { return ended_; }

  // Called on this thread for each report; set before Start.
  DataHandler OnData;

 private:
  void Execute();

  THIDConnection& connection_;
  std::vector<std::uint8_t> buffer_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};
