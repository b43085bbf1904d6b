// Runs the device manager's owner-thread calls (the end of a scan) in the Qt
// event loop of the GUI thread. A QApplication must exist while calls are
// posted.
#pragma once

#include "device/discovery/dispatcher.h"

class TQtDispatcher : public TDispatcher {
 public:
  // Safe from any thread.
  void Post(std::function<void()> call) override;
};
