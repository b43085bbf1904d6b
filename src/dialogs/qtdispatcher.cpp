/*
 * Each call is queued to this object's thread and run later by that thread's event loop.
 */
#include "dialogs/qtdispatcher.h"

#include <QMetaObject>

void TQtDispatcher::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
