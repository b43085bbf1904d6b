// A minimal host for the simulator tests: connects to one interface socket
// of the bus, reads the hello, writes 65-byte output reports and reads
// input reports, and speaks the packet stream on top of them. Written from
// the report format alone, independent of the host driver code.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simtest {

struct Hello {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t inputLength = 0;
  std::uint16_t outputLength = 0;
};

struct RawPacket {
  std::uint16_t code = 0;
  std::vector<std::uint8_t> data;
};

struct RawFrame {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t time = 0;
};

using namespace std::chrono_literals;

class RawClient {
 public:
  // Connects to `socketPath`; Connected() tells whether it worked and the
  // hello arrived.
  explicit RawClient(const std::string& socketPath);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  [[nodiscard]] bool Connected() const { return fd_ >= 0; }
  [[nodiscard]] const Hello& GetHello() const { return hello_; }

  bool WriteReport(std::span<const std::uint8_t> report);
  std::optional<std::vector<std::uint8_t>> ReadReport(std::chrono::milliseconds timeout);
  // True when the device closed the connection (read returns end of file).
  bool WaitClosed(std::chrono::milliseconds timeout);

  // Sends one packet as reports with the given tag.
  bool SendPacket(std::uint16_t code, std::span<const std::uint8_t> data, std::uint32_t tag = 0x12345678);
  // Next complete packet (any code), reassembled as the host does.
  std::optional<RawPacket> ReadPacket(std::chrono::milliseconds timeout = 1000ms);
  // Sends a request and returns the first reply with its code; packets of
  // other codes (tunnel traffic) are kept for ReadPacket.
  std::optional<RawPacket> Exchange(std::uint16_t code, std::span<const std::uint8_t> data,
                                    std::chrono::milliseconds timeout = 1000ms);
  std::optional<RawPacket> Exchange(std::uint16_t code, std::initializer_list<std::uint8_t> data = {},
                                    std::chrono::milliseconds timeout = 1000ms) {
    const std::vector<std::uint8_t> bytes(data);
    return Exchange(code, bytes, timeout);
  }

  // CAN over the tunnel: sends frames in one 0x2102 packet and collects
  // frames from 0x2103 packets whose identifier passes (id ^ filter) & mask == 0.
  bool SendFrames(const std::vector<RawFrame>& frames);
  std::vector<RawFrame> ReadFrames(std::size_t count, std::uint32_t mask, std::uint32_t filter,
                                   std::chrono::milliseconds timeout = 1000ms);

 private:
  int fd_ = -1;
  Hello hello_;
  std::vector<RawPacket> kept_;
};

// Little-endian helpers for building requests in tests.
std::vector<std::uint8_t> AddressCount(std::uint32_t address, std::uint16_t count);
std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace simtest
