// Driver of the LFC tuning module on USB.
#pragma once

#include "device/drivers/do5usbbase.h"

class TLFCUSB : public TZR5USBBase {
 public:
  using TZR5USBBase::TZR5USBBase;
};
