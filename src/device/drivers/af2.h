// Driver of the AF2 wideband air/fuel module on a gateway's CAN bus. Not a
// DO5 driver: its polling thread reads the live frames the module sends by
// itself, the engine record and the throttle calibration.
#pragma once

#include <cstdint>

#include "device/drivers/basedriver.h"

class TCAN;
struct TCANFrame;

class TAF2 : public TBaseDriver {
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
  // code for `command` (slot 2).
  virtual void InitCanFrame(TCANFrame& frame, std::uint32_t command, std::uint8_t lengthCode);
  // Identifier of `command` to this module (slot 3).
  virtual std::uint32_t MakeCanId(std::uint32_t command);

  // Waits up to `timeoutMs` for the next live frame the module sends.
  // 0 with its 8 bytes in `buffer`; DriverNoReply when none arrived;
  // DriverBadReply for a frame of another length.
  int ReadLiveFrame(std::uint8_t* buffer, int timeoutMs);
  // Reads the 8-byte engine record. A reply of another length leaves
  // `buffer` as it was and still gives 0.
  int ReadEngineRecord(std::uint8_t* buffer);
  // Reads the two throttle calibration words; a reply of another length
  // than 4 leaves its word as it was. Stops at the first failure.
  int ReadTpsCalibration(std::uint32_t& first, std::uint32_t& second);

  [[nodiscard]] TCAN* Can() const { return can_; }
  [[nodiscard]] int Node() const { return node_; }

 private:
  int Request(std::uint32_t command, TCANFrame& reply);

  TCAN* can_;
  int node_;
};
