/*
 * Chooses the folder for the application's writable files and looks up shipped read-only files.
 * Both are steered by one environment variable, read through HomeOverride.
 */
#include "shell/appfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

QString HomeOverride() { return qEnvironmentVariable("VELTRO_HOME"); }

}  // namespace

QString AppFolder() {
  const QString home = HomeOverride();
  // The override is cleaned but not checked for existence or write access.
  if (!home.isEmpty()) return QDir::cleanPath(home);
  const QString programFolder = QCoreApplication::applicationDirPath();
  // When the program folder is writable, files stay beside the program; otherwise the per-user
  // data location is used.
  if (QFileInfo(programFolder).isWritable()) return programFolder;
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString FindAppResource(const QString& name) {
  const QString programFolder = QCoreApplication::applicationDirPath();
  QStringList folders;
  if (!HomeOverride().isEmpty())
    folders << HomeOverride();
  else
    folders << programFolder << programFolder + QStringLiteral("/../share/veltro")
          << programFolder + QStringLiteral("/../../share/veltro");
  for (const QString& folder : folders) {
    // cleanPath folds the ".." parts, so bin/../share/... becomes share/...
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (QFileInfo(path).isFile()) return path;
  }
  return QString();
}
