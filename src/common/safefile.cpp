/*
 * Replaces files by writing a new copy beside the target and renaming it over the target, so the
 * target stays untouched until the rename. Replace first refuses targets that exist but are not
 * regular files, and files that a live InputFile registers as program inputs. Temporary names
 * carry the writing process's id, which lets IsAbandonedTemporary tell a dead writer's leftovers
 * from live ones. The rest opens regular files for reading and reports lengths and sizes.
 */
#include "common/safefile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporarySuffix = ".tmp";
// How many fresh names Replace tries when a name is already taken.
constexpr int kNameAttempts = 8;

unsigned long CurrentProcessId() {
#if defined(_WIN32)
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// An id counts as running when the process exists even if it may not be inspected: access denied
// on Windows, or EPERM from the signal-0 probe on POSIX. Ids of 0 or above INT32_MAX are refused
// because kill would not then name a single process.
bool ProcessRuns(unsigned long id) {
  if (id == CurrentProcessId()) return true;
#if defined(_WIN32)
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD exitCode = 0;
  const bool runs = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
#else
  if (id == 0 || id > static_cast<unsigned long>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

fs::path TemporaryPathFor(const fs::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // Example: target maps/a.bin, process 4321 and draw 77 give maps/.a.bin.4321-77.tmp, which
  // IsTemporaryName and WriterIdOf both recognise.
  const std::string name = "." + target.filename().string() + "." + std::to_string(CurrentProcessId()) + "-" +
                           std::to_string(random() % 1000000000000ULL) + kTemporarySuffix;
  return target.parent_path() / name;
}

// The file a link points to, so that replacing it keeps the link.
fs::path ResolvedTarget(const fs::path& target) {
  std::error_code error;
  if (!fs::is_symlink(target, error)) return target;
  const fs::path resolved = fs::canonical(target, error);
  // When the link cannot be resolved, the link's own path is used.
  return error ? target : resolved;
}

std::string Reason(const std::string& what, const fs::path& path, int code) {
  return what + " " + path.string() + ": " + std::strerror(code);
}

// Flushes the file to the disk and closes it; 0, or the error number of
// the first step that failed.
int CloseDurably(std::FILE* file) {
  // The stream is always closed, even after a failed flush, and the first error wins. A failed
  // fflush skips the disk sync.
  int code = 0;
#if defined(_WIN32)
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) code = errno;
#else
  if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) code = errno;
#endif
  if (std::fclose(file) != 0 && code == 0) code = errno;
  return code;
}

// Makes the rename itself durable (the folder's entry reaches the disk).
void SyncFolder(const fs::path& folder) {
#if !defined(_WIN32)
  // An empty parent means the current folder. Failures are ignored because the rename has already
  // happened.
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
#else
  (void)folder;
#endif
}

void KeepPermissions(const fs::path& target, const fs::path& replacement) {
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (!error && fs::exists(status)) fs::permissions(replacement, status.permissions(), error);
}

bool IsTemporaryName(const std::string& name) {
  const std::string suffix = kTemporarySuffix;
  // The name must begin with a dot, end in .tmp, and be longer than .tmp alone.
  return name.size() > suffix.size() && name.front() == '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The writing process's id in a temporary's name, if it has one.
bool WriterIdOf(const std::string& temporaryName, unsigned long& id) {
  // Callers pass only names that IsTemporaryName accepted, so the suffix is present. The id sits
  // between the last dot and the last dash; a dash before the dot, or no digits between them,
  // means there is no id.
  const std::string stem = temporaryName.substr(0, temporaryName.size() - std::strlen(kTemporarySuffix));
  const std::size_t dot = stem.rfind('.');
  const std::size_t dash = stem.rfind('-');
  if (dot == std::string::npos || dash == std::string::npos || dash < dot) return false;
  const char* first = stem.data() + dot + 1;
  const char* last = stem.data() + dash;
  const auto [end, code] = std::from_chars(first, last, id);
  return code == std::errc() && end == last && first != last;
}

// The files the program reads (InputFile), by the guard that names each.
struct GuardedInput {
  const void* guard;
  fs::path file;
  std::string role;
};

std::mutex inputsLock;
std::vector<GuardedInput> inputs;  // guarded by inputsLock

// What the file is to the program when it is one of its inputs.
std::optional<std::string> InputRoleOf(const fs::path& file) {
  const std::lock_guard<std::mutex> guard(inputsLock);
  for (const GuardedInput& input : inputs) {
    std::error_code error;
    // equivalent compares the files themselves, so another path to the same file matches, and a
    // file that does not exist matches nothing.
    if (fs::equivalent(file, input.file, error) && !error) return input.role;
  }
  return std::nullopt;
}

// Why `target` must not be replaced; empty when it may be.
std::string RefusalOf(const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  // A target that does not exist yet passes and will be created.
  if (fs::exists(status) && !fs::is_regular_file(status))
    return target.string() + " is not a regular file; write to a file";
  if (const std::optional<std::string> role = InputRoleOf(target))
    return target.string() + " is " + *role + "; write to another file";
  return {};
}

}  // namespace

namespace safefile {

InputFile::InputFile(const fs::path& file, std::string role) {
  // An empty path registers nothing. The entry is keyed by this object's address, which the
  // destructor removes.
  if (file.empty()) return;
  // Made absolute now: the program may change its working folder later.
  std::error_code error;
  fs::path absolute = fs::absolute(file, error);
  if (error) absolute = file;
  const std::lock_guard<std::mutex> guard(inputsLock);
  inputs.push_back({this, std::move(absolute), std::move(role)});
}

InputFile::~InputFile() {
  const std::lock_guard<std::mutex> guard(inputsLock);
  std::erase_if(inputs, [this](const GuardedInput& input) { return input.guard == this; });
}

std::FILE* OpenForReading(const fs::path& file, std::string& error) {
#if defined(_WIN32)
  std::error_code statusError;
  if (!fs::is_regular_file(file, statusError)) {
    error = fs::exists(file, statusError) ? "not a regular file" : std::strerror(ENOENT);
    return nullptr;
  }
  std::FILE* stream = _wfopen(file.c_str(), L"rb");
  if (stream == nullptr) error = std::strerror(errno);
  return stream;
#else
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = "not a regular file";
    return nullptr;
  }
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // O_NONBLOCK was cleared just above, so reads block normally. The stream now owns the
  // descriptor, which is closed here only when fdopen fails.
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    error = std::strerror(errno);
    close(fd);
  }
  return stream;
#endif
}

