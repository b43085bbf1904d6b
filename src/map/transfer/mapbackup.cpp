/*
 * Writes the automatic backups: BackupMap checks the map and serial number, reads the clock once,
 * makes the day folder, then saves a single-position copy of each tuner position under a unique
 * name. PrepareFolder sets backupFolder_, which NextFileName and FailureText read, so the folder
 * is prepared before any name is made. Leftover temporaries of interrupted runs are swept when an
 * instance is built.
 */
#include "map/transfer/mapbackup.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>
#include <system_error>

#include "common/safefile.h"
#include "map/build/mapeditorrules.h"

namespace {

std::string Formatted(const char* format, const std::tm& time) {
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &time);
  return std::string(text, length);
}

constexpr std::string_view kBackupPrefix = "Backup_";

// A hidden temporary of a backup file: ".Backup_....tmp".
bool IsBackupTemporary(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // The first character, the dot that hides the temporary, is skipped before the prefix test;
  // whether the file is abandoned rather than still being written is left to safefile.
  return name.size() > 1 && std::string_view(name).substr(1).starts_with(kBackupPrefix) &&
         safefile::IsAbandonedTemporary(file);
}

std::string DateText(const std::tm& time) { return Formatted("%m-%d-%Y", time); }
std::string DateTimeText(const std::tm& time) { return Formatted("%m-%d-%Y_%H-%M-%S", time); }

// The serial number as one safe folder-name part.
std::string SafeNamePart(const std::string& text) {
  std::string safe = text;
  // Each bad character becomes a single '_', so the length stays the same; the restore side relies
  // on this when it matches folder names character by character.
  for (char& c : safe) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      c = '_';
    }
  }
  return safe;
}

std::tm LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

}  // namespace

TMapBackup::TMapBackup(std::string backupsFolder, std::string productName)
    : backupsFolder_(std::move(backupsFolder)), productName_(std::move(productName)) {
  RemoveLeftoverFiles(backupsFolder_);
}

int TMapBackup::RemoveLeftoverFiles(const std::string& backupsFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (backupsFolder.empty() || !fs::is_directory(backupsFolder, error)) return 0;
  // Paths are collected first and removed after the walk, so the directory is not changed while
  // the iterator traverses it; any error ends the walk early.
  std::vector<fs::path> leftovers;
  for (fs::recursive_directory_iterator it(backupsFolder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && IsBackupTemporary(it->path())) leftovers.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& leftover : leftovers) removed += fs::remove(leftover, error) ? 1 : 0;
  return removed;
}

TMapBackupResult TMapBackup::BackupMap(const TZRMap* map) {
  if (map == nullptr || map->IsEmpty()) return BackupNothingToKeep;
  if (SerialNumber.empty()) return BackupNoSerialNumber;
  // The clock is read once so every position's file of this run carries the same stamp, which is
  // how a restore groups the files of a run.
  const std::tm now = LocalTime(clock_());
  if (!PrepareFolder(now)) return BackupNoFolder;
  const TZRDeviceMap* tuner = map->TunerMap();
  if (tuner == nullptr) return BackupNothingToKeep;
  TMapBackupResult result = BackupWritten;
  for (int i = 0; i < tuner->Positions.Count(); ++i) {
    std::unique_ptr<TZRMap> single =
        TMapEditorRules::SinglePositionCopy(*map, tuner->Positions.Items(i)->Number, builder_);
    // A failed save only marks the result; the remaining positions are still written.
    if (manager_.SaveFile(*single, NextFileName(now, tuner->Positions.Items(i)->Number)) != 0)
      result = BackupFileFailed;
  }
  return result;
}

std::string TMapBackup::FailureText(TMapBackupResult result) const {
  switch (result) {
    case BackupWritten:
    case BackupNothingToKeep:
      return "";
    case BackupNoSerialNumber:
      return "the module reports no serial number";
    case BackupNoFolder:
      return "cannot create the backup folder " + backupFolder_;
    case BackupFileFailed:
      return "cannot write every backup file into " + backupFolder_;
  }
  return "";
}

bool TMapBackup::PrepareFolder(const std::tm& now) {
  const std::filesystem::path folder = std::filesystem::path(backupsFolder_) /
                                       (productName_ + " Serial Number " + SafeNamePart(SerialNumber)) /
                                       DateText(now);
  // Stored before the folder exists, so FailureText can name it even when creation fails.
  backupFolder_ = folder.string();
  std::error_code error;
  // create_directories reports false for a folder that already exists, so an existing one is
  // accepted first.
  if (std::filesystem::is_directory(folder, error)) return true;
  return std::filesystem::create_directories(folder, error) && !error;
}

std::string TMapBackup::NextFileName(const std::tm& now, std::int32_t position) const {
  const std::filesystem::path folder(backupFolder_);
  const std::string stem = std::string(kBackupPrefix) + DateTimeText(now) + "_Position" + std::to_string(position);
  std::filesystem::path candidate = folder / (stem + ".lvm");
  std::error_code error;
  // If the plain name is taken, _x2, _x3 and so on are tried; an error from exists ends the search
  // with the last candidate.
  for (int n = 2; std::filesystem::exists(candidate, error); ++n) {
    candidate = folder / (stem + "_x" + std::to_string(n) + ".lvm");
  }
  return candidate.string();
}
