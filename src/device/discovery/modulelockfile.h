// The operating system's part of the module lock (modulelock.h): the private
// folder that holds the lock files, and a file that one process at a time
// holds an exclusive lock on. The system releases the lock when the file is
// closed or its process ends in any way.
//
// modulelockfile.cpp is the POSIX implementation (flock); another system
// supplies its own source with these declarations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace modulelockfile {

// The folder for lock files, created private to the user when missing:
// "veltro" in the user's runtime folder, else a per-user folder in the
// system's temporary folder. Empty, with `error` set, when there is none or
// when the folder found is not the user's own.
std::string LockFolder(std::string& error);

// The number of the running process.
long ProcessId();

class TLockFile {
 public:
  // Opens `path`, creating it when missing. Null with `error` set on failure.
  static std::unique_ptr<TLockFile> Open(const std::string& path, std::string& error);
  // Closes the file, which gives up the lock.
  ~TLockFile();
  TLockFile(const TLockFile&) = delete;
  TLockFile& operator=(const TLockFile&) = delete;

  // Takes the exclusive lock without waiting; false while another open file
  // holds it (in this process or another).
  bool TryLock();
  // Replaces the file's content with `text`.
  bool Replace(const std::string& text);
  // The file's content, at most `maxBytes` of it.
  std::string Read(std::size_t maxBytes);

 private:
  explicit TLockFile(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;
};

}  // namespace modulelockfile
