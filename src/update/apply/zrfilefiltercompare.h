// Tests a device filter of an update file against a connected module, asking
// the module's driver for its serial number and model record as needed.
#pragma once

#include "update/file/zrfilefilter.h"

class TDevManager;
class TDeviceID;

class TZRFileFilterCompare {
 public:
  // True when the module passes the kind, serial-number, model-number and
  // map-type tests, in that order. Only kinds 1, 2, 3, 6 and 7 can match; a
  // module without a driver or whose records cannot be read does not.
  static bool Matches(TDevManager& manager, const TZRFileFilter& filter, const TDeviceID& id);
};
