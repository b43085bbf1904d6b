// Statuses of applying update files (the setup loader and the firmware
// update loader), besides 0 for success. Both also pass a driver's failing
// status on unchanged (device/drivers/driverstatus.h), with whose values
// these share -1 and -2.
#pragma once

#include <cstdint>

#include "common/coretext.h"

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
  // Update loader: the configuration read back from the module after the
  // update is not what was written, or a configuration sector holds no
  // directory.
  UpdateConfigurationCheckFailed = -10,
};

// The steps of an update, as a failure names the one it happened in.
enum class TUpdateStep : std::uint8_t {
  None,
  ReadConfiguration,   // reading the blocks the setup records change
  EnterBoot,           // switching to the boot application
  EraseFirmware,
  WriteFirmware,
  WriteFlashConfiguration,  // the configuration sectors, from the boot application
  ExitBoot,                 // returning to the main application
  WriteDataConfiguration,   // the data-memory blocks, from the main application
  CheckConfiguration,       // reading the configuration back
};

// "Erasing the firmware" and so on: the step as a phrase for the user, for
// the window to translate.
TCoreText UpdateStepText(TUpdateStep step);

// The outcome of an update (TQVUFileLoader::Error) or of a setup record as
// a phrase for the user, without the number.
TCoreText UpdateStatusText(int status);
