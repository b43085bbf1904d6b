/*
 * Helpers that run the Qt event loop for a time or until a condition holds, and that save a
 * widget's grab as name.png, printing either the path or an error.
 */
#include "screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <cstdio>

bool RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  // done is checked once more after the time has run out, so a condition met at the deadline still
  // counts.
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

bool SaveScreenshot(QWidget& widget, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name + QStringLiteral(".png"));
  if (!widget.grab().save(path, "PNG")) {
    std::fprintf(stderr, "%s: cannot write the screenshot\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}
