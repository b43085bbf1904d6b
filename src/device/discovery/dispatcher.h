// Delivery of calls on the owner's thread.
//
// Worker threads (the device scan, thread ends) hand work that must run on
// the thread owning the models to a dispatcher. The desktop application's
// dispatcher posts into its event loop; the command-line tool and the tests
// use TCallQueue and pump it themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TDispatcher {
 public:
  virtual ~TDispatcher() = default;
  // Queues `call` to run later on the owner's thread. Safe from any thread.
  virtual void Post(std::function<void()> call) = 0;
};

// A queue of calls run by whichever thread pumps it: the owner thread.
class TCallQueue : public TDispatcher {
 public:
  void Post(std::function<void()> call) override;
  // Runs every call queued so far, in order; returns how many ran.
  int RunPending();
  // Waits up to `timeoutMs` for at least one call, then runs what is
  // queued; returns how many ran.
  int WaitAndRun(int timeoutMs);

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;  // guarded by lock_
};
