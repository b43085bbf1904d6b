/*
 * A process-wide nesting counter. Only the outermost Scope's start and end emit BusyChanged.
 */
#include "dialogs/modulebusy.h"

TModuleBusy& TModuleBusy::Instance() {
  static TModuleBusy instance;
  return instance;
}

TModuleBusy::Scope::Scope() {
  TModuleBusy& flag = Instance();
  // Post-increment: the signal fires only when depth goes from 0 to 1.
  if (flag.depth_++ == 0) emit flag.BusyChanged(true);
}

TModuleBusy::Scope::~Scope() {
  TModuleBusy& flag = Instance();
  if (--flag.depth_ == 0) emit flag.BusyChanged(false);
}
