/*
 * Runs a loop on its own thread that reads whole reports into one buffer, sized by SetBufferSize,
 * and hands each full report to OnData. Stop sets the flag and interrupts the blocked read, and
 * WaitFor joins.
 */
#include "device/link/hidreadthread.h"

#include "device/link/hidbackend.h"

THIDReadThread::THIDReadThread(THIDConnection& connection) : connection_(connection) {}

THIDReadThread::~THIDReadThread() {
  Stop();
  // Stop comes first: a blocked ReadReport returns only after InterruptRead.
  WaitFor();
}

void THIDReadThread::SetBufferSize(int size) {
  if (size >= 0 && static_cast<std::size_t>(size) != buffer_.size()) buffer_.assign(static_cast<std::size_t>(size), 0);
}

void THIDReadThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void THIDReadThread::Stop() {
  terminated_ = true;
  connection_.InterruptRead();
}

void THIDReadThread::WaitFor() {
  // Joining from the thread itself would throw, so WaitFor called from OnData just returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void THIDReadThread::Execute() {
  const int size = static_cast<int>(buffer_.size());
  // A buffer of size 0 ends the loop at once.
  while (!terminated_ && size > 0) {
    const int n = connection_.ReadReport(buffer_.data(), size);
    if (n < 0) {
      // The interface is gone; nothing will come any more. The owner
      // notices through ConnectionEnded and closes.
      ended_ = true;
      return;
    }
    // A return of 0 after an interrupt is not delivered, and neither is any report once Stop was
    // called.
    if (n == size && !terminated_ && OnData) OnData(*this, buffer_.data(), size);
  }
}
