// Statuses of applying update files (the setup loader and the firmware
// update loader), besides 0 for success; one value per cause. Both also
// pass a driver's failing status on unchanged (device/drivers/driverstatus.h),
// whose values lie apart from these.
#pragma once

#include <cstdint>

#include "common/coretext.h"

#include "common/coretext.h"

enum TUpdateStatus : int {
  UpdateOk = 0,
  // The configuration read back from the module after the update is not
  // what was written, or a configuration sector holds no directory.
  UpdateConfigurationCheckFailed = -10,
  // The module (or the application of it a step needs) is not connected or
  // has no driver; nothing was sent to it.
  UpdateNoModule = -60,
  // The update file does not load, or holds nothing to write.
  UpdateUnreadableFile = -61,
  // The module did not switch between its boot and main applications.
  UpdateNoSwitch = -62,
  // The module stopped answering in the middle of the update.
  UpdateNoAnswer = -63,
  // A retry was asked for, but the last update left nothing to retry.
  UpdateNothingToRetry = -64,
  // Setup records: an unknown action or operator.
  SetupUnknownOperation = -65,
  // Setup records: a group whose directory would drop a block the module
  // lists but that could not be read; nothing of it is written.
  SetupIncompleteGroup = -66,
  // Setup records: an item of an unknown type.
  SetupUnknownItemType = -67,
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
// a phrase for the user, without the number; a driver's status is named by
// the driver.
TCoreText UpdateStatusText(int status);
