// The module's end of the USB packet link: output reports are reassembled
// into request packets; reply packets are cut into input reports and sent,
// in order, by a sender thread that also applies the injected faults
// (latency, pacing, drops, corruption) and runs timed module actions.
//
// Report layout (65 bytes): report id, tag (u32, the same in every report
// of one packet), then 60 bytes of the packet stream: code (u16), length
// (u16, 4 + data bytes), data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "bus/virtualhiddevice.h"
#include "simbus.h"

namespace vsim {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kStreamBytesPerReport = 60;
inline constexpr std::size_t kMaxRequestLength = 4 + 5120;
inline constexpr std::size_t kMaxReplyData = 508;

struct Packet {
  std::uint16_t code = 0;
  std::vector<std::uint8_t> data;
};

class PacketAssembler {
 public:
  // Takes one output report; returns a packet when it completes one. A
  // report with another tag than the pending packet's starts a new packet;
  // a first report whose length is outside 4..kMaxRequestLength is dropped.
  std::optional<Packet> Add(std::span<const std::uint8_t> report);

 private:
  bool pending_ = false;
  std::uint32_t tag_ = 0;
  std::size_t expected_ = 0;
  Packet packet_;
};

// Builds the input reports of one packet with the given tag.
std::vector<std::vector<std::uint8_t>> SplitPacket(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data);

class ReportSender {
 public:
  ReportSender();
  ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  void SetFaults(const Faults& faults);
  [[nodiscard]] Faults GetFaults() const;
  [[nodiscard]] Counters GetCounters() const;

  // Queues the reports of one reply packet for `device`.
  void SendPacket(vhid::VirtualHidDevice* device, std::uint16_t code, std::span<const std::uint8_t> data);
  // Runs `task` on the sender thread `delay` after everything queued so far.
  void Schedule(std::chrono::milliseconds delay, std::function<void()> task);
  // Waits until everything queued so far has been sent or run.
  void WaitUntilIdle();
  // Called for every output report taken from a host: counts it and, with
  // pacing on, holds the caller until the report's millisecond slot.
  void TakeOutputReport();
  // Counts a complete request packet and keeps it in the request log.
  void CountRequest(const Packet& packet);
  [[nodiscard]] std::vector<LoggedRequest> Requests(std::uint64_t after) const;
  // Drops everything queued (the interface went away).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Clock::time_point due;
    vhid::VirtualHidDevice* device = nullptr;
    std::vector<std::uint8_t> report;
    std::function<void()> task;
  };

  void Run();
  void Deliver(Item& item);
  Clock::time_point NextDue(std::chrono::microseconds delay);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  Faults faults_;
  Counters counters_;
  std::deque<LoggedRequest> requests_;  // the newest kRequestLogSize
  std::mt19937 random_{1};
  Clock::time_point lastDue_{};
  Clock::time_point lastOutput_{};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vsim
