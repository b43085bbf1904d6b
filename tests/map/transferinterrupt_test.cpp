// Sends cut off at each of their memory writes, against a simulated module
// through the real stack: the send says so, the module's map then reads as
// damaged instead of as a good map, and a restore of the backup the send
// made brings the module's memory back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "map/transfer/mapbackup.h"
#include "map/transfer/mapgetworkflow.h"
#include "map/transfer/maprestore.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmapmanager.h"
#include "simmodulefixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMapMemory = 0x7D00;  // tables, header block and notes
constexpr std::uint16_t kWriteMemory = 0x0004;
constexpr const char* kSerial = "LFC000123";

class InterruptedSend : public SimModuleTest {
 protected:
  InterruptedSend() { fs::create_directories(dir_); }
  ~InterruptedSend() override { fs::remove_all(dir_); }

  std::unique_ptr<TZRMap> ReceiveModule() {
    auto map = std::make_unique<TZRMap>();
    EXPECT_EQ(TMapGetWorkflow().Receive(*manager_, lfc_, *map), 0);
    return map;
  }

  // A backup of the module's map into `folder`, stamped `minute` minutes
  // into the day so that every run has its own name.
  static void UseClock(TMapBackup& backup, int minute) {
    backup.SetClock(
        [minute] { return std::chrono::system_clock::time_point{} + std::chrono::minutes(minute); });
  }

  // The newest backup in `folder` sent whole: what `veltroctl device restore` does.
  TMapSendResult RestoreNewestBackup(const fs::path& folder) {
    const std::vector<std::string> files = TMapRestore::NewestBackup(folder.string(), "Veltro", kSerial);
    std::string error;
    const std::unique_ptr<TZRMap> map = TMapRestore::LoadMap(files, {}, error);
    EXPECT_NE(map, nullptr) << error;
    if (!map) return {MapSendFailed, 0, error};
    return TMapSendWorkflow().Restore(*map, *manager_, lfc_);
  }

  // Position 2 of the module's map with other values, as a map file holds it.
  std::unique_ptr<TZRMap> ChangedFileMap() {
    const std::string path = (dir_ / "position.lvm").string();
    EXPECT_EQ(TMapGetWorkflow::SavePosition(*ReceiveModule(), 2, path), 0);
    auto map = std::make_unique<TZRMap>();
    EXPECT_EQ(TZRMapManager().LoadFile(*map, path), 0);
    TZRTableData& table = *map->TunerMap()->Positions.Items(0)->Tables.Items(0);
    for (std::uint8_t& value : table.MutableData()) value = static_cast<std::uint8_t>(value + 7);
    map->TunerMap()->Positions.Items(0)->Notes = "changed";
    return map;
  }

  const fs::path dir_ = fs::temp_directory_path() / ("transferinterrupt_" + std::to_string(::getpid()));
};

TEST_F(InterruptedSend, EachWriteCutOffIsReportedAndRestoredByteForByte) {
  // The module's memory as this writer lays out its own map: what a restore
  // of its backup gives back.
  TMapBackup first((dir_ / "first").string(), "Veltro");
  first.SerialNumber = kSerial;
  UseClock(first, 0);
  ASSERT_EQ(first.BackupMap(ReceiveModule().get()), BackupWritten);
  ASSERT_TRUE(RestoreNewestBackup(dir_ / "first").Sent());
  const std::vector<std::uint8_t> before = module_->ReadData(0, kMapMemory);
  const std::unique_ptr<TZRMap> file = ChangedFileMap();

  int cut = 0;
  for (std::uint32_t write = 1;; ++write) {
    SCOPED_TRACE("write " + std::to_string(write) + " cut off");
    ASSERT_LT(write, 40u) << "the send never ran out of writes";
    const fs::path backups = dir_ / std::to_string(write);
    TMapBackup backup(backups.string(), "Veltro");
    backup.SerialNumber = kSerial;
    UseClock(backup, static_cast<int>(write));
    module_->FailCommand(
        {.code = kWriteMemory, .occurrence = write, .mode = vsim::CommandFault::Mode::Unplug});
    TMapSendWorkflow send;
    send.Backup = &backup;
    send.Questions.ChoosePosition = [](const TZRDeviceMap&) { return 1; };
    send.Questions.ConfirmOverwrite = [](std::int32_t) { return true; };
    const TMapSendResult result = send.Run(*file, *manager_, lfc_);
    if (result.Sent()) {
      module_->ClearCommandFaults();
      break;  // every write of the send has had its turn
    }
    ++cut;
    EXPECT_EQ(result.Stop, MapSendFailed);
    EXPECT_TRUE(send.ModuleChanged()) << "the send says the module's map is half-written";

    ASSERT_TRUE(module_->Plug());
    Scan();
    TZRMap after;
    TMapGetWorkflow get;
    EXPECT_EQ(get.Receive(*manager_, lfc_, after), MapTransferDamaged) << get.Detail;

    const TMapSendResult restored = RestoreNewestBackup(backups);
    ASSERT_TRUE(restored.Sent()) << restored.Detail;
    EXPECT_EQ(module_->ReadData(0, kMapMemory), before);
  }
  EXPECT_GE(cut, 7) << "tables, descriptor, records, axes and notes were each cut off";
}

