// What the gallery's screenshots share: running the event loop until a
// window shows what it should, and writing a window as a PNG file.
#pragma once

#include <QString>
#include <functional>

class QDir;
class QWidget;

// Runs the event loop for `ms` milliseconds or until `done` holds; false
// when the time ran out first.
bool RunUntil(const std::function<bool()>& done, int ms);
void RunFor(int ms);

// Writes `widget` into `dir` as <name>.png and prints the path.
bool SaveScreenshot(QWidget& widget, const QDir& dir, const QString& name);
