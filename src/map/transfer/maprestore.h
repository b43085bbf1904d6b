// Finding the newest backup of a module and putting backup files together
// into the whole map that a restore sends.
//
// A backup run (TMapBackup) writes one map file per position of the
// module's map, each holding its position as position 1, named
//   <backups folder>/<product> Serial Number <serial>/<mm-dd-yyyy>/
//       Backup_<mm-dd-yyyy_hh-nn-ss>_Position<n>.lvm
// so that a restore puts each back where it was. Runs written before the
// names carried the position (Backup_<stamp>.lvm, then _x2, _x3, ...) are
// numbered 1, 2, ... in the order written unless told otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "map/model/zrmap.h"

class TMapRestore {
 public:
  // The files of the newest backup run of the module with serial number
  // `serial` (the run with the latest date and time in its file names), in
  // the order they were written; empty when there is none. The serial
  // number's folder is matched as TMapBackup names it, where characters a
  // folder name cannot hold became '_'.
  static std::vector<std::string> NewestBackup(const std::string& backupsFolder,
                                               const std::string& productName, const std::string& serial);

  // One map holding the single position of each file, file i as position
  // `positions[i]` (when `positions` is empty: the position the backup's
  // name gives, else i + 1). Null with `error`
  // when a file does not load or does not hold exactly one position, or
  // when the positions given do not match the files.
  static std::unique_ptr<TZRMap> LoadMap(const std::vector<std::string>& files,
                                         const std::vector<std::int32_t>& positions, std::string& error);
};
