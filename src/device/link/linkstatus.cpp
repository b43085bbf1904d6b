/*
 * Maps each link status to a phrase for the user. Any other value, such as a driver status, falls
 * to the default and gives an empty text.
 */
#include "device/link/linkstatus.h"

TCoreText LinkStatusText(int status) {
  switch (status) {
    case LinkOk:
      return TCoreText("no error");
    case LinkFailed:
      return TCoreText("the module is not connected or its interface failed");
    case LinkNotConnected:
      return TCoreText("the gateway module is not connected");
    case LinkNoFrames:
      return TCoreText("no CAN frames were given to send");
    case LinkBadLength:
      return TCoreText("a CAN frame was longer than 8 bytes");
    case LinkNoReply:
      return TCoreText("no reply arrived in time");
    case LinkNotAllReplied:
      return TCoreText("not every reply arrived in time");
    default:
      return TCoreText();
  }
}
