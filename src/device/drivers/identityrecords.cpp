/*
 * Decodes a module's identity records. Each reader fetches the raw record through the driver into
 * a zeroed array of the record's fixed size, then reads the fields in order with bytes::Reader.
 */
#include "device/drivers/identityrecords.h"

#include "common/bytes.h"
#include "device/drivers/do5.h"

namespace identity {

int ReadHardwareInfo(TZR5& driver, HardwareInfo& info) {
  std::array<std::uint8_t, TZR5::HardwareInfoSize> record{};
  if (const int status = driver.ReadHardwareInfo(record.data()); status != 0) return status;
  bytes::Reader reader(record);
  // Fields go into a local copy and reach `info` only after all of them are read, once the driver
  // has succeeded.
  HardwareInfo read;
  reader.Read(read.HardwareType);
  reader.Read(read.HardwareVersion);
  reader.Read(read.BootloaderVersion);
  info = read;
  return 0;
}

int ReadFirmwareInfo(TZR5& driver, FirmwareInfo& info) {
  std::array<std::uint8_t, TZR5::FirmwareInfoSize> record{};
  if (const int status = driver.ReadFirmwareInfo(record.data()); status != 0) return status;
  bytes::Reader reader(record);
  FirmwareInfo read;
  reader.Read(read.FirmwareVersion);
  reader.Read(read.Compatibility);
  info = read;
  return 0;
}

int ReadGuid(TZR5& driver, std::array<std::uint32_t, 4>& guid) {
  std::array<std::uint8_t, TZR5::GuidSize> record{};
  if (const int status = driver.ReadGuid(record.data()); status != 0) return status;
  bytes::Reader reader(record);
  // The words fill the output array in place, only after the driver succeeded.
  for (std::uint32_t& word : guid) reader.Read(word);
  return 0;
}

int ReadSerialNumber(TZR5& driver, std::string& serialNumber) {
  std::array<std::uint8_t, TZR5::SerialNumberSize> record{};
  if (const int status = driver.ReadSerialNumber(record.data()); status != 0) return status;
  // The whole record is given as the string's fixed width.
  bytes::Reader(record).ReadFixedString(record.size(), serialNumber);
  return 0;
}

int ReadModelInfo(TZR5& driver, ModelInfo& info) {
  std::array<std::uint8_t, TZR5::ModelInfoSize> record{};
  if (const int status = driver.ReadModelInfo(record.data()); status != 0) return status;
  bytes::Reader reader(record);
  ModelInfo read;
  // The four leading bytes are passed over; the model number takes the next 16 and the map type
  // follows.
  reader.Skip(4);
  reader.ReadFixedString(16, read.ModelNumber);
  reader.Read(read.MapType);
  info = read;
  return 0;
}

}  // namespace identity
