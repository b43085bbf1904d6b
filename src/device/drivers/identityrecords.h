// Typed readers of a module's identification records: the hardware and
// firmware information, the GUID, the serial number and the model record.
// Each returns the driver's status and leaves its output as it was on
// failure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TZR5;

namespace identity {

struct HardwareInfo {
  std::uint32_t HardwareType = 0;
  std::uint32_t HardwareVersion = 0;
  std::uint32_t BootloaderVersion = 0;
};

struct FirmwareInfo {
  std::uint32_t FirmwareVersion = 0;
  // 0: this application may work with the module.
  std::uint32_t Compatibility = 0;
};

struct ModelInfo {
  std::string ModelNumber;  // up to 16 characters
  std::int16_t MapType = 0;
};

int ReadHardwareInfo(TZR5& driver, HardwareInfo& info);
int ReadFirmwareInfo(TZR5& driver, FirmwareInfo& info);
// The four 32-bit words of the GUID, in order.
int ReadGuid(TZR5& driver, std::array<std::uint32_t, 4>& guid);
// The text up to the first zero byte of the 16 bytes.
int ReadSerialNumber(TZR5& driver, std::string& serialNumber);
int ReadModelInfo(TZR5& driver, ModelInfo& info);

}  // namespace identity
