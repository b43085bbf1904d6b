/*
 * Builds this module's CAN identifiers from its class, node and a command number.
 */
#include "device/dualaf2.h"

#include "device/do5can.h"

std::uint32_t TDualAF2::MakeCanId(std::uint32_t command) { return MakeCanIdentifier(CanClass, Node(), command); }
