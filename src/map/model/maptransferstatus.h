// Statuses of the map transfers (TZRMapTransfer, the map files and the
// module transfer), besides 0 for success; one value per cause. A transfer
// to or from a module also passes on its driver's failing status unchanged
// (device/drivers/driverstatus.h), whose values lie apart from these.
#pragma once

#include <string>

enum TMapTransferStatus : int {
  MapTransferOk = 0,
  // The base transfer's answer to every operation: not supported here.
  MapTransferUnsupported = -40,
  // Files: missing, unreadable, a read or write that failed or fell short,
  // or a module-record or header count out of range.
  MapTransferFailed = -41,
  // Files: a format 2 header count outside 1 to 100, or a module record
  // naming a module the map has no device map for.
  MapFileBadContent = -42,
  // Files: the first word is no known format number.
  MapFileUnknownFormat = -43,
  // Modules: what was read back after a send differs from what was sent.
  MapTransferMismatch = -100,
  // Modules: no driver for the module, or no device map for its kind;
  // nothing was read or written.
  MapTransferNoModule = -101,
  // Modules: the map to send does not fit the module's memory, or a header
  // lacks an axis or table of its own; nothing was written.
  MapTransferDoesNotFit = -102,
  // Modules: the map the module holds is inconsistent (a header block,
  // axis or table outside its area or beyond memory, a header without its
  // axes or table) or the module was left in its map-write state: what an
  // interrupted send leaves.
  MapTransferDamaged = -103,
  // Modules: the module holds no map (a header block of no headers).
  MapTransferNoMap = -104,
  // Modules: reads of one block of the module's memory never agreed twice;
  // the link alters what the module sends.
  MapTransferUnverified = -105,
  // Modules: the receive was cancelled between two blocks; what was read
  // until then is not the module's map.
  MapTransferCancelled = -106,
};

// Why a map file did not load, from LoadFromFile's status, as a phrase for
// the user ("damaged map file (...)"), without the number.
std::string MapFileLoadStatusText(int status);
