// Listeners that wait for replies: a USB listener waits for packets of one
// code, a CAN listener for frames that pass its identifier filter. The
// dispatch threads put into them; the exchanging thread waits on them.
// A listener is armed when created; the first wait disarms it, after which
// it ignores whatever else arrives.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/link/fifo.h"
#include "common/locklist.h"
#include "device/link/linkstatus.h"

struct TUSBPacket;
struct TCANFrame;

class TMsgNotify {
 public:
  // One listener holds 10,240 bytes: one packet record or 602 CAN frames.
  static constexpr int FifoSize = 10240;

  explicit TMsgNotify(std::uint16_t code);
  TMsgNotify(std::uint32_t mask, std::uint32_t filterId);
  virtual ~TMsgNotify() = default;
  TMsgNotify(const TMsgNotify&) = delete;
  TMsgNotify& operator=(const TMsgNotify&) = delete;

  // The base answers every query with LinkFailed and ignores every put.
  virtual int WaitPacket(TUSBPacket* record, int timeoutMs);
  virtual int ReadFrames(TCANFrame* frames, int count, int timeoutMs);
  virtual int HasFrames(int count);
  virtual void PutPacket(const TUSBPacket& record);
  virtual void PutFrame(const TCANFrame& frame);

  // ((id XOR FilterId) AND Mask) = 0.
  [[nodiscard]] bool MatchesId(std::uint32_t id) const { return ((id ^ FilterId) & Mask) == 0; }
  [[nodiscard]] bool IsArmed() const { return Armed; }

  TFIFO Fifo{FifoSize};
  std::atomic<bool> Armed{true};
  const std::uint16_t Code = 0;
  const std::uint32_t Mask = 0;
  const std::uint32_t FilterId = 0;
};

class TUSBNotify : public TMsgNotify {
 public:
  explicit TUSBNotify(std::uint16_t code) : TMsgNotify(code) {}

  // Waits up to `timeoutMs` for a packet, then disarms; 0 neither waits nor
  // disarms. Returns 0 with the packet in `record`, else LinkNoReply
  // (LinkFailed without a record).
  int WaitPacket(TUSBPacket* record, int timeoutMs) override;
  void PutPacket(const TUSBPacket& record) override;
};

class TCANNotify : public TMsgNotify {
 public:
  TCANNotify(std::uint32_t mask, std::uint32_t filterId) : TMsgNotify(mask, filterId) {}

  // Waits up to `timeoutMs` for `count` frames, then disarms; 0 neither waits
  // nor disarms. Returns 0 with the frames in `frames`, else LinkNoReply
  // (LinkFailed for no buffer or a count the listener cannot hold).
  int ReadFrames(TCANFrame* frames, int count, int timeoutMs) override;
  // 0 when at least `count` frames are queued, else LinkNoReply.
  int HasFrames(int count) override;
  void PutFrame(const TCANFrame& frame) override;
};

// A locked list of listeners. Delete and Remove only unlink; Clear and the
// destructor destroy every listener still listed.
class TMsgNotifyList : public TLockList<TMsgNotify*> {
 public:
  TMsgNotifyList() = default;
  ~TMsgNotifyList();

  void Clear();
  // True when every listener holds at least one frame (an empty list too).
  bool AllHaveFrame();
  // Waits up to `timeoutMs` until every listener holds a frame, then reads
  // one frame from each into consecutive slots of `frames`, in list order.
  // Returns 0, LinkNotAllReplied, or the first failing read's result.
  int WaitAll(TCANFrame* frames, int timeoutMs);
};
