/*
 * Runs the dispatch loop on its own thread: it hands out every queued whole packet, then sleeps on
 * the queue until a record arrives or Terminate wakes it.
 */
#include "device/link/usbreadthread.h"

#include <memory>

#include "device/link/usb.h"

TUSBReadThread::TUSBReadThread(TUSB& usb) : usb_(usb), thread_([this] { Execute(); }) {}

TUSBReadThread::~TUSBReadThread() {
  Terminate();
  WaitFor();
}

void TUSBReadThread::Terminate() {
  terminated_ = true;
  usb_.queue_.WakeWaiters();
}

void TUSBReadThread::WaitFor() {
  // The join is skipped on the thread itself, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TUSBReadThread::Execute() {
  const auto packet = std::make_unique<TUSBPacket>();
  while (!terminated_) {
    while (!terminated_ && usb_.PopPacket(packet.get()) == 0) usb_.DispatchPacket(*packet);
    usb_.queue_.WaitHasAtLeast(TUSBPacket::RecordSize, terminated_);
  }
}
