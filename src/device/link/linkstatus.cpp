#include "device/link/linkstatus.h"

std::string LinkStatusText(int status) {
  switch (status) {
    case LinkOk:
      return "no error";
    case LinkNoReply:
      return "the module is not connected or no reply arrived in time";
    case LinkNotConnected:
      return "the gateway module is not connected";
    case LinkNoFrames:
      return "no CAN frames were given to send";
    case LinkBadLength:
      return "a CAN frame was longer than 8 bytes";
    case LinkNotAllReplied:
      return "not every reply arrived in time";
    default:
      return "unknown link status";
  }
}
