// Statuses of the driver operations, besides 0 for success. Several causes
// share a value, as the callers have always seen them; the names say which
// one a return stands for. A driver also passes its link's failing status on
// unchanged (device/link/linkstatus.h): the link's -1 means no reply (or no
// device), the CAN link's -2 a gateway that is not connected, -3 and -4
// frames it could not send.
#pragma once

#include <string>

#include "device/link/linkstatus.h"

enum TDriverStatus : int {
  DriverOk = 0,
  // The driver does not implement the operation.
  DriverUnsupported = -1,
  // The caller's request cannot be made: a negative count or length.
  DriverBadRequest = -1,
  // A directory or block address the module gives lies outside the window
  // it must lie in; nothing more is asked of the module.
  DriverOutOfWindow = -1,
  // No listener, a failed send, no reply in time (the link's -1).
  DriverNoReply = LinkNoReply,
  // The module refused: a non-zero status byte, a reply without acknowledge.
  DriverRefused = -2,
  // A reply of the wrong length, replies missing, an unexpected reply command.
  DriverBadReply = -2,
  // CAN: a reply with the wrong length code or echoed address.
  DriverBadFrame = -3,
  // CAN: not every reply of a multi-command exchange arrived.
  DriverNotAllReplied = LinkNotAllReplied,
};

// The status of a driver operation (or of an operation that passes one on)
// as a phrase for the user ("the module did not answer in time"), without
// the number.
std::string DriverStatusText(int status);
