/*
 * Addresses each request with this class's own CanClass, which hides the DO5 class.
 */
#include "device/drivers/do5can2ndfuel.h"

std::uint32_t TZR5CAN2ndFuel::MakeCanId(std::uint32_t command) { return MakeCanIdentifier(CanClass, Node(), command); }
