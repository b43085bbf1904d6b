// A module on a private virtual HID bus whose answers a fuzz target
// chooses: every request packet it receives is answered by the packets that
// its Answer function returns, cut into input reports as a module sends
// them. The host stack reaches it as it reaches any module, so that what a
// module sends runs through the real link, drivers and discovery.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/virtualhiddevice.h"
#include "device/link/hidbackend.h"
#include "packetlink.h"

struct FakeReply {
  std::uint16_t code = 0;
  std::vector<std::uint8_t> data;
};

class FakeModule {
 public:
  using Answer = std::function<std::vector<FakeReply>(const vsim::Packet& request)>;

  FakeModule(std::uint16_t productId, Answer answer)
      : answer_(std::move(answer)),
        device_({.folder = BusFolder(), .name = "fake-" + std::to_string(productId), .vendorId = 0xF055,
                 .productId = productId},
                [this](std::span<const std::uint8_t> report) { OnOutput(report); }) {
    if (!device_.Plug()) std::abort();
  }

  // Retries `connect` until the host has the module open (a loaded machine
  // may miss the bus's hello time once).
  static void WaitUntil(const std::function<bool()>& connect) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (connect()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::abort();
  }

 private:
  // One private bus folder per process, which the host stack is pointed to;
  // removed when the process ends.
  static std::string BusFolder() {
    static const std::string& folder = *new std::string([] {
      const std::filesystem::path path =
          std::filesystem::temp_directory_path() / ("veltro-fuzz-bus-" + std::to_string(getpid()));
      std::filesystem::create_directories(path);
      SetHIDBusFolder(path.string());
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(BusFolder(), ignored);
      });
      return path.string();
    }());
    return folder;
  }

  void OnOutput(std::span<const std::uint8_t> report) {
    std::optional<vsim::Packet> request = assembler_.Add(report);
    if (!request) return;
    for (const FakeReply& reply : answer_(*request)) {
      for (const std::vector<std::uint8_t>& input : vsim::SplitPacket(++tag_, reply.code, reply.data))
        device_.SendInputReport(input);
    }
  }

  Answer answer_;
  vsim::PacketAssembler assembler_;
  std::uint32_t tag_ = 0x1000;
  vhid::VirtualHidDevice device_;
};

// The replies a fuzz input holds, taken one at a time by the module's
// thread: each a 2-byte length (cut to what is left and to the largest
// reply) followed by that many bytes.
class ReplyScript {
 public:
  void Set(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    replies_.clear();
    next_ = 0;
    std::size_t at = 0;
    while (at + 2 <= size) {
      std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
      at += 2;
      length = std::min({length, size - at, vsim::kMaxReplyData});
      replies_.emplace_back(data + at, data + at + length);
      at += length;
    }
  }

  // The next reply; an empty one once the input is used up, so that every
  // request gets an answer at once and no exchange waits for its time-out.
  std::vector<std::uint8_t> Next() {
    std::lock_guard<std::mutex> guard(lock_);
    return next_ < replies_.size() ? replies_[next_++] : std::vector<std::uint8_t>{};
  }

 private:
  std::mutex lock_;
  std::vector<std::vector<std::uint8_t>> replies_;
  std::size_t next_ = 0;
};
