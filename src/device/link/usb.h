// The packet link of one USB module. Outgoing packets are cut into HID
// reports, incoming reports are reassembled into packets, and a dispatch
// thread hands each packet to the listeners of its code, or, for the two
// codes that tunnel CAN frames, unpacks the frames for the CAN link.
//
// An exchange: Subscribe(reply code), Send(request), WaitPacket on the
// listener, Unsubscribe. Subscribing first keeps a reply that arrives before
// the wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "device/link/fifo.h"
#include "device/link/linkstatus.h"
#include "device/link/msgnotify.h"
#include "device/link/thid.h"

struct TCANFrame;
class TUSBReadThread;

// The modules' USB vendor id.
inline constexpr std::uint16_t VendorId = 0xF055;

// A packet, and the 5,132-byte record stored in packet queues.
struct TUSBPacket {
  static constexpr int MaxDataLength = 5120;
  static constexpr int RecordSize = 5132;
  // Incoming packets carry at most this many stream bytes (4 + 508 data).
  static constexpr int MaxIncomingLength = 512;
  static constexpr int HeaderLength = 4;

  std::uint32_t Tag = 0;
  std::uint16_t Code = 0;
  std::uint16_t Length = 0;  // stream length: DataLength + 4
  std::uint8_t Data[MaxDataLength] = {};
  std::int32_t DataLength = 0;

  // Serialises to and from the queue record (little-endian).
  void Store(std::uint8_t* record) const;
  void Load(const std::uint8_t* record);
};

// Packet codes that carry CAN frames.
inline constexpr std::uint16_t CanTunnelCode = 0x2102;
inline constexpr std::uint16_t CanTunnelTimedCode = 0x2103;

class TUSB {
 public:
  using CanFrameHandler = std::function<void(const TCANFrame& frame)>;

  static constexpr int QueueSize = 204800;

  explicit TUSB(std::uint16_t productId);
  ~TUSB();
  TUSB(const TUSB&) = delete;
  TUSB& operator=(const TUSB&) = delete;

  // Opens (or keeps open) the module's HID interface; discovery calls it on
  // every scan. Returns and stores the result.
  bool Connect();
  // Closes the HID interface; Connected() turns false. Neither Connect nor
  // Disconnect may be called from a report or frame handler.
  void Disconnect();
  [[nodiscard]] bool Connected() const;
  [[nodiscard]] std::uint16_t ProductId() const { return productId_; }
  THID& Hid() { return *hid_; }

  // A new armed listener for packets of `code`, owned by the link until
  // Unsubscribe.
  TUSBNotify* Subscribe(std::uint16_t code);
  // Unlinks and destroys the listener; nothing for null or for a listener
  // that is not subscribed here.
  void Unsubscribe(TMsgNotify* listener);

  // Sends the packet (Length is set from DataLength). 0, or LinkFailed when
  // the device is closed, the packet is invalid or a report could not be
  // written.
  int Send(TUSBPacket* packet);
  // Takes one whole packet from the queue: 0, or LinkNoReply when none is
  // queued.
  int PopPacket(TUSBPacket* record);

  // Installs or removes (empty handler) the receiver of tunnelled CAN frames.
  void SetOnCanFrame(CanFrameHandler handler);

 private:
  friend class TUSBReadThread;

  void AssembleReport(const std::uint8_t* report, int length);
  void StartPacket(const std::uint8_t* report, int length);
  void AppendToPacket(const std::uint8_t* report, int length);
  void DispatchPacket(const TUSBPacket& packet);
  void UnpackCanFrames(const TUSBPacket& packet);
  std::uint32_t NextTag();

  const std::uint16_t productId_;
  mutable std::recursive_mutex lock_;
  std::unique_ptr<THID> hid_;
  std::atomic<bool> connected_{false};
  TFIFO queue_{QueueSize};
  std::optional<TUSBPacket> pending_;
  int pendingReceived_ = 0;
  std::uint32_t randomState_;
  TMsgNotifyList listeners_;
  CanFrameHandler onCanFrame_;
  std::unique_ptr<TUSBReadThread> dispatchThread_;
};
