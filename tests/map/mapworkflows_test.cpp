// The get and send workflows against a simulated module, through the real
// stack: the answers to their questions decide what reaches the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "map/build/demoteselection.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/mapgetworkflow.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmapmanager.h"
#include "simmodulefixture.h"
#include "transfertestmaps.h"

namespace {

namespace fs = std::filesystem;

// This region is read before and after a send to show that a stopped send wrote nothing.
constexpr std::size_t kMapMemory = 0x7D00;  // tables, header block and notes

using Stages = std::vector<std::pair<TMapTransferStage, double>>;

// Fixture over SimModuleTest's simulated module (manager_, lfc_, module_). It adds a scratch
// folder named by process id, created for each test and removed with all its contents afterwards.
class MapWorkflows : public SimModuleTest {
 protected:
  MapWorkflows() { fs::create_directories(dir_); }
  ~MapWorkflows() override { fs::remove_all(dir_); }

  // Reads the module's whole map fresh on each call. A nonzero status fails the test, but the map
  // is still returned.
  std::unique_ptr<TZRMap> ReceiveModule() {
    auto map = std::make_unique<TZRMap>();
    EXPECT_EQ(TZRMapManager().ReceiveMap(*map, *manager_, lfc_), 0);
    return map;
  }

  // Position `position` of the module's map as a map file holds it.
  std::unique_ptr<TZRMap> FileMapOf(std::int32_t position) {
    // The same scratch file is overwritten on each call, and saving and reloading renumbers the
    // position to 1.
    const std::string path = (dir_ / "position.lvm").string();
    EXPECT_EQ(TMapGetWorkflow::SavePosition(*ReceiveModule(), position, path), 0);
    auto map = std::make_unique<TZRMap>();
    EXPECT_EQ(TZRMapManager().LoadFile(*map, path), 0);
    return map;
  }

  // A workflow that puts the file map into `position`, confirming overwrites.
  void AimAt(TMapSendWorkflow& workflow, std::int32_t position) {
    // Supplies both answers a send asks for: the target position and consent to overwrite it.
    workflow.Questions.ChoosePosition = [position](const TZRDeviceMap&) { return position; };
    workflow.Questions.ConfirmOverwrite = [](std::int32_t) { return true; };
  }

  const fs::path dir_ = fs::temp_directory_path() / ("mapworkflows_" + std::to_string(::getpid()));
};

TEST_F(MapWorkflows, GetReportsItsProgressAndSavesAPositionAsPositionOne) {
  Stages progress;
  TMapGetWorkflow get;
  // Records every progress report; the checks below require all of them to be in the receiving
  // stage, never to fall, and to end at 100.
  get.OnProgress = [&](TMapTransferStage stage, double percent) { progress.emplace_back(stage, percent); };
  TZRMap map;
  ASSERT_EQ(get.Receive(*manager_, lfc_, map), 0);
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, MapStageReceiving);
    if (i > 0) {
      EXPECT_GE(progress[i].second, progress[i - 1].second);
    }
  }
  EXPECT_EQ(progress.back().second, 100.0);

  const std::string path = (dir_ / "two.lvm").string();
  // Saving position 2 and loading it back yields a single position numbered 1 that carries
  // position 2's notes.
  ASSERT_EQ(TMapGetWorkflow::SavePosition(map, 2, path), 0);
  TZRMap saved;
  ASSERT_EQ(TZRMapManager().LoadFile(saved, path), 0);
  ASSERT_EQ(saved.TunerMap()->Positions.Count(), 1);
  EXPECT_EQ(saved.TunerMap()->Positions.Items(0)->Number, 1);
  EXPECT_EQ(saved.TunerMap()->Positions.Items(0)->Notes, "Rich map");
}

