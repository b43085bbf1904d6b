#include "workspace/map/workspaceimages.h"

#include <QFile>

QIcon WorkspaceImage(int index) {
  const QString path = QStringLiteral(":/veltro/images/%1.png").arg(index);
  // QIcon finds the "@2x" picture beside the file by itself.
  return index >= 0 && QFile::exists(path) ? QIcon(path) : QIcon();
}
