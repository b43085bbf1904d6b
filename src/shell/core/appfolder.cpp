#include "shell/core/appfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

QString HomeOverride() { return qEnvironmentVariable("VELTRO_HOME"); }

// The folder of the running executable. A program without a
// QCoreApplication (veltroctl) asks the system, as Qt itself does on Linux.
QString ProgramFolder() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// QStandardPaths::AppDataLocation of a program that has named its
// organisation and application, built from the names here: the programs
// need not set them, and veltroctl has no QCoreApplication to set them on.
QString UserDataFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Vantorq Research Inc./Veltro"));
}

// The share folders of an install (bin/../share/veltro) and of the build
// tree (apps/<program>/../../share/veltro), from the program's folder.
QStringList ShareFolders(const QString& programFolder) {
  return {programFolder + QStringLiteral("/../share/veltro"),
          programFolder + QStringLiteral("/../../share/veltro")};
}

QString FirstFile(const QStringList& folders, const QString& name) {
  for (const QString& folder : folders) {
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (QFileInfo(path).isFile()) return path;
  }
  return QString();
}

}  // namespace

QString AppFolder() {
  const QString home = HomeOverride();
  if (!home.isEmpty()) return QDir::cleanPath(home);
  const QString programFolder = ProgramFolder();
  if (QFileInfo(programFolder).isWritable()) return programFolder;
  return UserDataFolder();
}

QString MapBackupsFolder() { return AppFolder() + QStringLiteral("/Maps/Backups"); }

QString DataLogsFolder() { return AppFolder() + QStringLiteral("/Logs"); }

namespace {

// Installed files, the pictures and the help, are looked for in the
// application folder first, where a portable install keeps them, then
// beside the program and in the share folders: they are found there with
// VELTRO_HOME set too, since that variable moves the user's maps, not the
// installed files.
QString FindInstalledFile(const QString& name) {
  const QString programFolder = ProgramFolder();
  return FirstFile(QStringList{AppFolder(), programFolder} << ShareFolders(programFolder), name);
}

}  // namespace

QString FindAppResource(const QString& name) { return FindInstalledFile(name); }

QString FindHelpIndex() { return FindInstalledFile(QStringLiteral("Help/index.html")); }
