/*
 * Posted calls run later, through the event loop of this object's thread.
 */
#include "workspace/eventloopdispatcher.h"

void TEventLoopDispatcher::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
