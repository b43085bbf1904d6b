// The dispatch thread of a USB packet link: hands every queued packet to its
// listeners, or to the CAN unpacker for tunnel packets. It sleeps on the
// packet queue while nothing is queued.
#pragma once

#include <atomic>
#include <thread>

class TUSB;

class TUSBReadThread {
 public:
  // Starts at once.
  explicit TUSBReadThread(TUSB& usb);
  // Terminates and joins.
  ~TUSBReadThread();
  TUSBReadThread(const TUSBReadThread&) = delete;
  TUSBReadThread& operator=(const TUSBReadThread&) = delete;

  void Terminate();
  void WaitFor();

 private:
  void Execute();

  TUSB& usb_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};
