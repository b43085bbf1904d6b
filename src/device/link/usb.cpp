/*
 * Packet link over a HID interface. Send serialises code, length and data into one stream and cuts
 * it into output reports, each starting with the same random tag. The HID read thread calls
 * AssembleReport, which starts a pending packet on a new tag or appends to it on the same tag, and
 * stores each completed packet as a fixed-size record in the byte queue. The dispatch thread takes
 * records with PopPacket and passes them to DispatchPacket, which feeds listeners or unpacks
 * tunnelled CAN frames. lock_ is held around the queue, the pending packet, listener changes and
 * the CAN handler.
 */
#include "device/link/usb.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "device/link/can.h"
#include "device/link/usbreadthread.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Input report layout: report id, 4-byte tag, then the packet stream.
constexpr int kTagOffset = 1;
// The first report of a packet carries code at 5, length at 7 and data from 9; a continuation
// report carries stream bytes straight from offset 5.
constexpr int kStreamOffset = 5;
constexpr int kCodeOffset = 5;
constexpr int kLengthOffset = 7;
constexpr int kFirstDataOffset = 9;
// The tag that precedes the stream in every outgoing report payload.
constexpr int kTagLength = 4;

}  // namespace

// Record layout: tag at 0, code at 4, length at 6, data at 8, DataLength at 8 + 5120 = 5128; 5128
// + 4 = 5132 = RecordSize.
void TUSBPacket::Store(std::uint8_t* record) const {
  const std::span<std::uint8_t> out(record, RecordSize);
  (void)bytes::Put(out, 0, Tag);
  (void)bytes::Put(out, 4, Code);
  (void)bytes::Put(out, 6, Length);
  // The whole data array is copied whatever DataLength is, so every record has the same size.
  std::memcpy(record + 8, Data, MaxDataLength);
  (void)bytes::Put(out, 8 + MaxDataLength, DataLength);
}

void TUSBPacket::Load(const std::uint8_t* record) {
  const std::span<const std::uint8_t> in(record, RecordSize);
  (void)bytes::Get(in, 0, Tag);
  (void)bytes::Get(in, 4, Code);
  (void)bytes::Get(in, 6, Length);
  std::memcpy(Data, record + 8, MaxDataLength);
  (void)bytes::Get(in, 8 + MaxDataLength, DataLength);
}

// The tag generator is seeded from the steady clock and the object's address.
TUSB::TUSB(std::uint16_t productId)
    : productId_(productId),
      hid_(std::make_unique<THID>()),
      randomState_(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this))) {
  // Runs on the HID read thread for each input report.
  hid_->OnReport = [this](THID&, const std::uint8_t* report, int length) { AssembleReport(report, length); };
  // dispatchThread_ is the last member, so everything the thread touches is constructed before it
  // starts.
  dispatchThread_ = std::make_unique<TUSBReadThread>(*this);
}

TUSB::~TUSB() {
  // The dispatch thread is joined first, while the queue and listeners it reads still exist.
  dispatchThread_.reset();
  // Closing the interface joins its read thread, which may still be
  // assembling a report into the queue.
  hid_.reset();
}

bool TUSB::Connect() {
  // Not under our lock: opening may close the old interface, whose read
  // thread may be waiting for our lock.
  connected_ = hid_->Open(VendorId, productId_);
  return connected_;
}

void TUSB::Disconnect() {
  hid_->Close();
  connected_ = false;
}

bool TUSB::Connected() const { return connected_; }

TUSBNotify* TUSB::Subscribe(std::uint16_t code) {
  Guard guard(lock_);
  // Allocated here and freed only by Unsubscribe.
  auto* listener = new TUSBNotify(code);
  listeners_.Add(listener);
  return listener;
}

void TUSB::Unsubscribe(TMsgNotify* listener) {
  if (!listener) return;
  Guard guard(lock_);
  const int index = listeners_.IndexOf(listener);
  if (index < 0) return;
  listeners_.Delete(index);
  delete listener;
}