// A write whose answer never comes is sent again and the send completes; a
// write the module refuses fails the send, which says that it changed the
// module, and the backup puts the map back.
TEST_F(InterruptedSend, ALostAnswerIsRetriedAndARefusalReported) {
  const std::unique_ptr<TZRMap> file = ChangedFileMap();
  const auto aimed = [](TMapSendWorkflow& send) {
    send.Questions.ChoosePosition = [](const TZRDeviceMap&) { return 1; };
    send.Questions.ConfirmOverwrite = [](std::int32_t) { return true; };
  };

  module_->FailCommand({.code = kWriteMemory, .occurrence = 3, .mode = vsim::CommandFault::Mode::Silent});
  TMapSendWorkflow silent;
  aimed(silent);
  EXPECT_TRUE(silent.Run(*file, *manager_, lfc_).Sent());
  EXPECT_EQ(silent.Retries(), 1u);
  const std::string sent = Describe(*ReceiveModule()->TunerMap());

  TMapBackup backup((dir_ / "refused").string(), "Veltro");
  backup.SerialNumber = kSerial;
  UseClock(backup, 1);
  module_->FailCommand({.code = kWriteMemory, .occurrence = 2, .status = 2});
  TMapSendWorkflow refused;
  aimed(refused);
  refused.Backup = &backup;
  const TMapSendResult result = refused.Run(*ChangedFileMap(), *manager_, lfc_);
  EXPECT_EQ(result.Stop, MapSendFailed);
  EXPECT_TRUE(refused.ModuleChanged());
  EXPECT_EQ(refused.Retries(), 0u) << "an answer is not repeated";
  // The merge sent position 1 anew; the module still lists it first, so
  // the backup's files come back as the positions they were.
  ASSERT_TRUE(RestoreNewestBackup(dir_ / "refused").Sent());
  EXPECT_EQ(Describe(*ReceiveModule()->TunerMap()), sent);
}

// The newest run of the module's own folder, across days, its files in the
// order they were written; other modules' folders and files that are no
// backups are passed over.
TEST(MapRestore, TheNewestBackupRunOfTheModuleIsFound) {
  const fs::path root = fs::temp_directory_path() / ("maprestore_" + std::to_string(::getpid()));
  const fs::path mine = root / "Veltro Serial Number LFC_01";  // serial "LFC/01"
  const auto touch = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "map";
  };
  touch(mine / "12-31-2025" / "Backup_12-31-2025_23-59-59.lvm");
  for (const char* name : {"Backup_01-02-2026_08-00-00_x10.lvm", "Backup_01-02-2026_08-00-00.lvm",
                           "Backup_01-02-2026_08-00-00_x2.lvm", ".Backup_01-02-2026_09-00-00.lvm.tmp",
                           "Backup_01-02-2026_07-59-59.lvm"})
    touch(mine / "01-02-2026" / name);
  touch(root / "Veltro Serial Number LFC000999" / "01-03-2026" / "Backup_01-03-2026_08-00-00.lvm");

  const std::vector<std::string> expected = {
      (mine / "01-02-2026" / "Backup_01-02-2026_08-00-00.lvm").string(),
      (mine / "01-02-2026" / "Backup_01-02-2026_08-00-00_x2.lvm").string(),
      (mine / "01-02-2026" / "Backup_01-02-2026_08-00-00_x10.lvm").string()};
  EXPECT_EQ(TMapRestore::NewestBackup(root.string(), "Veltro", "LFC/01"), expected);
  EXPECT_TRUE(TMapRestore::NewestBackup(root.string(), "Veltro", "LFC000123").empty());
  EXPECT_TRUE(TMapRestore::NewestBackup((root / "missing").string(), "Veltro", "LFC/01").empty());

  // Names that say their position come in position order.
  for (const char* name : {"Backup_01-04-2026_08-00-00_Position5.lvm", "Backup_01-04-2026_08-00-00_Position2.lvm"})
    touch(mine / "01-04-2026" / name);
  EXPECT_EQ(TMapRestore::NewestBackup(root.string(), "Veltro", "LFC/01"),
            (std::vector<std::string>{(mine / "01-04-2026" / "Backup_01-04-2026_08-00-00_Position2.lvm").string(),
                                      (mine / "01-04-2026" / "Backup_01-04-2026_08-00-00_Position5.lvm").string()}));
  fs::remove_all(root);
}

// A backup run whose names say their positions is restored into those
// positions, not renumbered from 1.
TEST_F(InterruptedSend, ABackupRunGoesBackIntoThePositionsItsNamesGive) {
  const std::unique_ptr<TZRMap> module = ReceiveModule();
  std::vector<std::string> files;
  for (const auto& [from, to] : std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 3}, {2, 7}}) {
    const std::string path = (dir_ / ("Backup_01-04-2026_08-00-00_Position" + std::to_string(to) + ".lvm")).string();
    ASSERT_EQ(TMapGetWorkflow::SavePosition(*module, from, path), 0);
    files.push_back(path);
  }
  std::string error;
  const std::unique_ptr<TZRMap> restored = TMapRestore::LoadMap(files, {}, error);
  ASSERT_TRUE(restored) << error;
  EXPECT_NE(restored->TunerMap()->Positions.Find(3), nullptr);
  EXPECT_NE(restored->TunerMap()->Positions.Find(7), nullptr);
  EXPECT_EQ(restored->TunerMap()->Positions.Count(), 2);
}

}  // namespace
