/*
 * Answers version-resource queries for the running program only, from compile-time version macros
 * and fixed strings; any other file gets an empty string.
 */
#include "shell/core/fileinfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

bool IsOwnFile(const QString& fileName) {
  // Both sides are canonical paths, so symlinked or relative names of the program still match. If
  // the program's own path cannot be resolved, nothing matches.
  const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return !own.isEmpty() && QFileInfo(fileName).canonicalFilePath() == own;
}

// Four-part file version, as version resources write it.
QString FileVersion() {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(VELTRO_VERSION_MAJOR)
      .arg(VELTRO_VERSION_MINOR)
      .arg(VELTRO_VERSION_PATCH)
      .arg(VELTRO_VERSION_TWEAK);
}

}  // namespace

QString TFileInfo::GetFileInfoString(const QString& fileName, const QString& key) {
  if (!IsOwnFile(fileName)) return QString();
  if (key == QLatin1String("FileVersion") || key == QLatin1String("ProductVersion")) return FileVersion();
  if (key == QLatin1String("ProductName")) return QStringLiteral("Veltro Control Vidade");
  if (key == QLatin1String("CompanyName")) return QStringLiteral("Vantorq Research Inc.");
  // Unknown keys return empty, and so do known keys in a different case, because the comparison is
  // exact.
  return QString();
}
