// Exclusive use of one module across programs.
//
// Two programs that talk to one module at the same time interleave their
// exchanges and can leave a wrong map in it, so every program holds a
// TModuleLock for as long as it uses a module (from before its first
// exchange until after its last), and one that is refused sends nothing:
//
//   std::string refusal;
//   const std::string path = ModuleHIDPath(id);
//   std::unique_ptr<TModuleLock> lock = TModuleLock::Acquire(path, "veltro", refusal);
//   if (!lock) ... show `refusal`: "the module is in use by veltroctl, process 1234"
//
// The lock is a file named after the module's HID interface path in a folder
// private to the user (modulelockfile.h), locked by the system without
// waiting. The holder writes its program name and process id into the file;
// a refused taker reads them back for its message. The lock is released
// when the object is destroyed, and by the system when the process ends in
// any way, so a killed program leaves no stale lock behind.
//
// A lock belongs to the object, not the process: a second Acquire of the
// same module in the same process is refused too, so a program takes one
// lock per module and keeps it. A CAN module is locked through its gateway's
// interface, which carries the exchanges of every module behind it.
#pragma once

#include <memory>
#include <string>

#include "device/discovery/deviceid.h"

namespace modulelockfile {
class TLockFile;
}

class TModuleLock {
 public:
  // Takes the lock of the module at `modulePath` for `programName`. Null
  // when another holder has it, it cannot be taken or the path is empty;
  // `refusal` then says why in one line, naming the holder when known.
  static std::unique_ptr<TModuleLock> Acquire(const std::string& modulePath, const std::string& programName,
                                              std::string& refusal);
  ~TModuleLock();
  TModuleLock(const TModuleLock&) = delete;
  TModuleLock& operator=(const TModuleLock&) = delete;

  [[nodiscard]] const std::string& ModulePath() const { return modulePath_; }
  [[nodiscard]] const std::string& LockFilePath() const { return lockFilePath_; }

  // The lock file's name for a module path: the canonical path with every
  // byte other than letters, digits, '.' and '-' written as "_XX", so two
  // paths never share a name; long paths are shortened by a hash.
  static std::string LockFileName(const std::string& modulePath);

 private:
  TModuleLock(std::string modulePath, std::string lockFilePath, std::unique_ptr<modulelockfile::TLockFile> file);

  std::string modulePath_;
  std::string lockFilePath_;
  std::unique_ptr<modulelockfile::TLockFile> file_;
};

// The HID interface path of the module `id` is reached through: its own on
// USB, its gateway's for a CAN module. Empty when that interface is not
// present exactly once (the module is then not connected either).
std::string ModuleHIDPath(const TDeviceID& id);
