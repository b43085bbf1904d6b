// Driver of a secondary fuel module on the CAN bus: a DO5 on its own class.
#pragma once

#include "device/drivers/do5can.h"

class TZR5CAN2ndFuel : public TZR5CAN {
 public:
  static constexpr std::uint32_t CanClass = 0x0C2;
  using TZR5CAN::TZR5CAN;
  std::uint32_t MakeCanId(std::uint32_t command) override;
};
