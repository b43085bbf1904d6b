// The command faults armed on one module: counts the requests of each armed
// command and tells which request a fault fires on. Safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "simbus.h"

namespace vsim {

class CommandFaults {
 public:
  void Arm(const CommandFault& fault);
  void Clear();
  // Counts one request of `code` (to `canNode`, none for USB); returns the
  // fault it fires, which is then disarmed.
  std::optional<CommandFault> Take(std::uint16_t code, std::optional<std::uint8_t> canNode);
  [[nodiscard]] std::uint64_t Fired() const;

 private:
  struct Armed {
    CommandFault fault;
    std::uint32_t seen = 0;
  };

  mutable std::mutex lock_;  // guards the fields below
  std::vector<Armed> armed_;
  std::uint64_t fired_ = 0;
};

}  // namespace vsim
