/*
 * The base owns the worker thread and a terminated flag that a mutex and a condition variable
 * guard. Terminate wakes a sleeping WaitUntil at once, and Stop also joins the thread.
 */
#include "channels/polling/updatethread.h"

#include "device/discovery/devicemanager.h"

TUpdateThread::TUpdateThread(TRawValueSink& channelDevice) : ChannelDevice(channelDevice) {}

TUpdateThread::~TUpdateThread() { Stop(); }

void TUpdateThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TUpdateThread::Stop() {
  Terminate();
  WaitFor();
}

void TUpdateThread::Terminate() {
  {
    // The flag is set under the same lock that WaitUntil's predicate reads, so a notify cannot
    // fall between that check and the sleep.
    std::lock_guard hold(mutex_);
    terminated_ = true;
  }
  wake_.notify_all();
}

void TUpdateThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

bool TUpdateThread::Terminated() {
  std::lock_guard hold(mutex_);
  return terminated_;
}

bool TUpdateThread::WaitUntil(Clock::time_point deadline) {
  std::unique_lock hold(mutex_);
  // This is true on timeout and false once terminated_ is set; a spurious wakeup checks the flag
  // again.
  return !wake_.wait_until(hold, deadline, [this] { return terminated_; });
}

TZR5* TUpdateThread::LookUpDriver(TDevManager* devManager, const TDeviceID& id, std::uint8_t lookupMode) {
  if (!devManager) return nullptr;
  switch (lookupMode) {
    case 0: return devManager->DriverOf(id);
    case 1: return devManager->DriverFor(id);
    default: return nullptr;
  }
}
