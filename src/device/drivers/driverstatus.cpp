/*
 * Classifies and describes driver and link statuses: whether a failure means the module did not
 * answer, the status's number in the older log scheme, and a phrase for the user.
 */
#include "device/drivers/driverstatus.h"

#include <string>

// DriverNoReply and DriverNotAllReplied share their values with LinkNoReply and LinkNotAllReplied,
// so those cases cover them; listing them again would duplicate a case label.
bool Unanswered(int status) {
  switch (status) {
    case LinkFailed:
    case LinkNotConnected:
    case LinkNoReply:
    case LinkNotAllReplied:
    case DriverNoLink:
    case DriverRepliesMissing:
      return true;
    default:
      return false;
  }
}

int LoggedStatus(int status) {
  switch (status) {
    case LinkFailed:
    case LinkNoReply:
    case DriverNoLink:
    case DriverUnsupported:
    case DriverBadRequest:
    case DriverOutOfWindow:
      return -1;
    case LinkNotConnected:
    case DriverRefused:
    case DriverWrongLength:
    case DriverRepliesMissing:
    case DriverUnexpectedReply:
      return -2;
    case LinkNoFrames:
    case DriverBadFrame:
      return -3;
    default:
      // Statuses without a case, success and DriverNotAllReplied among them, are logged unchanged.
      return status;
  }
}

TCoreText DriverStatusText(int status) {
  switch (status) {
    case DriverNoLink:
      return TCoreText("the module cannot be reached: its link is gone");
    case DriverUnsupported:
      return TCoreText("the module does not support the request");
    case DriverBadRequest:
      return TCoreText("the request was malformed");
    case DriverOutOfWindow:
      return TCoreText("the module lists an address outside its memory area");
    case DriverRefused:
      return TCoreText("the module refused the request");
    case DriverWrongLength:
      return TCoreText("the module's reply had the wrong length");
    case DriverRepliesMissing:
      return TCoreText("the module did not answer every channel in time");
    case DriverUnexpectedReply:
      return TCoreText("the module answered another request");
    case DriverBadFrame:
      return TCoreText("the module's CAN reply had the wrong length or address");
    case DriverNoReply:
      return TCoreText("the module did not answer in time");
    default: {
      TCoreText link = LinkStatusText(status);
      // When the link has no text either, the number is shown, as in "unknown status -99".
      return link.Empty() ? TCoreText("unknown status %1", {std::to_string(status)}) : link;
    }
  }
}
