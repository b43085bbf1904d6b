#include "update/apply/updatestatus.h"

#include "device/drivers/driverstatus.h"

std::string UpdateStatusText(int status) {
  switch (status) {
    case UpdateFailed:
      return "the module did not answer or did not switch between its boot and main applications, or a block "
             "it lists could not be read";
    case UpdateConfigurationCheckFailed:
      return "the configuration read back from the module is not the one written";
    case SetupUnknownItemType:
      return "the update file holds an item of an unknown type";
    default:
      return DriverStatusText(status);
  }
}

std::string UpdateStepText(TUpdateStep step) {
  switch (step) {
    case TUpdateStep::ReadConfiguration:
      return "reading the module's configuration";
    case TUpdateStep::EnterBoot:
      return "switching to the boot application";
    case TUpdateStep::EraseFirmware:
      return "erasing the firmware";
    case TUpdateStep::WriteFirmware:
      return "writing the firmware";
    case TUpdateStep::WriteFlashConfiguration:
      return "writing the configuration sectors";
    case TUpdateStep::ExitBoot:
      return "returning to the main application";
    case TUpdateStep::WriteDataConfiguration:
      return "writing the configuration blocks";
    case TUpdateStep::CheckConfiguration:
      return "checking the configuration written";
    case TUpdateStep::None:
      break;
  }
  return "the update";
}
