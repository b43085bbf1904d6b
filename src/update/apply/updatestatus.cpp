/*
 * Turns an update status or a step into a translatable phrase for the user. Codes of the setup
 * loader and the firmware loader get their own phrases, and any other value is named by the driver
 * layer.
 */
#include "update/apply/updatestatus.h"

#include "device/drivers/driverstatus.h"

TCoreText UpdateStatusText(int status) {
  switch (status) {
    case UpdateConfigurationCheckFailed:
      return TCoreText("the configuration read back from the module is not the one written");
    case UpdateNoModule:
      return TCoreText("the module is not connected");
    case UpdateUnreadableFile:
      return TCoreText("the update file cannot be read or holds nothing for this module");
    case UpdateNoSwitch:
      return TCoreText("the module did not switch between its boot and main applications");
    case UpdateNoAnswer:
      return TCoreText("the module stopped answering");
    case UpdateNothingToRetry:
      return TCoreText("there is nothing to retry");
    case SetupUnknownOperation:
      return TCoreText("the update file holds an unknown action or operator");
    case SetupIncompleteGroup:
      return TCoreText("a block the module lists could not be read, so its directory is not rewritten");
    case SetupUnknownItemType:
      return TCoreText("the update file holds an item of an unknown type");
    // Every other value goes to DriverStatusText, including 0 and driver statuses, which lie apart
    // from the update codes.
    default:
      return TCoreText(DriverStatusText(status));
  }
}

TCoreText UpdateStepText(TUpdateStep step) {
  switch (step) {
    case TUpdateStep::ReadConfiguration:
      return TCoreText("reading the module's configuration");
    case TUpdateStep::EnterBoot:
      return TCoreText("switching to the boot application");
    case TUpdateStep::EraseFirmware:
      return TCoreText("erasing the firmware");
    case TUpdateStep::WriteFirmware:
      return TCoreText("writing the firmware");
    case TUpdateStep::WriteFlashConfiguration:
      return TCoreText("writing the configuration sectors");
    case TUpdateStep::ExitBoot:
      return TCoreText("returning to the main application");
    case TUpdateStep::WriteDataConfiguration:
      return TCoreText("writing the configuration blocks");
    case TUpdateStep::CheckConfiguration:
      return TCoreText("checking the configuration written");
    // None has no phrase of its own and falls through to the generic "the update", as does any
    // value outside the enum.
    case TUpdateStep::None:
      break;
  }
  return TCoreText("the update");
}
