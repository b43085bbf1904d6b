/*
 * Tests TMapBackup against a temporary folder unique to the process, with its clock fixed so file
 * and folder names are predictable. A backup writes one file per position of the map into a folder
 * for each serial number and day; a second backup in the same second gets an _x2 suffix. A missing
 * serial number, a null or empty map, and a folder that cannot be created each give their own
 * status, and a serial number is sanitised so it cannot leave the backups folder. Constructing a
 * TMapBackup removes hidden temporary files left by backups whose process has ended.
 */
#include "map/transfer/mapbackup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "transfertestmaps.h"

namespace {

namespace fs = std::filesystem;

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // tm_isdst = −1 lets mktime decide daylight saving, so the result is the given local wall-clock
  // time, the one the backup names are built from.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

class MapBackup : public ::testing::Test {
 protected:
  MapBackup() {
    // The clock is fixed so every name below carries the same day and time.
    backup_.SetClock([] { return LocalTime(2011, 3, 7, 14, 5, 9); });
    fs::create_directories(root_);
  }
  ~MapBackup() override { fs::remove_all(root_); }

  std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The process id in the name keeps test processes that run at once out of each other's folders.
  const fs::path root_ = fs::temp_directory_path() / ("backup_test_" + std::to_string(::getpid()));
  TMapBackup backup_{(root_ / "Maps" / "Backups").string(), "Veltro"};
};

TEST_F(MapBackup, OneFilePerPositionNumberedOneInAFolderPerSerialAndDay) {
  auto map = testmaps::BasicTunerMap({1, 3});
  backup_.SerialNumber = "LFC000123";
  EXPECT_EQ(backup_.BackupMap(map.get()), BackupWritten);
  // Within the same second the names would collide, so the second backup gets _x2 instead of
  // overwriting the first.
  EXPECT_EQ(backup_.BackupMap(map.get()), BackupWritten);  // within the same second

  const fs::path folder = root_ / "Maps" / "Backups" / "Veltro Serial Number LFC000123" / "03-07-2011";
  EXPECT_EQ(backup_.BackupFolder(), folder.string());
  ASSERT_EQ(Files(folder), (std::vector<std::string>{"Backup_03-07-2011_14-05-09_Position1.lvm",
                                                     "Backup_03-07-2011_14-05-09_Position1_x2.lvm",
                                                     "Backup_03-07-2011_14-05-09_Position3.lvm",
                                                     "Backup_03-07-2011_14-05-09_Position3_x2.lvm"}));
  TZRMapManager manager;
  TZRMap second;
  // Each backup file holds a single position renumbered 1; the Position3 file carries position 3's
  // notes and cells.
  ASSERT_EQ(manager.LoadFile(second, (folder / "Backup_03-07-2011_14-05-09_Position3.lvm").string()), 0);
  const TZRDeviceMap& tuner = *second.TunerMap();
  ASSERT_EQ(tuner.Positions.Count(), 1);
  EXPECT_EQ(tuner.Positions.Items(0)->Number, 1);
  EXPECT_EQ(tuner.Positions.Items(0)->Notes, "notes of 3");
  EXPECT_EQ(testmaps::Cells(*tuner.Positions.Items(0)->Tables.Items(0)),
            testmaps::Cells(*map->TunerMap()->Positions.Find(3)->Tables.Items(0)));
}

TEST_F(MapBackup, NothingWithoutSerialNumberOrMap) {
  auto map = testmaps::BasicTunerMap({1});
  EXPECT_EQ(backup_.BackupMap(map.get()), BackupNoSerialNumber);
  EXPECT_EQ(backup_.FailureText(BackupNoSerialNumber), "the module reports no serial number");
  backup_.SerialNumber = "LFC000123";
  EXPECT_EQ(backup_.BackupMap(nullptr), BackupNothingToKeep);
  TZRMap empty;
  EXPECT_EQ(backup_.BackupMap(&empty), BackupNothingToKeep);
  EXPECT_EQ(backup_.FailureText(BackupNothingToKeep), "") << "nothing to keep is no failure";
  // None of the three refusals created a folder.
  EXPECT_FALSE(fs::exists(root_ / "Maps"));
}

TEST_F(MapBackup, AFolderThatCannotBeMadeIsReported) {
  std::ofstream(root_ / "Maps") << "a file where the folder should be";
  auto map = testmaps::BasicTunerMap({1});
  backup_.SerialNumber = "LFC000123";
  // A regular file where the Maps folder belongs makes folder creation fail; the failure text
  // names the folder, and the file is left as it was.
  EXPECT_EQ(backup_.BackupMap(map.get()), BackupNoFolder);
  EXPECT_NE(backup_.FailureText(BackupNoFolder).find(backup_.BackupFolder()), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(root_ / "Maps"));
}

TEST_F(MapBackup, ASerialNumberCannotLeaveTheBackupsFolder) {
  auto map = testmaps::BasicTunerMap({1});
  backup_.SerialNumber = "../../x\\y:z";
  backup_.BackupMap(map.get());
  // The literal holds ../../x\y:z; each '/', '\' and ':' becomes '_', which gives .._.._x_y_z, a
  // single folder name under Backups.
  const fs::path folder = root_ / "Maps" / "Backups" / "Veltro Serial Number .._.._x_y_z" / "03-07-2011";
  EXPECT_EQ(Files(folder).size(), 1u);
  EXPECT_EQ(Files(root_), (std::vector<std::string>{"Maps"}));
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Reaping the child leaves a process id with no running process behind it.
  waitpid(child, nullptr, 0);
  return child;
}

// A backup killed while writing leaves its hidden temporary file; the next
// start removes it, but not one that a running process is still writing,
// nor any other file.
TEST_F(MapBackup, LeftoversOfKilledBackupsAreRemovedAtStart) {
  const fs::path backups = root_ / "Maps" / "Backups";
  const fs::path day = backups / "Veltro Serial Number LFC000123" / "03-07-2011";
  fs::create_directories(day);
  const std::string killed = ".Backup_03-07-2011_14-05-09.lvm." + std::to_string(EndedProcess()) + "-77.tmp";
  const std::string older = ".Backup_03-07-2011_14-05-10.lvm.123456789.0.tmp";
  // The three temporary names carry the id of the ended child, a large numeric id, and this test's
  // own running id.
  const std::string writing = ".Backup_03-07-2011_14-05-11.lvm." + std::to_string(getpid()) + "-78.tmp";
  for (const std::string& name :
       {killed, older, writing, std::string("Backup_03-07-2011_14-05-09.lvm"), std::string(".notes.tmp")})
    std::ofstream(day / name) << "x";

  TMapBackup atStart(backups.string(), "Veltro");
  // Constructing TMapBackup removed the two leftovers of ended processes. It kept the file this
  // running process is writing, the finished backup, and .notes.tmp, whose name does not follow
  // the backup pattern.
  EXPECT_EQ(Files(day), (std::vector<std::string>{writing, ".notes.tmp", "Backup_03-07-2011_14-05-09.lvm"}));
  // A backups folder that does not exist gives 0 rather than an error.
  EXPECT_EQ(TMapBackup::RemoveLeftoverFiles((root_ / "missing").string()), 0);
}

}  // namespace
