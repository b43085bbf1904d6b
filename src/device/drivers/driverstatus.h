// Statuses of the driver operations, besides 0 for success; one value per
// cause. A driver also passes its link's failing status on unchanged
// (device/link/linkstatus.h: -1 to -5 and -254); its own values lie apart
// from those, so a caller tells every cause by its value.
#pragma once

#include "common/coretext.h"
#include "device/link/linkstatus.h"

enum TDriverStatus : int {
  DriverOk = 0,
  // The driver has no link to its module (a CAN module whose gateway is
  // gone) or could not listen for the reply.
  DriverNoLink = -20,
  // The driver does not implement the operation, or the block is not
  // written by the host.
  DriverUnsupported = -21,
  // The caller's request cannot be made: a negative count or length, a
  // buffer of another size than the block's.
  DriverBadRequest = -22,
  // A directory or block address the module gives lies outside the window
  // it must lie in; nothing more is asked of the module.
  DriverOutOfWindow = -23,
  // The module refused: a non-zero status byte, a CAN reply without
  // acknowledge.
  DriverRefused = -24,
  // A reply (or a live channel's value) of another length than asked for.
  DriverWrongLength = -25,
  // CAN: not every channel asked for was answered in time.
  DriverRepliesMissing = -26,
  // CAN: a reply to another command than the one asked.
  DriverUnexpectedReply = -27,
  // CAN: a reply with the wrong length code or echoed address.
  DriverBadFrame = -28,
  // No reply in time: the link's status, passed on.
  DriverNoReply = LinkNoReply,
  // CAN: not every reply of a multi-command exchange arrived.
  DriverNotAllReplied = LinkNotAllReplied,
};

// The module did not answer or cannot be reached (no reply in time, gone
// from the bus, no link): the next request would most likely fare the same.
bool Unanswered(int status);

// The number the status had when causes shared their values (-1 no reply,
// unsupported or out of window; -2 refused or a wrong reply; -3 a bad CAN
// frame): what the update log has always shown, so that logs read alike.
int LoggedStatus(int status);

// The status of a driver operation (or of its link) as a phrase for the
// user ("the module did not answer in time"), without the number; an empty
// text for a value of neither.
TCoreText DriverStatusText(int status);
