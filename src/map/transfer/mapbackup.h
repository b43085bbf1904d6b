// Automatic backup copies of a module's map: one map file per position of
// the tuner map, in a folder per module serial number and day:
//
//   <backups folder>/<product> Serial Number <serial>/<mm-dd-yyyy>/
//       Backup_<mm-dd-yyyy_hh-nn-ss>_Position<n>.lvm   (then _x2, _x3, ...
//       when that name is taken within the second)
//
// Each file holds one position, numbered 1, like every map file; <n> is
// the number it had in the module's map. Files named before the position
// was part of the name (Backup_<stamp>.lvm, _x2, ...) open as any map file. A file is
// written under a hidden temporary name first (common/safefile.h); those a
// killed process left behind are removed when backups are next made.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "map/build/zrmapbuilder.h"
#include "map/transfer/zrmapmanager.h"

// What a backup run achieved.
enum TMapBackupResult : int {
  BackupWritten = 0,     // a file for every position
  BackupNothingToKeep,   // no map or an empty map: nothing written, nothing to lose
  BackupNoSerialNumber,  // no serial number: nothing written
  BackupNoFolder,        // the folder could not be made: nothing written
  BackupFileFailed,      // at least one position's file could not be saved
};

class TMapBackup {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `backupsFolder` is the application's "Maps/Backups" folder;
  // `productName` starts the name of every serial number's folder. Removes
  // the leftovers of interrupted backups there (RemoveLeftoverFiles).
  TMapBackup(std::string backupsFolder, std::string productName);

  // Removes the temporary files (".Backup_....tmp") that backups of a process
  // that ended while writing them left in the backups folder and its
  // sub-folders; those a running process is still writing stay. Returns how
  // many were removed.
  static int RemoveLeftoverFiles(const std::string& backupsFolder);

  // Serial number of the connected module; no backups while it is empty.
  // Characters that could change the folder's path (separators, drive
  // colons, control characters) are replaced by '_' in the folder name.
  std::string SerialNumber;

  // Writes one backup file per position of the map's tuner device map.
  // Writes nothing for no map, an empty map, no serial number or a folder
  // that cannot be made; a file that cannot be saved is skipped and the
  // others are still written.
  TMapBackupResult BackupMap(const TZRMap* map);
  // Why a run with this result made no complete backup, as a phrase for the
  // user ("cannot create the backup folder ..."); empty for BackupWritten
  // and BackupNothingToKeep.
  [[nodiscard]] std::string FailureText(TMapBackupResult result) const;

  // Folder of the last backup run; empty before the first.
  [[nodiscard]] const std::string& BackupFolder() const { return backupFolder_; }
  // The local time used for folder and file names (tests set a fixed one).
  void SetClock(Clock clock) { clock_ = std::move(clock); }

 private:
  bool PrepareFolder(const std::tm& now);
  [[nodiscard]] std::string NextFileName(const std::tm& now, std::int32_t position) const;

  std::string backupsFolder_;
  std::string productName_;
  std::string backupFolder_;
  Clock clock_ = [] { return std::chrono::system_clock::now(); };
  TZRMapManager manager_;
  TZRMapBuilder builder_;
};
