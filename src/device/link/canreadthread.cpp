/*
 * Drains the link's frame queue to its listeners, then sleeps until a whole record is queued or
 * termination is asked for.
 */
#include "device/link/canreadthread.h"

#include "device/link/can.h"

TCANReadThread::TCANReadThread(TCAN& can) : can_(can), thread_([this] { Execute(); }) {}

TCANReadThread::~TCANReadThread() {
  Terminate();
  WaitFor();
}

void TCANReadThread::Terminate() {
  terminated_ = true;
  // Wakes the queue wait so that the loop sees the flag.
  can_.queue_.WakeWaiters();
}

void TCANReadThread::WaitFor() {
  // Never joins from its own thread, where joining would fail.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TCANReadThread::Execute() {
  TCANFrame frame;
  while (!terminated_) {
    while (!terminated_ && can_.PopFrame(&frame) == 0) can_.DispatchFrame(frame);
    can_.queue_.WaitHasAtLeast(TCANFrame::RecordSize, terminated_);
  }
}
