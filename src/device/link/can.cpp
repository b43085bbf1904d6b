/*
 * Moves CAN frames between callers and a USB link. Send packs frames into tunnel packets and sends
 * them. Frames arriving from USB are stored by QueueFrame as 17-byte records in a byte queue. The
 * dispatch thread takes them out through PopFrame and hands them to matching listeners through
 * DispatchFrame.
 */
#include "device/link/can.h"

#include <cstring>
#include <span>

#include "common/bytes.h"
#include "device/link/canreadthread.h"
#include "device/link/usb.h"

namespace {

// A tunnel entry: flags (length code in the low nibble), identifier, data.
constexpr int kEntryHeader = 5;

}  // namespace

// Layout: time stamp at 0, identifier at 4, length at 8, then all eight data bytes at 9 whatever
// Length says, for 4+4+1+8 = 17 bytes.
void TCANFrame::Store(std::uint8_t* record) const {
  const std::span<std::uint8_t> out(record, RecordSize);
  (void)bytes::Put(out, 0, TimeStamp);
  (void)bytes::Put(out, 4, Id);
  (void)bytes::Put(out, 8, Length);
  std::memcpy(record + 9, Data, MaxLength);
}

void TCANFrame::Load(const std::uint8_t* record) {
  const std::span<const std::uint8_t> in(record, RecordSize);
  (void)bytes::Get(in, 0, TimeStamp);
  (void)bytes::Get(in, 4, Id);
  (void)bytes::Get(in, 8, Length);
  std::memcpy(Data, record + 9, MaxLength);
}

TCAN::TCAN(TUSB* usb) : usb_(usb), dispatchThread_(std::make_unique<TCANReadThread>(*this)) {
  // From here on, frames arriving on the USB link are queued on whichever thread delivers them.
  if (usb_) usb_->SetOnCanFrame([this](const TCANFrame& frame) { QueueFrame(frame); });
}

TCAN::~TCAN() {
  // The callback is removed before the dispatch thread stops, so no frame is queued into a link
  // being destroyed.
  if (usb_) usb_->SetOnCanFrame({});
  dispatchThread_.reset();
}

int TCAN::PopFrame(TCANFrame* frame) {
  if (!frame) return LinkFailed;
  std::uint8_t record[TCANFrame::RecordSize];
  {
    // The check and the read share one lock, so a whole record is taken or none. The queue's mutex
    // is recursive, so the queue's own locking inside them still works.
    std::lock_guard<std::recursive_mutex> guard(queue_.Lock());
    if (!queue_.HasAtLeast(TCANFrame::RecordSize)) return LinkNoReply;
    queue_.Read(record, TCANFrame::RecordSize);
  }
  frame->Load(record);
  return 0;
}

TCANNotify* TCAN::Subscribe(std::uint32_t mask, std::uint32_t filterId) {
  auto* listener = new TCANNotify(mask, filterId);
  listeners_.Add(listener);
  return listener;
}

void TCAN::Unsubscribe(TMsgNotify* listener) {
  if (!listener) return;
  auto hold = listeners_.Hold();
  const int index = listeners_.IndexOf(listener);
  // A listener not found here is neither removed nor deleted.
  if (index < 0) return;
  listeners_.Delete(index);
  delete listener;
}

std::unique_ptr<TMsgNotifyList> TCAN::NewListenerSet() { return std::make_unique<TMsgNotifyList>(); }

TCANNotify* TCAN::SubscribeInto(TMsgNotifyList& set, std::uint32_t mask, std::uint32_t filterId) {
  TCANNotify* listener = Subscribe(mask, filterId);
  set.Add(listener);
  return listener;
}

void TCAN::ReleaseListenerSet(std::unique_ptr<TMsgNotifyList> set) {
  if (!set) return;
  auto hold = set->Hold();
  for (int i = 0; i < set->Count(); ++i) {
    Unsubscribe(set->Get(i));
    // The slot is nulled so the set keeps no pointer to the destroyed listener; the set itself is
    // destroyed when `set` goes out of scope.
    set->Put(i, nullptr);
  }
}

int TCAN::Send(const TCANFrame* frames, int count) {
  if (!usb_) return LinkFailed;
  if (!usb_->Connected()) return LinkNotConnected;
  auto packet = std::make_unique<TUSBPacket>();
  packet->Code = CanTunnelCode;
  for (int i = 0; i < count; ++i) {
    if (!frames) return LinkNoFrames;
    const TCANFrame& frame = frames[i];
    if (frame.Length > TCANFrame::MaxLength) return LinkBadLength;
    const int entry = kEntryHeader + frame.Length;
    // Flushes the packet when the next entry would not fit. Eight-byte frames take 13 bytes each,
    // so four of them fill 52 and the fifth starts a new packet.
    if (packet->DataLength + entry > TunnelPacketData) {
      const int result = usb_->Send(packet.get());
      // Packets already sent stay sent; this error, or a later one, returns without sending the
      // frames that remain.
      if (result != 0) return result;
      packet->DataLength = 0;
    }
    const std::span<std::uint8_t> at(packet->Data + packet->DataLength, static_cast<std::size_t>(entry));
    (void)bytes::Put(at, 0, frame.Length);
    (void)bytes::Put(at, 1, frame.Id);
    std::memcpy(at.data() + kEntryHeader, frame.Data, frame.Length);
    packet->DataLength += entry;
  }
  return packet->DataLength > 0 ? usb_->Send(packet.get()) : 0;
}

void TCAN::QueueFrame(const TCANFrame& frame) {
  std::uint8_t record[TCANFrame::RecordSize];
  frame.Store(record);
  queue_.Write(record, TCANFrame::RecordSize);
}

void TCAN::DispatchFrame(const TCANFrame& frame) {
  // Null entries are skipped; each matching listener gets the frame, in list order.
  for (TMsgNotify* listener : listeners_.Hold())
    if (listener && listener->MatchesId(frame.Id)) listener->PutFrame(frame);
}
