// Reads a module's error log through its driver into a list of codes.
// Used from the owner's thread.
#pragma once

#include "device/errors/do5errorcode.h"

class TDevManager;
class TDeviceID;

class TZR5ErrorCodeManager {
 public:
  // Neither is owned; both outlive the manager.
  TZR5ErrorCodeManager(TDevManager* devManager, const TDeviceID* deviceID);

  // Empties `Codes`, reads the module's error log and lists its entries in
  // reverse record order (the newest first). 0 on success; DriverUnsupported
  // when the module has no DO5 driver; a failed read returns its status
  // (DriverStatusText) and leaves `Codes` empty.
  int Refresh();

  TDevManager* const DevManager;
  const TDeviceID* const DeviceID;
  TZR5ErrorCodeList Codes;
};
