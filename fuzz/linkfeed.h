// Feeds input reports to a USB packet link as its HID read thread does, and
// waits until the link's dispatch thread has handed on every packet that
// they completed: a sentinel tunnel packet follows the reports, and the
// dispatch thread works its queue in order. Each tunnelled CAN frame goes
// to a check of the fuzz target.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "device/link/can.h"
#include "device/link/usb.h"

class LinkFeed {
 public:
  // At most this many reports per input: with the sentinel they fit the
  // link's packet queue (39 packets) even before the dispatch thread runs.
  static constexpr std::size_t MaxReports = 32;

  explicit LinkFeed(std::function<void(const TCANFrame&)> checkFrame) : checkFrame_(std::move(checkFrame)) {
    usb_.SetOnCanFrame([this](const TCANFrame& frame) { OnFrame(frame); });
  }

  TUSB& Usb() { return usb_; }

  void Report(std::span<const std::uint8_t> report) {
    usb_.Hid().OnReport(usb_.Hid(), report.data(), static_cast<int>(report.size()));
  }

  // The reports of one packet as a module sends them, 60 stream bytes each.
  void Packet(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data) {
    bytes::Writer stream;
    stream.Write(code);
    stream.Write(static_cast<std::uint16_t>(data.size() + 4));
    stream.WriteBytes(data);
    const std::vector<std::uint8_t>& all = stream.Data();
    for (std::size_t at = 0; at < all.size(); at += 60) {
      std::vector<std::uint8_t> report(65, 0);
      (void)bytes::Put(std::span<std::uint8_t>(report), 1, tag);
      std::copy(all.begin() + static_cast<std::ptrdiff_t>(at),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 60)), report.begin() + 5);
      Report(report);
    }
  }

  // Sends the sentinel and waits for it; a link that never delivers it has
  // lost or held back packets, which is a fault. An empty packet under
  // another tag goes first: whatever packet the input left pending, one of
  // the two tags differs from its tag, so the sentinel starts a packet of
  // its own.
  void Drain() {
    std::unique_lock<std::mutex> lock(lock_);
    const std::uint32_t sentinel = ++sentinel_ & TCANFrame::IdMask;
    seen_ = false;
    lock.unlock();
    std::vector<std::uint8_t> entry{8};
    entry.resize(13, 0x5E);
    (void)bytes::Put(std::span<std::uint8_t>(entry), 1, sentinel);
    Packet(0x7FFF0000u + sentinel, 0xFFFF, {});
    Packet(0x3FFF0000u + sentinel, CanTunnelCode, entry);
    lock.lock();
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return seen_; })) std::abort();
  }

 private:
  void OnFrame(const TCANFrame& frame) {
    if (frame.Length > TCANFrame::MaxLength) std::abort();
    std::lock_guard<std::mutex> guard(lock_);
    if (frame.Id == sentinel_ && frame.Length == 8 && frame.Data[0] == 0x5E && frame.Data[7] == 0x5E) {
      seen_ = true;
      changed_.notify_all();
      return;
    }
    checkFrame_(frame);
  }

  std::function<void(const TCANFrame&)> checkFrame_;
  TUSB usb_{0x0502};
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint32_t sentinel_ = 0;
  bool seen_ = false;
};
