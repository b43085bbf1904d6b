#include "dialogs/qtdispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

void TQtDispatcher::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}
