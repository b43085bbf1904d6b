// The application-wide "module busy" flag: set while a long exchange with
// the module runs (a firmware update), during which nothing else may start
// an exchange with it. Menus, actions and timers that talk to the module ask
// IsBusy before they do, or follow BusyChanged (for example to disable the
// device actions and pause the device scan timer until it ends).
//
// The exchange that sets the flag drives the device scans it needs itself.
// GUI thread only.
#pragma once

#include <QObject>

class TModuleBusy : public QObject {
  Q_OBJECT

 public:
  static TModuleBusy& Instance();
  static bool IsBusy() { return Instance().depth_ > 0; }

  // Marks the module busy for the scope's life; scopes may nest.
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

 signals:
  // Raised when the first scope begins (true) and when the last one ends.
  void BusyChanged(bool busy);

 private:
  TModuleBusy() = default;
  int depth_ = 0;
};
