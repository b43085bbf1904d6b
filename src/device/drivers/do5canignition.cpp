/*
 * Builds identifiers from the CanClass this class sees and its node.
 */
#include "device/drivers/do5canignition.h"

std::uint32_t TZR5CANIgnition::MakeCanId(std::uint32_t command) {
  return MakeCanIdentifier(CanClass, Node(), command);
}
