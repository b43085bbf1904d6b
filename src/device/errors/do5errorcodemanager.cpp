/*
 * Fills the error-code list of one module: it finds the module's driver through the device
 * manager, reads the fixed-size error-code record and appends the record's entries to Codes.
 */
#include "device/errors/do5errorcodemanager.h"

#include <array>

#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"

// ownDeviceID_ is initialised before DeviceID, which then points into it. A null deviceID leaves
// both empty, and Refresh then answers DriverNoLink.
TZR5ErrorCodeManager::TZR5ErrorCodeManager(TDevManager* devManager, const TDeviceID* deviceID)
    : DevManager(devManager),
      ownDeviceID_(deviceID ? std::optional<TDeviceID>(*deviceID) : std::nullopt),
      DeviceID(ownDeviceID_ ? &*ownDeviceID_ : nullptr) {}

int TZR5ErrorCodeManager::Refresh() {
  // Cleared before any check, so every failure return leaves Codes empty.
  Codes.Clear();
  if (!DevManager || !DeviceID) return DriverNoLink;
  TZR5* driver = DevManager->DriverFor(*DeviceID);
  if (!driver) return DriverNoLink;
  if (!driver->Has(TCapability::ErrorLog)) return DriverUnsupported;
  std::array<std::uint8_t, kErrorRecordSize> record{};
  const int result = driver->ReadErrorCodes(record.data());
  if (result != 0) return result;
  Codes.AddFromRecord(record);
  return 0;
}
