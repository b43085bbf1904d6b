// Statuses of applying update files (the setup loader and the firmware
// update loader), besides 0 for success. Both also pass a driver's failing
// status on unchanged (device/drivers/driverstatus.h), with whose values
// these share -1 and -2.
#pragma once

#include <string>

enum TUpdateStatus : int {
  UpdateOk = 0,
  // Update loader: the module has no driver or the file does not load
  // (nothing done); the module did not switch to its boot or main
  // application, or stopped answering.
  UpdateFailed = -1,
  // Setup records: an unknown action or operator.
  SetupUnknownOperation = -1,
  // Setup records: a group whose directory would drop a block the module
  // lists but that could not be read; nothing of it is written.
  SetupIncompleteGroup = -1,
  // Setup records: the module has no driver.
  SetupNoDriver = -2,
  // Setup records: an item of an unknown type.
  SetupUnknownItemType = -4,
};

// The outcome of an update (TQVUFileLoader::Error) or of a setup record as
// a phrase for the user, without the number.
std::string UpdateStatusText(int status);
