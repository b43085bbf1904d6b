/*
 * Arms faults per command and CAN node and counts matching requests under one mutex. Take both
 * counts and disarms, so an armed fault leaves the list once its occurrence is reached, even when
 * an earlier fault took that same request.
 */
#include "commandfaults.h"

#include <algorithm>

namespace vsim {

void CommandFaults::Arm(const CommandFault& fault) {
  std::lock_guard<std::mutex> guard(lock_);
  armed_.push_back(Armed{fault, 0});
  // An occurrence of 0 is raised to 1, so the fault fires on the first matching request instead of
  // being dropped unfired.
  armed_.back().fault.occurrence = std::max<std::uint32_t>(fault.occurrence, 1);
}

void CommandFaults::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  armed_.clear();
}

std::optional<CommandFault> CommandFaults::Take(std::uint16_t code, std::optional<std::uint8_t> canNode) {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<CommandFault> firing;
  // Every armed fault of this command counts the request, also when an
  // earlier one fires on it.
  for (Armed& armed : armed_) {
    if (armed.fault.code != code || armed.fault.canNode != canNode) continue;
    if (++armed.seen == armed.fault.occurrence && !firing) firing = armed.fault;
  }
  std::erase_if(armed_, [](const Armed& armed) { return armed.seen >= armed.fault.occurrence; });
  if (firing) ++fired_;
  return firing;
}

std::uint64_t CommandFaults::Fired() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fired_;
}

}  // namespace vsim
