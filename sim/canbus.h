// The CAN bus behind a simulated gateway: the modules on it (an output
// module, wideband modules), the frames they answer, the status frames the
// wideband modules send by themselves, and the tunnel packet format that
// carries frames over the gateway's USB link.
//
// Identifiers: bits 0-10 command, bit 12 acknowledge (set in a reply that
// succeeded), bits 16-19 node, bits 20-28 class, bit 30 extended frame.
// A frame with identifier 0 (discovery) is answered by every module with
// a frame carrying only its class and node.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine.h"
#include "simbus.h"

namespace vsim {

inline constexpr std::uint32_t kCanExtended = 0x40000000;
inline constexpr std::uint32_t kCanAck = 0x1000;
inline constexpr std::uint16_t kCodeCanTunnel = 0x2102;
inline constexpr std::uint16_t kCodeCanTunnelTimed = 0x2103;

struct CanFrame {
  std::uint32_t id = 0;  // identifier field, bit 30 included
  std::vector<std::uint8_t> data;
};

// Entries of a 0x2102 packet from the host: flags (length code in the low
// nibble), identifier, data. An entry with a length code above 8 carries no
// data; parsing stops at a truncated entry.
std::vector<CanFrame> ParseTunnel(std::span<const std::uint8_t> data);
// Packs frames into 0x2103 packet data (base time stamp, then per frame a
// time byte and the entry), each packet at most 508 bytes.
std::vector<std::vector<std::uint8_t>> PackTunnel(const std::vector<CanFrame>& frames, std::uint32_t timestampMs);

class CanNode;
class CommandFaults;

class CanBus {
 public:
  CanBus(const std::vector<CanNodeConfig>& nodes, Engine& engine);
  ~CanBus();

  // Lets every module see the frames; returns their answers in order. A
  // command fault that fires on a frame fails it as its mode says; one
  // that unplugs sets `unplug`, and then neither the answers nor the frames
  // after it count.
  std::vector<CanFrame> Transmit(const std::vector<CanFrame>& frames, CommandFaults& faults, bool& unplug);
  // The status frames the wideband modules send now.
  std::vector<CanFrame> StatusFrames();
  // What the wide-band modules read from now on: the air/fuel ratio that
  // `sensorAfr` gives (the exhaust of another module's map), instead of a
  // ratio that follows the throttle alone. Set before the bus is used.
  void SetExhaust(std::function<double()> sensorAfr) { exhaust_ = std::move(sensorAfr); }
  [[nodiscard]] bool HasStatusSenders() const;

  void SetSilent(std::uint8_t node, bool silent);
  void SetStatusFrame(std::uint8_t node, std::optional<std::array<std::uint8_t, 8>> frame);
  MemoryAccess* Memory(std::uint8_t node);
  [[nodiscard]] std::vector<std::pair<std::uint8_t, std::uint8_t>> Nodes() const;  // (kind, node)
  // Number of wideband modules (for the gateway's "Wideband" block).
  [[nodiscard]] int WidebandCount() const;

 private:
  mutable std::mutex lock_;
  Engine& engine_;
  std::function<double()> exhaust_;
  std::vector<std::unique_ptr<CanNode>> nodes_;
};

}  // namespace vsim
