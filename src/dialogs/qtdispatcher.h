// Runs the device manager's owner-thread calls (the end of a scan) in the Qt
// event loop of the thread that made the dispatcher (the GUI thread).
#pragma once

#include <QObject>

#include "device/discovery/dispatcher.h"

class TQtDispatcher : public QObject, public TDispatcher {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Safe from any thread. A call still queued when the dispatcher is
  // destroyed is dropped.
  void Post(std::function<void()> call) override;
};
