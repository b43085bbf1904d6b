// The dispatch thread of a CAN link: hands every queued frame to the
// listeners it matches. It sleeps on the frame queue while nothing is queued.
#pragma once

#include <atomic>
#include <thread>

class TCAN;

class TCANReadThread {
 public:
  // Starts at once.
  explicit TCANReadThread(TCAN& can);
  // Terminates and joins.
  ~TCANReadThread();
  TCANReadThread(const TCANReadThread&) = delete;
  TCANReadThread& operator=(const TCANReadThread&) = delete;

  void Terminate();
  void WaitFor();

 private:
  void Execute();

  TCAN& can_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};