// Each draw gives 15 bits, so a tag is high * 65536 + low with bits 15 and 31 always zero, at most
// 0x7FFF7FFF.
std::uint32_t TUSB::NextTag() {
  // A 15-bit linear congruential generator; two draws make one tag.
  const auto draw = [this] {
    randomState_ = randomState_ * 214013u + 2531011u;
    return (randomState_ >> 16) & 0x7FFFu;
  };
  const std::uint32_t high = draw();
  return high * 65536u + draw();
}

int TUSB::Send(TUSBPacket* packet) {
  Guard guard(lock_);
  const int payload = hid_->PayloadSize();
  // With a 64-byte payload, 60 stream bytes fit per report: DataLength 100 gives Length 104, sent
  // as reports holding 60 and 44 bytes.
  const int chunk = payload - kTagLength;
  if (!packet || chunk <= 0 || packet->DataLength < 0 || packet->DataLength > TUSBPacket::MaxDataLength)
    return LinkFailed;

  // Length is set before serialising because it is part of the stream.
  packet->Length = static_cast<std::uint16_t>(packet->DataLength + TUSBPacket::HeaderLength);
  bytes::Writer stream;
  stream.Write(packet->Code);
  stream.Write(packet->Length);
  stream.WriteBytes(std::span<const std::uint8_t>(packet->Data, static_cast<std::size_t>(packet->DataLength)));
  // One tag per packet; every report of this packet carries it.
  packet->Tag = NextTag();

  std::vector<std::uint8_t> report(static_cast<std::size_t>(payload));
  const std::vector<std::uint8_t>& bytes = stream.Data();
  for (int offset = 0; offset < packet->Length; offset += chunk) {
    // Zero fill pads the tail of the last report.
    std::fill(report.begin(), report.end(), 0);
    (void)bytes::Put(std::span<std::uint8_t>(report), 0, packet->Tag);
    const int n = std::min(chunk, packet->Length - offset);
    std::memcpy(report.data() + kTagLength, bytes.data() + offset, static_cast<std::size_t>(n));
    // A failed write abandons the rest of the packet; reports already written stay sent.
    if (hid_->Write(report.data(), payload) != payload) return LinkFailed;
  }
  return 0;
}

// A record is copied out under the lock and decoded outside it.
int TUSB::PopPacket(TUSBPacket* record) {
  if (!record) return LinkFailed;
  std::uint8_t bytes[TUSBPacket::RecordSize];
  {
    Guard guard(lock_);
    if (!queue_.HasAtLeast(TUSBPacket::RecordSize)) return LinkNoReply;
    queue_.Read(bytes, TUSBPacket::RecordSize);
  }
  record->Load(bytes);
  return 0;
}

void TUSB::SetOnCanFrame(CanFrameHandler handler) {
  Guard guard(lock_);
  onCanFrame_ = std::move(handler);
}

void TUSB::AssembleReport(const std::uint8_t* report, int length) {
  // A report shorter than 9 bytes cannot hold tag, code and length and is ignored.
  if (length < kFirstDataOffset) return;
  Guard guard(lock_);
  std::uint32_t tag = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(report, static_cast<std::size_t>(length)), kTagOffset, tag);
  // Any tag other than the pending one discards the pending packet and starts a new one.
  if (pending_ && pending_->Tag == tag) {
    AppendToPacket(report, length);
  } else {
    StartPacket(report, length);
  }
  // Complete once the data received equals Length - 4: Length 104 needs 100 bytes; Length 4
  // completes at once with no data.
  if (pending_ && pendingReceived_ == pending_->Length - TUSBPacket::HeaderLength) {
    pending_->DataLength = pendingReceived_;
    std::uint8_t record[TUSBPacket::RecordSize];
    pending_->Store(record);
    queue_.Write(record, TUSBPacket::RecordSize);
    pending_.reset();
  }
}

