// Live values of a simulated output module (DO5 or LFC): the channel table
// (ids and value sizes) and the raw value of every channel, computed from
// the engine, the module's configuration blocks and its map as they stand
// in its memory at the moment of the request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine.h"
#include "modulememory.h"

namespace vsim {

class LiveChannels {
 public:
  LiveChannels(std::uint8_t kind, Engine& engine, const ModuleMemory& memory);

  // Bytes the module sends for channel `id`: 1, 2 or 4; 0 for an id the
  // module does not have.
  [[nodiscard]] int ValueSize(std::uint8_t id) const;
  // Values of `ids`, in order, little-endian, each in its channel's size.
  // Ids the module does not have contribute nothing.
  std::vector<std::uint8_t> Read(std::span<const std::uint8_t> ids);
  std::optional<std::int64_t> Value(std::uint8_t id);
  // What a wide-band sensor in this module's exhaust reads now: the
  // engine's burn of the fuel its map gave where the exhaust was produced.
  double SensorAfr();
  // The wide-band channels (of a DO5) read `sensorAfr` from now on: the
  // sensor sits in another module's exhaust. Set before the first read.
  void SetExhaust(std::function<double()> sensorAfr) { exhaust_ = std::move(sensorAfr); }

  void SetOverride(std::uint8_t id, std::int64_t raw);
  // Reads of `id` answer their count: 1, 2, 3... from now on. ClearOverride
  // ends it.
  void SetCounting(std::uint8_t id);
  void ClearOverride(std::uint8_t id);
  void SetKnobs(const std::array<double, 3>& volts);
  void SetErrorCount(int count);
  void SetMapWriting(bool writing);
  // Answers `id` with `bytes` bytes in Read (none: its own size).
  void SetReplyLength(std::uint8_t id, std::optional<int> bytes);

 private:
  struct Snapshot;
  Snapshot Take();
  [[nodiscard]] double ExhaustAfr(const EngineState& now, int position, bool tablesActive) const;
  [[nodiscard]] std::optional<std::int64_t> Compute(std::uint8_t id, const Snapshot& s) const;
  [[nodiscard]] std::optional<std::int64_t> OutputChannel(int n, int field, const Snapshot& s) const;

  std::uint8_t kind_;
  Engine& engine_;
  const ModuleMemory& memory_;
  std::function<double()> exhaust_;
  mutable std::mutex lock_;
  std::map<std::uint8_t, std::int64_t> overrides_;
  std::map<std::uint8_t, std::int64_t> counted_;  // reads so far of each counting channel
  std::map<std::uint8_t, int> replyLengths_;
  std::array<double, 3> knobs_{2.5, 2.5, 2.5};
  int errorCount_ = 0;
  bool mapWriting_ = false;
};

// Reads a block of data memory through the module's own FRAM table (the
// word at `tableOffset`); empty when the chain is broken.
std::vector<std::uint8_t> ReadFramBlock(const ModuleMemory& memory, std::size_t tableOffset, std::size_t size);

}  // namespace vsim
