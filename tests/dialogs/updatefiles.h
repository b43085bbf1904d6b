// The update form with its open-file dialog answered by the test, the module
// session it works through, and update files made by "veltroctl pack" from a
// description, as a user makes them.
#pragma once

#include "device/discovery/devicemanager.h"
#include "device/link/notifyeventlist.h"
#include "dialogs/qtdispatcher.h"
#include "dialogs/updatedeviceform.h"
#include "session/qt/modulesessionqt.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtTest>

class TUpdateForm : public TFormUpdateDevice {
 public:
  using TFormUpdateDevice::TFormUpdateDevice;
  QString chosen;
  int asked = 0;

 protected:
  QString ChooseUpdateFile() override {
    ++asked;
    return chosen;
  }
};

// The module session of the simulated module's fixture, hearing of the
// changes every scan finds, as the main window's does.
class TUpdateSession {
 public:
  TUpdateSession(TDevManager& devices, TModuleSessionQt& session) : devices_(devices), qt(session) {
    devices_.AddChangeListener(TNotifyEvent::Of<&TUpdateSession::Changed>(this));
    qt.Session().DevicesChanged();
  }
  ~TUpdateSession() { devices_.RemoveChangeListener(TNotifyEvent::Of<&TUpdateSession::Changed>(this)); }
  TUpdateSession(const TUpdateSession&) = delete;
  TUpdateSession& operator=(const TUpdateSession&) = delete;

  // Waits until the session has taken the module on, or sees only its boot
  // application.
  bool WaitTaken() {
    return QTest::qWaitFor([this] { return qt.Session().Connected() || qt.Session().State() == TSessionState::Boot; },
                           20000);
  }

 private:
  void Changed(void*) { qt.Session().DevicesChanged(); }

  TDevManager& devices_;

 public:
  TModuleSessionQt& qt;
};

// Waits until what Browse started has ended.
inline bool WaitFinished(const TFormUpdateDevice& form) {
  return QTest::qWaitFor([&form] { return !form.Updating(); }, 120000);
}

// "veltroctl pack" of the JSON description `json` in `folder` (which holds
// the files it names); the path of the update file, empty on failure.
inline QString PackUpdateFile(const QString& folder, const QByteArray& json) {
  QFile description(QDir(folder).filePath("update.json"));
  if (!description.open(QIODevice::WriteOnly)) return {};
  description.write(json);
  description.close();
  const QString out = QDir(folder).filePath("update.lvu");
  QProcess pack;
  pack.setWorkingDirectory(folder);
  pack.start(QStringLiteral(VELTROCTL_PATH), {"pack", description.fileName(), out});
  if (!pack.waitForFinished(60000) || pack.exitCode() != 0) {
    qWarning("%s", pack.readAllStandardError().constData());
    return {};
  }
  return out;
}
