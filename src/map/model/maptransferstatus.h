// Statuses of the map transfers (TZRMapTransfer, the map files and the
// module transfer), besides 0 for success. A transfer to or from a module
// also passes on its driver's failing status unchanged
// (device/drivers/driverstatus.h).
#pragma once

#include <string>

enum TMapTransferStatus : int {
  MapTransferOk = 0,
  // The base transfer's answer to every operation: not supported here.
  MapTransferUnsupported = -1,
  // Files: missing, unreadable, a read or write that failed or fell short,
  // or a module-record or header count out of range. Modules: no driver or
  // device map for the module, a header block outside its area, or a map
  // that does not fit the module's memory.
  MapTransferFailed = -1,
  // Files: a format 2 header count outside 1 to 100, or a module record
  // naming a module the map has no device map for.
  MapFileBadContent = -2,
  // Files: the first word is no known format number.
  MapFileUnknownFormat = -3,
  // Modules: what was read back after a send differs from what was sent.
  MapTransferMismatch = -100,
};

// Why a map file did not load, from LoadFromFile's status, as a phrase for
// the user ("damaged map file (...)"), without the number.
std::string MapFileLoadStatusText(int status);
