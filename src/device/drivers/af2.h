// Driver of the AF2 wideband air/fuel module on a gateway's CAN bus. It has
// no configuration blocks or memory: its polling thread reads the live frames
// the module sends by itself, the engine record and the throttle calibration.
#pragma once

#include <cstdint>

#include "device/drivers/do5.h"

class TCAN;
struct TCANFrame;

class TAF2 : public TZR5 {
 public:
  static constexpr std::uint32_t CanClass = 0x0D0;
  static constexpr std::uint32_t CommandLiveFrame = 0x02B;
  static constexpr std::uint32_t CommandEngineRecord = 0x02F;
  static constexpr std::uint32_t CommandTpsCalibration1 = 0x03D;
  static constexpr std::uint32_t CommandTpsCalibration2 = 0x03E;
  static constexpr int TimeoutMs = 500;

  // `can` belongs to the gateway's device object and outlives the driver.
  TAF2(TCAN* can, int node);

  // Sets the frame's identifier field (extended flag included) and length
  // code for `command`.
  virtual void InitCanFrame(TCANFrame& frame, std::uint32_t command, std::uint8_t lengthCode);
  // Identifier of `command` to this module.
  virtual std::uint32_t MakeCanId(std::uint32_t command);

  // Wideband frames only.
  [[nodiscard]] bool Has(TCapability capability) const override;
  int ReadLiveFrame(std::uint8_t* buffer, int timeoutMs) override;
  int ReadEngineRecord(std::uint8_t* buffer) override;
  int ReadTpsCalibration(std::uint32_t& first, std::uint32_t& second) override;

  [[nodiscard]] TCAN* Can() const { return can_; }
  [[nodiscard]] int Node() const { return node_; }

 private:
  int Request(std::uint32_t command, TCANFrame& reply);

  TCAN* can_;
  int node_;
};
