#include "device/drivers/driverstatus.h"

std::string DriverStatusText(int status) {
  switch (status) {
    case DriverOk:
      return "no error";
    case DriverNoReply:
      return "the module did not answer in time, or does not support the request";
    case DriverRefused:
      return "the module refused the request or its reply was not the one expected";
    case DriverBadFrame:
      return "the module's CAN reply had the wrong length or address";
    case LinkBadLength:
      return "a CAN frame was longer than 8 bytes";
    case DriverNotAllReplied:
      return "not every reply of the module arrived in time";
    default:
      return "unknown status";
  }
}
