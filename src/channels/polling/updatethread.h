// Base of the polling threads that keep a channel device's values current.
//
// A thread runs from construction until its owner calls Terminate and
// WaitFor (the destructor does both). It is made by its channel device once
// that device's table is complete. Results reach the channel layer only
// through the device's raw-value sink: channel values and validity, and the
// device's `Updating` flag.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "channels/model/rawvaluesink.h"

class TZR5;
class TDevManager;
class TDeviceID;

class TUpdateThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Milliseconds between polls.
  static constexpr int Period = 50;

  explicit TUpdateThread(TRawValueSink& channelDevice);
  virtual ~TUpdateThread();
  TUpdateThread(const TUpdateThread&) = delete;
  TUpdateThread& operator=(const TUpdateThread&) = delete;

  // Asks the thread to stop; it notices at its next check.
  void Terminate();
  // Waits until the thread has ended. Harmless when it never started.
  void WaitFor();
  [[nodiscard]] bool Terminated();

 protected:
  // Runs `Execute` on a new thread; a subclass calls it last in its
  // constructor, and calls Stop first in its destructor.
  void Start();
  void Stop();
  // The thread's work; nothing in the base.
  virtual void Execute() {}
  // Sleeps until `deadline` or until termination is asked; false when asked.
  bool WaitUntil(Clock::time_point deadline);

  // The module's driver by the channel device's lookup mode: 0 the exact
  // device (DriverOf), 1 the best connected one (DriverFor), else none.
  static TZR5* LookUpDriver(TDevManager* devManager, const TDeviceID& id, std::uint8_t lookupMode);

  // The owning channel device, through the side it offers its thread. Not
  // owned: the device owns this thread and stops it before it goes.
  TRawValueSink& ChannelDevice;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminated_ = false;  // guarded by mutex_
  std::thread thread_;
};