TEST_F(MapWorkflows, AnOccupiedPositionIsOverwrittenOnlyWhenConfirmed) {
  struct Case {
    const char* name;
    std::function<bool(std::int32_t)> confirm;
    TMapSendStop stop;
  };
  // In the null case the workflow can still ask, since the wrapper below is set, but the &&
  // short-circuits to false, so it counts as declined.
  const Case cases[] = {
      {"declined", [](std::int32_t) { return false; }, MapSendOverwriteDeclined},
      {"nobody to ask", nullptr, MapSendOverwriteDeclined},
      {"confirmed", [](std::int32_t) { return true; }, MapSendDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = FileMapOf(1);
    file->TunerMap()->Positions.Items(0)->Notes = c.name;
    // Snapshot of map memory, used to prove that a send that does not happen leaves it untouched.
    const auto memoryBefore = module_->ReadData(0, kMapMemory);
    // The backup goes to a path named after the case, so whether that path exists afterwards shows
    // whether a backup was written.
    TMapBackup backup((dir_ / c.name).string(), "Veltro");
    backup.SerialNumber = "LFC000123";
    std::vector<std::int32_t> asked;
    TMapSendWorkflow workflow;
    workflow.Backup = &backup;
    workflow.Questions.ChoosePosition = [](const TZRDeviceMap&) { return 2; };
    workflow.Questions.ConfirmOverwrite = [&](std::int32_t position) {
      asked.push_back(position);
      return c.confirm && c.confirm(position);
    };
    EXPECT_EQ(workflow.Run(*file, *manager_, lfc_).Stop, c.stop);
    // In every case the workflow asks exactly once, and only about position 2.
    EXPECT_EQ(asked, std::vector<std::int32_t>{2});
    // Only a confirmed send writes to the module, and it backs up first; otherwise memory and the
    // backup path stay as they were.
    if (c.stop == MapSendDone) {
      EXPECT_EQ(ReceiveModule()->TunerMap()->Positions.Find(2)->Notes, c.name);
      EXPECT_TRUE(fs::exists(dir_ / c.name)) << "backed up first";
    } else {
      EXPECT_EQ(module_->ReadData(0, kMapMemory), memoryBefore);
      EXPECT_FALSE(fs::exists(dir_ / c.name)) << "no backup for a send that does not happen";
    }
  }
}

TEST_F(MapWorkflows, NoPositionChosenSendsNothing) {
  auto file = FileMapOf(1);
  TMapSendWorkflow workflow;
  // Giving the workflow the module map up front means it needs no read, which the packet count
  // below checks.
  workflow.ModuleMap = ReceiveModule();
  const auto packets = module_->GetCounters().packetsIn;
  // 64 is past the last valid position, 63, and a null chooser gives no position either. Both stop
  // the send before any packet.
  workflow.Questions.ChoosePosition = [](const TZRDeviceMap&) { return 64; };
  EXPECT_EQ(workflow.Run(*file, *manager_, lfc_).Stop, MapSendNoPosition);
  workflow.Questions.ChoosePosition = nullptr;
  EXPECT_EQ(workflow.Run(*file, *manager_, lfc_).Stop, MapSendNoPosition);
  EXPECT_EQ(module_->GetCounters().packetsIn, packets) << "the known module map was not read again";
}

// Position 1 split by gear into three fuel tables holding 10, 20 and 30.
std::unique_ptr<TZRMap> GearSplitFileMap() {
  // Like GearSplitMap in the rules test, but marked as read from a file and filled over each
  // table's own row and column counts.
  auto map = testmaps::BasicTunerMap({1});
  map->Source = ZRSourceFile;
  TZRDeviceMap& tuner = *map->TunerMap();
  tuner.Layout.Bytes[2] = 3;
  TZRMapBuilder().BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 3);
  const TZRPosition& position = *tuner.Positions.Find(1);
  for (int t = 0; t < position.Tables.Count(); ++t) {
    TZRTableData& table = *position.Tables.Items(t);
    for (int r = 0; r < table.RowCount(); ++r) {
      for (int c = 0; c < table.ColumnCount(); ++c) table.SetValue(c, r, 10.0 * (t + 1));
    }
  }
  return map;
}

// Selects the first and the last old table of the position for Basic.
std::unique_ptr<TDemoteTableSelectionList> FirstAndLast(std::int32_t position, std::uint8_t, const TZRMap& current) {
  auto section = std::make_unique<TDemoteTableSelection>();
  section->Id = std::make_unique<TZRTableID>();
  *section->Id = {ZRKindFuel, {}, {}, ZRAxisTps, ZRAxisRpm, position, ZRModuleTuner};
  const TZRPosition& old = *current.TunerMap()->Positions.Find(position);
  for (int t = 0; t < old.Tables.Count(); ++t) section->AddTable(*old.Tables.Items(t));
  section->Tables.Get(0)->Selected = true;
  section->Tables.Get(old.Tables.Count() - 1)->Selected = true;
  auto selections = std::make_unique<TDemoteTableSelectionList>();
  selections->Add(std::move(section));
  return selections;
}

TEST_F(MapWorkflows, AMapSplitByGearIsSentAsTheDemotionChooserSays) {
  auto file = GearSplitFileMap();
  TMapSendWorkflow cancelled;
  const auto packets = module_->GetCounters().packetsIn;
  // With no ChooseDemotion answer, Prepare stops at once. A chooser that returns null cancels Run
  // too, before any packet reaches the module.
  EXPECT_EQ(cancelled.Prepare(*file).Stop, MapSendDemotionCancelled) << "nobody chose";
  cancelled.Questions.ChooseDemotion = [](std::int32_t, std::uint8_t, const TZRMap&) {
    return std::unique_ptr<TDemoteTableSelectionList>();
  };
  AimAt(cancelled, 3);
  EXPECT_EQ(cancelled.Run(*file, *manager_, lfc_).Stop, MapSendDemotionCancelled);
  EXPECT_EQ(module_->GetCounters().packetsIn, packets) << "not even the module's map was read";

  TMapSendWorkflow workflow;
  workflow.Questions.ChooseDemotion = FirstAndLast;
  AimAt(workflow, 3);
  // Position 3 receives one table of six cells at 20, and position 1 keeps its notes.
  ASSERT_TRUE(workflow.Run(*file, *manager_, lfc_).Sent());
  EXPECT_EQ(workflow.TargetPosition(), 3);
  const auto module = ReceiveModule();
  const TZRPosition& sent = *module->TunerMap()->Positions.Find(3);
  ASSERT_EQ(sent.Tables.Count(), 1);
  EXPECT_EQ(testmaps::Cells(*sent.Tables.Items(0)), std::vector<double>(6, 20));
  EXPECT_EQ(module->TunerMap()->Positions.Find(1)->Notes, "Base map") << "the other positions stay";
}

