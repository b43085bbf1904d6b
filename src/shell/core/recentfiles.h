// The last five map files opened or saved, most recent first, kept under the
// settings key. Feeds the main window's "Open Recent" menu.
#pragma once

#include <QString>
#include <QStringList>

class QSettings;

class TRecentFilesList {
 public:
  static constexpr int MaxEntries = 5;

  // Loads the list. The store is not owned.
  TRecentFilesList(QSettings* settings, const QString& keyPath);

  int Count() const { return static_cast<int>(entries_.size()); }
  QString GetFileName(int index) const { return entries_.value(index); }

  // A path already listed (compared as the file system compares names)
  // trades places with the first entry; a new one goes first and pushes the
  // oldest out. Saves after every change.
  void AddRecentFile(const QString& path);
  void ClearRecentFiles();

 private:
  int IndexOf(const QString& path) const;
  void Load();
  void Save();

  QSettings* settings_;
  QString keyPath_;
  QStringList entries_;
};
