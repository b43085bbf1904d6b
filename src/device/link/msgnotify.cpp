/*
 * While armed, listeners store each arriving packet or CAN frame as a fixed-size record in their
 * FIFO. The waiting side blocks on the FIFO, disarms, then reads whole records under the FIFO's
 * lock. TMsgNotifyList owns its listeners and waits until every one holds a frame before it reads
 * one frame from each.
 */
#include "device/link/msgnotify.h"

#include "device/link/can.h"
#include "device/link/timeout.h"
#include "device/link/usb.h"

namespace {

// Waits, unless the time-out is 0, until `bytes` are queued or the time-out
// has passed, and then disarms: a listener serves one wait.
void WaitAndDisarm(TMsgNotify& listener, int bytes, int timeoutMs) {
  // A zero time-out only polls: the listener stays armed and the caller checks what is already
  // queued.
  if (timeoutMs == 0) return;
  const TTimeout timeout(timeoutMs);
  listener.Fifo.WaitHasAtLeast(bytes, timeout.Deadline());
  // Disarmed even after a time-out, so later puts drop their records.
  listener.Armed = false;
}

}  // namespace

TMsgNotify::TMsgNotify(std::uint16_t code) : Code(code) {}

TMsgNotify::TMsgNotify(std::uint32_t mask, std::uint32_t filterId) : Mask(mask), FilterId(filterId) {}

int TMsgNotify::WaitPacket(TUSBPacket*, int) { return LinkFailed; }
int TMsgNotify::ReadFrames(TCANFrame*, int, int) { return LinkFailed; }
int TMsgNotify::HasFrames(int) { return LinkFailed; }
void TMsgNotify::PutPacket(const TUSBPacket&) {}
void TMsgNotify::PutFrame(const TCANFrame&) {}

int TUSBNotify::WaitPacket(TUSBPacket* record, int timeoutMs) {
  if (!record) return LinkFailed;
  WaitAndDisarm(*this, TUSBPacket::RecordSize, timeoutMs);
  std::uint8_t bytes[TUSBPacket::RecordSize];
  {
    // The check and the read hold the FIFO lock together, so no other caller can empty it between
    // them.
    std::lock_guard<std::recursive_mutex> guard(Fifo.Lock());
    if (!Fifo.HasAtLeast(TUSBPacket::RecordSize)) return LinkNoReply;
    Fifo.Read(bytes, TUSBPacket::RecordSize);
  }
  record->Load(bytes);
  return 0;
}

void TUSBNotify::PutPacket(const TUSBPacket& record) {
  // A disarmed listener drops the packet; a write that would overrun leaves the FIFO empty, as
  // TFIFO describes.
  if (!Armed) return;
  std::uint8_t bytes[TUSBPacket::RecordSize];
  record.Store(bytes);
  Fifo.Write(bytes, TUSBPacket::RecordSize);
}

int TCANNotify::ReadFrames(TCANFrame* frames, int count, int timeoutMs) {
  // The count must fit in the FIFO's size, counted in whole records.
  if (!frames || count <= 0 || count > Fifo.Size() / TCANFrame::RecordSize) return LinkFailed;
  const int bytes = count * TCANFrame::RecordSize;
  WaitAndDisarm(*this, bytes, timeoutMs);
  // Held across every record read, so the count is taken as one batch.
  std::lock_guard<std::recursive_mutex> guard(Fifo.Lock());
  if (!Fifo.HasAtLeast(bytes)) return LinkNoReply;
  for (int i = 0; i < count; ++i) {
    std::uint8_t record[TCANFrame::RecordSize];
    Fifo.Read(record, TCANFrame::RecordSize);
    frames[i].Load(record);
  }
  return 0;
}

int TCANNotify::HasFrames(int count) {
  // Checks without waiting and without disarming.
  return Fifo.HasAtLeast(count * TCANFrame::RecordSize) ? 0 : LinkNoReply;
}

void TCANNotify::PutFrame(const TCANFrame& frame) {
  if (!Armed) return;
  std::uint8_t record[TCANFrame::RecordSize];
  frame.Store(record);
  Fifo.Write(record, TCANFrame::RecordSize);
}

TMsgNotifyList::~TMsgNotifyList() { Clear(); }

void TMsgNotifyList::Clear() {
  auto hold = Hold();
  for (TMsgNotify* listener : hold) delete listener;
  // The listeners are deleted before the base Clear unlinks them.
  TLockList<TMsgNotify*>::Clear();
}

bool TMsgNotifyList::AllHaveFrame() {
  auto hold = Hold();
  for (TMsgNotify* listener : hold)
    if (listener && listener->HasFrames(1) != 0) return false;
  return true;
}

int TMsgNotifyList::WaitAll(TCANFrame* frames, int timeoutMs) {
  if (!frames) return LinkFailed;
  if (timeoutMs != 0) {
    // Every listener must hold a frame at once; waiting on each in turn
    // until the common deadline does that without polling.
    const TTimeout timeout(timeoutMs);
    // Each pass waits on the listeners in turn against the shared deadline; a listener that
    // already holds a frame returns at once, so the wait moves on to the ones still missing.
    while (!AllHaveFrame() && !timeout.Expired()) {
      for (TMsgNotify* listener : Hold())
        if (listener) listener->Fifo.WaitHasAtLeast(TCANFrame::RecordSize, timeout.Deadline());
    }
  }
  auto hold = Hold();
  // Checked again even after a time-out, which makes a time-out of 0 a poll.
  if (!AllHaveFrame()) return LinkNotAllReplied;
  // Slot i belongs to the i-th entry, so a null entry leaves its slot untouched; reads with
  // time-out 0 leave the listeners armed.
  for (int i = 0; i < Count(); ++i) {
    TMsgNotify* listener = Get(i);
    if (!listener) continue;
    const int result = listener->ReadFrames(&frames[i], 1, 0);
    // Returns at once, and the frames already read from earlier listeners stay consumed.
    if (result != 0) return result;
  }
  return 0;
}
