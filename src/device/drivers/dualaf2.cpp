/*
 * Addresses each request with the dual module's own class 0x0D2 and its node.
 */
#include "device/drivers/dualaf2.h"

#include "device/drivers/do5can.h"

std::uint32_t TDualAF2::MakeCanId(std::uint32_t command) { return MakeCanIdentifier(CanClass, Node(), command); }