TEST_F(MapWorkflows, AFailedBackupSendsOnlyWhenTheUserAgrees) {
  // A regular file stands where the backups folder's parent should be, so the folder cannot be
  // created and every backup in this test fails.
  std::ofstream(dir_ / "file") << "where the backups folder should be";
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "agreed" : "declined");
    auto file = FileMapOf(2);
    file->TunerMap()->Positions.Items(0)->Notes = agree ? "agreed" : "declined";
    const auto memoryBefore = module_->ReadData(0, kMapMemory);
    TMapBackup backup((dir_ / "file" / "Backups").string(), "Veltro");
    backup.SerialNumber = "LFC000123";
    std::string reason;
    TMapSendWorkflow workflow;
    workflow.Backup = &backup;
    AimAt(workflow, 3);
    // The workflow passes in the failure reason, and the answer decides whether to send without a
    // backup.
    workflow.Questions.SendWithoutBackup = [&](const std::string& why) {
      reason = why;
      return agree;
    };
    const TMapSendResult result = workflow.Run(*file, *manager_, lfc_);
    EXPECT_NE(reason.find("cannot create the backup folder"), std::string::npos) << reason;
    if (agree) {
      EXPECT_TRUE(result.Sent());
      EXPECT_EQ(ReceiveModule()->TunerMap()->Positions.Find(3)->Notes, "agreed");
    } else {
      // Declining stops with MapSendNoBackup, returns the reason as Detail and leaves module
      // memory unchanged.
      EXPECT_EQ(result.Stop, MapSendNoBackup);
      EXPECT_EQ(result.Detail, reason);
      EXPECT_EQ(module_->ReadData(0, kMapMemory), memoryBefore);
    }
  }
}

TEST_F(MapWorkflows, WhatTheModuleDoesNotHoldAfterTheSendFailsIt) {
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verified" : "not verified");
    auto file = FileMapOf(2);
    Stages progress;
    TMapSendWorkflow workflow;
    workflow.Verify = verify;
    AimAt(workflow, 3);
    // The module loses a byte of its first table right after the send.
    workflow.OnProgress = [&](TMapTransferStage stage, double percent) {
      // Fires when the send reports 100 %, writing 0xEE at address 5 so the module no longer holds
      // what was sent. The write's result is cast away.
      if (stage == MapStageSending && percent == 100.0) (void)module_->WriteData(5, std::vector<std::uint8_t>{0xEE});
      progress.emplace_back(stage, percent);
    };
    const TMapSendResult result = workflow.Run(*file, *manager_, lfc_);
    // With Verify on, the read-back finds the changed byte and names where it is, ending in the
    // verifying stage. With Verify off, the send counts as done and the last report comes from the
    // sending stage.
    if (verify) {
      EXPECT_EQ(result.Stop, MapSendVerifyFailed);
      EXPECT_EQ(result.Status, MapTransferMismatch);
      EXPECT_EQ(result.Detail, "table 1 of position 1 at 0x0005");
      EXPECT_EQ(progress.back().first, MapStageVerifying);
    } else {
      EXPECT_TRUE(result.Sent());
      EXPECT_EQ(progress.back().first, MapStageSending);
    }
  }
}

TEST_F(MapWorkflows, AVerifiedSendOfPositionsSharingANotesSlot) {
  // Positions 0 and 10 share one notes field: the last written wins, and
  // the read-back expects exactly that.
  auto module = ReceiveModule();
  TZRMapBuilder builder;
  // Copies positions 1 and 2 of the received map into 0 and 10 within the same map, then sends the
  // whole map.
  builder.CopyPositionBetweenMaps(*module, *module, 1, 0);
  builder.CopyPositionBetweenMaps(*module, *module, 2, 10);
  module->TunerMap()->Positions.Find(0)->Notes = "a longer note of position 0";
  module->TunerMap()->Positions.Find(10)->Notes = "short";
  TMapSendWorkflow workflow;
  const TMapSendResult result = workflow.Run(*module, *manager_, lfc_);
  EXPECT_TRUE(result.Sent()) << result.Detail;
  // Position 0 reads back the notes written for position 10, the later of the two writes.
  EXPECT_EQ(ReceiveModule()->TunerMap()->Positions.Find(0)->Notes, "short");
}

}  // namespace
