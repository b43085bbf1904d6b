// Driver of the dual-channel wideband module: an AF2 on its own class.
#pragma once

#include "device/drivers/af2.h"

class TDualAF2 : public TAF2 {
 public:
  static constexpr std::uint32_t CanClass = 0x0D2;
  using TAF2::TAF2;
  std::uint32_t MakeCanId(std::uint32_t command) override;
};
