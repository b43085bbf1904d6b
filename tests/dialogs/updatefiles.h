// The update form with its open-file dialog answered by the test, and update
// files made by "veltroctl pack" from a description, as a user makes them.
#pragma once

#include "dialogs/updatedeviceform.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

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
