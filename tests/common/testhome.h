// An application folder and user settings of a Qt test's own: VELTRO_HOME
// and the settings path point into a temporary folder, so a test's maps,
// backups, history and settings never touch the user's.
//
//   TTestHome home_;
//   void initTestCase() { QVERIFY(home_.Use()); }
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class TTestHome {
 public:
  // Points the application at the folder; false when it could not be made.
  bool Use() {
    if (!dir_.isValid()) return false;
    qputenv("VELTRO_HOME", dir_.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    return true;
  }

  // Forgets every setting the application stored.
  static void ClearSettings() {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vantorq Research Inc.", "Veltro").clear();
  }

  [[nodiscard]] QString path() const { return dir_.path(); }
  [[nodiscard]] QString filePath(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};
