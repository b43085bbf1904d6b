/*
 * Fades disabled buttons with a named opacity effect. An application-wide event filter checks a
 * button again when it is polished or its enabled state changes, and the constructor covers
 * buttons that already exist.
 */
#include "shell/widgets/disabledlook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>

namespace {

const char* const kFadeName = "disabledLook";

}  // namespace

TDisabledLook::TDisabledLook(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
  // The filter only sees events sent after it is installed, so buttons that already exist are
  // faded directly.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) Apply(button);
}

TDisabledLook::~TDisabledLook() {
  // qApp may already be gone when this object outlives the application.
  if (qApp) qApp->removeEventFilter(this);
}

bool TDisabledLook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::Polish)
    if (auto* button = qobject_cast<QAbstractButton*>(watched)) Apply(button);
  // Never consumes an event; the base filter lets it through.
  return QObject::eventFilter(watched, event);
}

void TDisabledLook::Apply(QAbstractButton* button) {
  // Only the fade made here is taken away again: a button may carry an
  // effect of its own.
  QGraphicsEffect* effect = button->graphicsEffect();
  const bool faded = effect && effect->objectName() == QLatin1String(kFadeName);
  // A disabled button that already has any effect, its own or a fade, is left unchanged.
  if (!button->isEnabled() && !effect) {
    auto* fade = new QGraphicsOpacityEffect(button);
    fade->setObjectName(QString::fromLatin1(kFadeName));
    fade->setOpacity(DisabledOpacity);
    button->setGraphicsEffect(fade);
  } else if (button->isEnabled() && faded) {
    // Setting null deletes the installed fade.
    button->setGraphicsEffect(nullptr);
  }
}
