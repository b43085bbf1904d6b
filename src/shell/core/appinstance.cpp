#include "shell/core/appinstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

QString TAppInstance::LockPath(const QString& name) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  // The name is fixed text, but keep it one plain file name whatever it holds.
  QString file = name;
  for (QChar& c : file)
    if (!(c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('-')))
      c = QLatin1Char('_');
  return QDir(folder).filePath(file + QStringLiteral(".lock"));
}

TAppInstance::TAppInstance(const QString& name) : lock_(std::make_unique<QLockFile>(LockPath(name))) {
  // Only a dead holder makes the lock stale, never its age.
  lock_->setStaleLockTime(0);
  isFirst_ = lock_->tryLock(0);
}

TAppInstance::~TAppInstance() {
  if (isFirst_) lock_->unlock();
}