void TUSB::StartPacket(const std::uint8_t* report, int length) {
  pending_.reset();
  const std::span<const std::uint8_t> in(report, static_cast<std::size_t>(length));
  TUSBPacket packet;
  (void)bytes::Get(in, kTagOffset, packet.Tag);
  (void)bytes::Get(in, kCodeOffset, packet.Code);
  (void)bytes::Get(in, kLengthOffset, packet.Length);
  // A length outside 4..512 leaves no pending packet, so this report is dropped.
  if (packet.Length < TUSBPacket::HeaderLength || packet.Length > TUSBPacket::MaxIncomingLength) return;
  // Bounded by the declared data and the report size: a 64-byte report with Length 104 takes
  // min(100, 55) = 55 bytes.
  const int taken = std::min(packet.Length - TUSBPacket::HeaderLength, length - kFirstDataOffset);
  std::memcpy(packet.Data, report + kFirstDataOffset, static_cast<std::size_t>(taken));
  pending_ = packet;
  pendingReceived_ = taken;
}

void TUSB::AppendToPacket(const std::uint8_t* report, int length) {
  const int missing = pending_->Length - TUSBPacket::HeaderLength - pendingReceived_;
  // A continuation takes at most what is still missing: with 45 missing, a 64-byte report gives 45
  // of its 59 bytes.
  const int taken = std::min(missing, length - kStreamOffset);
  std::memcpy(pending_->Data + pendingReceived_, report + kStreamOffset, static_cast<std::size_t>(taken));
  pendingReceived_ += taken;
}

void TUSB::DispatchPacket(const TUSBPacket& packet) {
  // Tunnel packets never reach listeners.
  if (packet.Code == CanTunnelCode || packet.Code == CanTunnelTimedCode) {
    UnpackCanFrames(packet);
    return;
  }
  // Every listener whose code matches gets the packet, so several listeners may share one code.
  for (TMsgNotify* listener : listeners_.Hold())
    if (listener && listener->Code == packet.Code) listener->PutPacket(packet);
}

// An entry cut off by the end of the packet is dropped with everything after
// it, rather than filled from bytes that do not belong to the packet.
void TUSB::UnpackCanFrames(const TUSBPacket& packet) {
  Guard guard(lock_);
  // A timed packet starts with a 32-bit base; each entry is an optional time byte, a flags byte
  // whose low nibble is the data length, the id, then the data.
  const bool timed = packet.Code == CanTunnelTimedCode;
  const int dataLength = std::clamp(packet.DataLength, 0, TUSBPacket::MaxDataLength);
  bytes::Reader reader(std::span<const std::uint8_t>(packet.Data, static_cast<std::size_t>(dataLength)));
  std::uint32_t base = 0;
  std::uint8_t previousTime = 0;
  if (timed && !reader.Read(base)) return;
  while (reader.Remaining() > 0) {
    std::uint8_t time = 0;
    std::uint8_t flags = 0;
    TCANFrame frame;
    if (timed) reader.Read(time);
    reader.Read(flags);
    reader.Read(frame.Id);
    frame.Length = static_cast<std::uint8_t>(flags & 0x0F);
    // An oversized length reads no data bytes and yields an empty frame.
    if (frame.Length > TCANFrame::MaxLength) frame.Length = 0;
    reader.ReadBytes(std::span<std::uint8_t>(frame.Data, frame.Length));
    if (!reader.Ok()) return;
    if (timed) {
      // The time byte wraps: previous 250, now 3 moves base up 256, so base 0x1234 with time 0x05
      // gives 0x1205, then 0x1303 after the wrap.
      if (time < previousTime) base += 256;
      previousTime = time;
      frame.TimeStamp = (base & ~0xFFu) | time;
    }
    // The handler runs while lock_ is held.
    if (onCanFrame_) onCanFrame_(frame);
  }
}
