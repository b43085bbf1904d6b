// Driver of the DO5 family on USB (output modules, boot loader, tester).
#pragma once

#include "device/drivers/do5usbbase.h"

class TZR5USB : public TZR5USBBase {
 public:
  using TZR5USBBase::TZR5USBBase;
};
