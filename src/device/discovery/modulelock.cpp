#include "device/discovery/modulelock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>

#include "device/discovery/modulelockfile.h"
#include "device/link/thid.h"
#include "device/link/usb.h"

namespace {

// The holder's text: its program name and process id, one a line.
constexpr std::size_t kMaxHolderText = 128;
constexpr std::size_t kMaxProgramName = 64;
constexpr std::size_t kMaxProcessIdDigits = 10;
// A holder writes its text just after it took the lock; a taker refused in
// between reads again for this long before it names nobody.
constexpr int kHolderReadAttempts = 20;
constexpr auto kHolderReadPause = std::chrono::milliseconds(10);
// File names stay well below the systems' limit of 255 bytes.
constexpr std::size_t kMaxEscapedLength = 160;

struct THolder {
  std::string program;
  std::string processId;
};

std::string HolderText(const std::string& programName, long processId) {
  return programName + "\n" + std::to_string(processId) + "\n";
}

bool IsPrintable(const std::string& text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The file is written by our programs only, but read as anything may be in
// it: a name and a number of bounded length, or nothing.
std::optional<THolder> ParseHolder(const std::string& text) {
  const std::size_t firstEnd = text.find('\n');
  if (firstEnd == std::string::npos) return std::nullopt;
  const std::size_t secondEnd = text.find('\n', firstEnd + 1);
  if (secondEnd == std::string::npos) return std::nullopt;
  THolder holder{text.substr(0, firstEnd), text.substr(firstEnd + 1, secondEnd - firstEnd - 1)};
  if (holder.program.empty() || holder.program.size() > kMaxProgramName || !IsPrintable(holder.program))
    return std::nullopt;
  if (!IsDigits(holder.processId) || holder.processId.size() > kMaxProcessIdDigits) return std::nullopt;
  return holder;
}

std::string RefusalText(const std::optional<THolder>& holder) {
  if (!holder) return "the module is in use by another program";
  return "the module is in use by " + holder->program + ", process " + holder->processId;
}

// The same interface may be named through different folders (a relative bus
// folder, a link): its canonical form names one file.
std::string CanonicalPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '_';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

// FNV-1a: the same value in every build, so that every program finds the
// same file.
std::string HashText(const std::string& text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[static_cast<std::size_t>(i)] = kHex[hash & 0x0F];
  return digits;
}

}  // namespace

TModuleLock::TModuleLock(std::string modulePath, std::string lockFilePath,
                         std::unique_ptr<modulelockfile::TLockFile> file)
    : modulePath_(std::move(modulePath)), lockFilePath_(std::move(lockFilePath)), file_(std::move(file)) {}

// The file is emptied, not removed: removing it would let a taker that
// opened it just before lock a file no other taker sees any more.
TModuleLock::~TModuleLock() { file_->Replace(""); }

std::string TModuleLock::LockFileName(const std::string& modulePath) {
  const std::string canonical = CanonicalPath(modulePath);
  std::string escaped = Escaped(canonical);
  if (escaped.size() > kMaxEscapedLength)
    escaped = HashText(canonical) + "-" + escaped.substr(escaped.size() - kMaxEscapedLength / 2);
  return escaped + ".lock";
}

std::unique_ptr<TModuleLock> TModuleLock::Acquire(const std::string& modulePath, const std::string& programName,
                                                  std::string& refusal) {
  if (modulePath.empty()) {
    refusal = "the module is not connected";
    return nullptr;
  }
  std::string error;
  const std::string folder = modulelockfile::LockFolder(error);
  if (folder.empty()) {
    refusal = "the module cannot be locked: " + error;
    return nullptr;
  }
  const std::string path = folder + "/" + LockFileName(modulePath);
  std::unique_ptr<modulelockfile::TLockFile> file = modulelockfile::TLockFile::Open(path, error);
  if (!file) {
    refusal = "the module cannot be locked: " + error;
    return nullptr;
  }
  for (int attempt = 1;; ++attempt) {
    if (file->TryLock()) {
      file->Replace(HolderText(programName, modulelockfile::ProcessId()));
      return std::unique_ptr<TModuleLock>(new TModuleLock(modulePath, path, std::move(file)));
    }
    const std::optional<THolder> holder = ParseHolder(file->Read(kMaxHolderText));
    if (holder || attempt == kHolderReadAttempts) {
      refusal = RefusalText(holder);
      return nullptr;
    }
    std::this_thread::sleep_for(kHolderReadPause);
  }
}

std::string ModuleHIDPath(const TDeviceID& id) {
  const TDeviceID* usbModule = id.IsCAN() ? id.Parent.get() : &id;
  if (usbModule == nullptr || !usbModule->IsUSB()) return {};
  const std::vector<std::string> paths = THID::FindPaths(VendorId, static_cast<std::uint16_t>(usbModule->Address));
  return paths.size() == 1 ? paths.front() : std::string();
}
