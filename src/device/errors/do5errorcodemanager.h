// Reads a module's error log through its driver into a list of codes.
// Used from the owner's thread.
#pragma once

#include <optional>

#include "device/discovery/deviceid.h"
#include "device/errors/do5errorcode.h"

class TDevManager;

class TZR5ErrorCodeManager {
 public:
  // The device manager is not owned and outlives the reader; the identity
  // (none: no module) is copied, so the caller may replace its own.
  TZR5ErrorCodeManager(TDevManager* devManager, const TDeviceID* deviceID);
  TZR5ErrorCodeManager(const TZR5ErrorCodeManager&) = delete;
  TZR5ErrorCodeManager& operator=(const TZR5ErrorCodeManager&) = delete;

  // Empties `Codes`, reads the module's error log and lists its entries in
  // reverse record order (the newest first). 0 on success; DriverNoLink
  // when the module is not there, DriverUnsupported when it keeps no error
  // log; a failed read returns its status (DriverStatusText) and leaves
  // `Codes` empty.
  int Refresh();

  TDevManager* const DevManager;

 private:
  // Declared before DeviceID, which points to it.
  const std::optional<TDeviceID> ownDeviceID_;

 public:
  // The reader's own copy of the identity, or null.
  const TDeviceID* const DeviceID;
  TZR5ErrorCodeList Codes;
};