bool Replace(const fs::path& requested, const std::function<bool(std::FILE* file)>& write, std::string& error) {
  if (std::string refusal = RefusalOf(requested); !refusal.empty()) {
    error = std::move(refusal);
    return false;
  }
  const fs::path target = ResolvedTarget(requested);
  fs::path temporary;
  std::FILE* file = nullptr;
  for (int attempt = 0; attempt < kNameAttempts && file == nullptr; ++attempt) {
    temporary = TemporaryPathFor(target);
    file = std::fopen(temporary.string().c_str(), "wbx");  // "x": never reuse an existing file
    // Only a name clash leads to another name; any other error ends the attempts.
    if (file == nullptr && errno != EEXIST) break;
  }
  if (file == nullptr) {
    error = Reason("cannot create a file in", target.parent_path().empty() ? "." : target.parent_path(), errno);
    return false;
  }

  std::error_code removeError;
  bool written = false;
  try {
    // errno is cleared so that a callback returning false without a system error gets the plain
    // message below. Its value is kept before CloseDurably changes errno.
    errno = 0;
    written = write(file);
  } catch (...) {
    // On an exception the temporary is closed and removed, and the target stays untouched.
    std::fclose(file);
    fs::remove(temporary, removeError);
    throw;
  }
  const int writeErrno = errno;
  const int closeErrno = CloseDurably(file);
  if (!written || closeErrno != 0) {
    const int code = !written ? writeErrno : closeErrno;
    error = code != 0 ? Reason("cannot write", requested, code) : "cannot write " + requested.string();
    fs::remove(temporary, removeError);
    return false;
  }
  // This runs before the rename so that the new file takes the old one's mode; a missing target
  // leaves the default mode.
  KeepPermissions(target, temporary);
  std::error_code renameError;
  // The temporary sits in the target's folder. Only this step touches the target; every failure
  // before it removed the temporary and left the target as it was.
  fs::rename(temporary, target, renameError);
  if (renameError) {
    error = "cannot replace " + requested.string() + ": " + renameError.message();
    fs::remove(temporary, removeError);
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

bool Replace(const fs::path& target, std::span<const std::uint8_t> contents, std::string& error) {
  return Replace(
      target,
      [&](std::FILE* file) {
        // Empty contents give an empty file without calling fwrite.
        return contents.empty() || std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
      },
      error);
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

bool IsAbandonedTemporary(const fs::path& file) {
  const std::string name = file.filename().string();
  if (!IsTemporaryName(name)) return false;
  unsigned long writer = 0;
  // A temporary whose name holds no readable id counts as abandoned. One whose writer still runs,
  // this process included, does not.
  return !WriterIdOf(name, writer) || !ProcessRuns(writer);
}

bool FileLength(const fs::path& file, std::uint64_t& length) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return false;
  length = size;
  return true;
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  // Only whole multiples take a unit: 3145728 gives 3 MiB, 2048 gives 2 KiB, and 1536 stays 1536
  // bytes.
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace safefile
