/*
 * Finds and loads the newest automatic backup of a module: the serial folder is located, backup
 * file names are parsed into run stamp, position and place, and the newest run's files are
 * returned sorted. LoadMap then merges single-position map files into one map, copying each file's
 * position to a given or derived target, and rejects the whole set on the first bad file.
 */
#include "map/transfer/maprestore.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <system_error>
#include <tuple>

#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/transfer/zrmapmanager.h"

namespace {

namespace fs = std::filesystem;

// The serial number's folder name as TMapBackup makes it, where any
// character may have become '_'.
bool IsSerialFolder(const std::string& name, const std::string& prefix, const std::string& serial) {
  // A folder matches when it has the prefix and the serial's length and each serial character is
  // either equal or '_', since SafeNamePart replaces characters one for one; serial "A/B" matches
  // a folder ending in "A_B".
  if (name.size() != prefix.size() + serial.size() || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    const char c = name[prefix.size() + i];
    if (c != serial[i] && c != '_') return false;
  }
  return true;
}

fs::path SerialFolder(const std::string& backupsFolder, const std::string& productName,
                      const std::string& serial) {
  const std::string prefix = productName + " Serial Number ";
  std::error_code error;
  // The exact name is tried first; only if it is absent are all folders scanned for one with
  // replaced characters.
  if (fs::is_directory(fs::path(backupsFolder) / (prefix + serial), error))
    return fs::path(backupsFolder) / (prefix + serial);
  for (const fs::directory_entry& entry : fs::directory_iterator(backupsFolder, error)) {
    if (entry.is_directory(error) && IsSerialFolder(entry.path().filename().string(), prefix, serial))
      return entry.path();
  }
  return {};
}

// One backup file: its run's stamp as yyyymmddhhnnss, the position its
// name gives (0 in names from before positions were named), and its place
// in the run (1 for the file without a suffix, n for "_xn").
struct BackupFile {
  std::string stamp;
  std::int32_t position = 0;
  int place = 1;
  fs::path path;
};

bool ParseBackupName(const fs::path& path, BackupFile& file) {
  static const std::regex name(
      R"(Backup_(\d\d)-(\d\d)-(\d{4})_(\d\d)-(\d\d)-(\d\d)(?:_Position(\d{1,2}))?(?:_x(\d{1,6}))?\.lvm)");
  std::smatch match;
  const std::string text = path.filename().string();
  if (!std::regex_match(text, match, name)) return false;
  // The month, day and year groups are reordered to year, month, day, so comparing the fixed-width
  // digit strings orders runs by time.
  file.stamp = match.str(3) + match.str(1) + match.str(2) + match.str(4) + match.str(5) + match.str(6);
  // Two digits for the position and six for the place keep stoi within range.
  file.position = match[7].matched ? std::stoi(match.str(7)) : 0;
  file.place = match[8].matched ? std::stoi(match.str(8)) : 1;
  file.path = path;
  return true;
}

// Where a file goes when no positions are given: the position its backup
// name gives, else the next in order.
std::int32_t DefaultPosition(const std::string& path, std::size_t index) {
  BackupFile file;
  // A name with a positive _Position number keeps that number; otherwise files fill positions 1,
  // 2, 3 in list order.
  if (ParseBackupName(fs::path(path), file) && file.position > 0) return file.position;
  return static_cast<std::int32_t>(index) + 1;
}

}  // namespace

std::vector<std::string> TMapRestore::NewestBackup(const std::string& backupsFolder,
                                                   const std::string& productName,
                                                   const std::string& serial) {
  const fs::path folder = SerialFolder(backupsFolder, productName, serial);
  if (serial.empty() || folder.empty()) return {};
  std::vector<BackupFile> files;
  std::error_code error;
  // Backups lie one level down, in the day folders; loose files directly in the serial folder are
  // not looked at.
  for (const fs::directory_entry& day : fs::directory_iterator(folder, error)) {
    if (!day.is_directory(error)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(day.path(), error)) {
      BackupFile file;
      if (entry.is_regular_file(error) && ParseBackupName(entry.path(), file)) files.push_back(file);
    }
  }
  if (files.empty()) return {};
  const std::string newest =
      std::max_element(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.stamp < b.stamp;
      })->stamp;
  // Only the newest run is kept, then sorted by position and by place, so a position's _x suffix
  // files follow its plain one.
  std::erase_if(files, [&](const BackupFile& file) { return file.stamp != newest; });
  std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
    return std::tie(a.position, a.place) < std::tie(b.position, b.place);
  });
  std::vector<std::string> paths;
  for (const BackupFile& file : files) paths.push_back(file.path.string());
  return paths;
}

std::unique_ptr<TZRMap> TMapRestore::LoadMap(const std::vector<std::string>& files,
                                             const std::vector<std::int32_t>& positions, std::string& error) {
  if (files.empty()) {
    error = "no map file to restore";
    return nullptr;
  }
  if (!positions.empty() && positions.size() != files.size()) {
    error =
        std::to_string(positions.size()) + " positions given for " + std::to_string(files.size()) + " files";
    return nullptr;
  }
  // An empty list passes, since its set is empty too; a repeated target would copy two files onto
  // one position.
  if (std::set<std::int32_t>(positions.begin(), positions.end()).size() != positions.size()) {
    error = "a position is given twice";
    return nullptr;
  }
  TZRMapBuilder builder;
  std::unique_ptr<TZRMap> whole;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TZRMap file;
    const int status = TZRMapManager().LoadFile(file, files[i]);
    // A file that fails to load, or for which no single position is found, stops the whole restore
    // with its path in the error.
    const std::int32_t source = status == 0 ? TMapEditorRules::SinglePositionOfFileMap(file) : -1;
    if (source < 0) {
      error =
          files[i] + (status != 0 ? ": " + MapFileLoadStatusText(status) : ": holds no single map position");
      return nullptr;
    }
    const std::int32_t target = positions.empty() ? DefaultPosition(files[i], i) : positions[i];
    if (!TMapEditorRules::IsValidTargetPosition(target)) {
      error = "position " + std::to_string(target) + " is not a map position (0 to 63)";
      return nullptr;
    }
    if (!whole) {
      // The first file gives the layout and wideband record the map keeps.
      whole = std::make_unique<TZRMap>(file);
      // The merged map starts as a copy of the first file, with its source position cleared so
      // that position survives only at its target.
      builder.DeletePositionEverywhere(*whole, source);
    }
    builder.CopyPositionBetweenMaps(*whole, file, source, target);
  }
  whole->Source = ZRSourceFile;
  return whole;
}
