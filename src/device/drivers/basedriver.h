// Root of every module driver. A driver is a fixed sequence of virtual
// operations; callers rely on their order, so new operations are only ever
// appended by subclasses.
#pragma once

#include "device/drivers/driverstatus.h"

class TBaseDriver {
 public:
  TBaseDriver() = default;
  virtual ~TBaseDriver() = default;
  TBaseDriver(const TBaseDriver&) = delete;
  TBaseDriver& operator=(const TBaseDriver&) = delete;

  // Placeholders that keep the operation order stable. DriverUnsupported
  // here; the DO5 drivers answer 0.
  virtual int Reserved0();
  virtual int Reserved1();
};
