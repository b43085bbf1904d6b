// Statuses of the link operations (the USB packet link, the CAN link and
// their reply listeners), besides 0 for success; one value per cause. The
// drivers pass them on unchanged, beside their own statuses
// (device/drivers/driverstatus.h), whose values lie apart from these.
#pragma once

#include "common/coretext.h"

enum TLinkStatus : int {
  LinkOk = 0,
  // No link or device, a closed interface, an invalid packet or frame
  // buffer, a report that could not be written.
  LinkFailed = -1,
  // CAN: the gateway's USB link is not connected.
  LinkNotConnected = -2,
  // CAN: frames to send but no frame list.
  LinkNoFrames = -3,
  // CAN: a frame whose length code is above 8.
  LinkBadLength = -4,
  // Nothing arrived (or was queued) within the time-out.
  LinkNoReply = -5,
  // Not every listener of a set got its frame in time.
  LinkNotAllReplied = -254,
};

// The link's status as a phrase for the user ("no reply arrived in time"),
// without the number; an empty text for a value that is not the link's.
TCoreText LinkStatusText(int status);
