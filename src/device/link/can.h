// The host side of the CAN bus behind a gateway USB module. Frames are sent
// packed into tunnel packets of code 0x2102 (as few as fit 56 data bytes
// each); frames tunnelled back are queued and a dispatch thread hands each
// to the listeners whose identifier filter it passes.
#pragma once

#include <cstdint>
#include <memory>

#include "device/link/fifo.h"
#include "device/link/linkstatus.h"
#include "device/link/msgnotify.h"

class TUSB;
class TCANReadThread;

// The 17-byte frame record of queues, listeners and sends.
struct TCANFrame {
  static constexpr int RecordSize = 17;
  static constexpr int MaxLength = 8;
  // Bit 30 of the identifier field marks an extended (29-bit) frame.
  static constexpr std::uint32_t ExtendedFlag = 0x40000000;
  static constexpr std::uint32_t IdMask = 0x1FFFFFFF;

  std::uint32_t TimeStamp = 0;  // from 0x2103 packets; 0 otherwise
  std::uint32_t Id = 0;
  std::uint8_t Length = 0;  // data length code, 0..8
  std::uint8_t Data[MaxLength] = {};

  void Store(std::uint8_t* record) const;
  void Load(const std::uint8_t* record);
};

class TCAN {
 public:
  static constexpr int QueueSize = 25600;
  // Data bytes of one tunnel packet, so that it fits one HID report.
  static constexpr int TunnelPacketData = 56;

  // Installs itself as the frame receiver of `usb` (not owned).
  explicit TCAN(TUSB* usb);
  ~TCAN();
  TCAN(const TCAN&) = delete;
  TCAN& operator=(const TCAN&) = delete;

  [[nodiscard]] TUSB* Usb() const { return usb_; }

  // Takes one whole frame from the queue: 0, or LinkNoReply when none is
  // queued.
  int PopFrame(TCANFrame* frame);

  // A new armed listener, owned by the link until Unsubscribe.
  TCANNotify* Subscribe(std::uint32_t mask, std::uint32_t filterId);
  // Unlinks and destroys the listener; nothing for null or for a listener
  // that is not subscribed here.
  void Unsubscribe(TMsgNotify* listener);

  // A set of listeners for an exchange with several replies (WaitAll).
  std::unique_ptr<TMsgNotifyList> NewListenerSet();
  TCANNotify* SubscribeInto(TMsgNotifyList& set, std::uint32_t mask, std::uint32_t filterId);
  // Unsubscribes every listener of the set and destroys the set.
  void ReleaseListenerSet(std::unique_ptr<TMsgNotifyList> set);

  // Sends the frames in order. 0, or the first error: LinkFailed without a
  // USB link (or from its Send), LinkNotConnected, LinkNoFrames for frames
  // without a list, LinkBadLength; frames after an invalid one are not sent.
  int Send(const TCANFrame* frames, int count);

 private:
  friend class TCANReadThread;

  void QueueFrame(const TCANFrame& frame);
  void DispatchFrame(const TCANFrame& frame);

  TUSB* usb_;
  TFIFO queue_{QueueSize};
  TMsgNotifyList listeners_;
  std::unique_ptr<TCANReadThread> dispatchThread_;
};
