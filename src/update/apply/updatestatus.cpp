#include "update/apply/updatestatus.h"

#include "device/drivers/driverstatus.h"

std::string UpdateStatusText(int status) {
  switch (status) {
    case UpdateFailed:
      return "the module did not answer or did not switch between its boot and main applications, or a block "
             "it lists could not be read";
    case SetupUnknownItemType:
      return "the update file holds an item of an unknown type";
    default:
      return DriverStatusText(status);
  }
}
