// POSIX: advisory flock on a file in a folder only the user can write.
#include "device/discovery/modulelockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace modulelockfile {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string FolderCandidate() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/veltro";
  return "/tmp/veltro-" + std::to_string(geteuid());
}

// A folder someone else made (or a link put in its place) could let another
// user read or replace the lock files.
bool IsPrivateFolder(const std::string& folder, std::string& error) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    error = SystemError(folder);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    error = folder + ": not a folder private to this user";
    return false;
  }
  return true;
}

}  // namespace

std::string LockFolder(std::string& error) {
  const std::string folder = FolderCandidate();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = SystemError(folder);
    return {};
  }
  return IsPrivateFolder(folder, error) ? folder : std::string();
}

long ProcessId() { return static_cast<long>(getpid()); }

std::unique_ptr<TLockFile> TLockFile::Open(const std::string& path, std::string& error) {
  // Not inherited by programs this one starts: the lock stays with it.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = SystemError(path);
    return nullptr;
  }
  return std::unique_ptr<TLockFile>(new TLockFile(fd));
}

TLockFile::~TLockFile() { close(static_cast<int>(handle_)); }

bool TLockFile::TryLock() {
  int result = 0;
  do {
    result = flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool TLockFile::Replace(const std::string& text) {
  const int fd = static_cast<int>(handle_);
  if (ftruncate(fd, 0) != 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

std::string TLockFile::Read(std::size_t maxBytes) {
  std::string text(maxBytes, '\0');
  ssize_t n = 0;
  do {
    n = pread(static_cast<int>(handle_), text.data(), maxBytes, 0);
  } while (n < 0 && errno == EINTR);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

}  // namespace modulelockfile
