// Statuses of the link operations (the USB packet link, the CAN link and
// their reply listeners), besides 0 for success. The drivers pass them on
// unchanged, where they share their values with the driver's own statuses
// (device/drivers/driverstatus.h).
#pragma once

#include <string>

enum TLinkStatus : int {
  LinkOk = 0,
  // No link or device, a closed interface, an invalid packet or frame
  // buffer, a report that could not be written.
  LinkFailed = -1,
  // Nothing arrived (or was queued) within the time-out.
  LinkNoReply = -1,
  // CAN: the gateway's USB link is not connected.
  LinkNotConnected = -2,
  // CAN: frames to send but no frame list.
  LinkNoFrames = -3,
  // CAN: a frame whose length code is above 8.
  LinkBadLength = -4,
  // Not every listener of a set got its frame in time.
  LinkNotAllReplied = -254,
};

// The status as a phrase for the user ("no reply arrived in time"), without
// the number.
std::string LinkStatusText(int status);
