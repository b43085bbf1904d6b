// Delivery of the core's owner-thread calls (the device scan's end) through
// the Qt event loop of the thread that made the dispatcher.
#pragma once

#include "device/discovery/dispatcher.h"

#include <QObject>

class TEventLoopDispatcher : public QObject, public TDispatcher {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Safe from any thread. A call still queued when the dispatcher is
  // destroyed is dropped.
  void Post(std::function<void()> call) override;
};
