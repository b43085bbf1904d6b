/*
 * Keeps a mutex-guarded deque of calls that any thread fills through Post and the pumping thread
 * drains.
 */
#include "device/discovery/dispatcher.h"

#include <chrono>

void TCallQueue::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_all();
}

int TCallQueue::RunPending() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Swapping takes the whole batch at once. Calls posted while it runs wait for the next pump.
    due.swap(calls_);
  }
  // Run without the lock: a call may post further calls.
  for (auto& call : due) call();
  return static_cast<int>(due.size());
}

int TCallQueue::WaitAndRun(int timeoutMs) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    posted_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !calls_.empty(); });
  }
  return RunPending();
}
