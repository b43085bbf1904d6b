// Updates that fail part-way, against the simulated module through the real
// stack: each case arms one command fault in the module, runs the update,
// and checks where the module is left and how it is brought back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "device/drivers/do5.h"
#include "update/apply/keptconfiguration.h"
#include "update/apply/updatestatus.h"
#include "update/file/qvsfilesection.h"
#include "updatesimfixture.h"

namespace {

using Mode = vsim::CommandFault::Mode;

constexpr std::uint16_t kEraseSector = 0x0023;
constexpr std::uint16_t kWriteBootPage = 0x0101;
constexpr std::uint16_t kWriteFlash = 0x0022;
constexpr std::uint16_t kExitBoot = 0x0021;
constexpr std::uint16_t kWriteMemory = 0x0004;

// What the update file carries.
enum class Contents {
  Firmware,              // a three-page image
  FlashAndData,          // a change in each flash group and one in the data memory
  FirmwareFlashAndData,  // both of the above
  DataWithDelete,        // a data block deleted (the blocks behind it move) and one changed
};

// Where the failed update leaves the module, and how it comes back.
enum class Left {
  BootRecovered,      // boot application; "Recover Device" with the same file completes
  BootBlocksKept,     // boot application, the erased sectors' blocks kept; the retry restores them
  BootDataUnwritten,  // boot application; the data-memory blocks were not written
  MainListingAgrees,  // main application; every listed block intact; the log names the block
};

struct FailureCase {
  const char* name;
  Contents contents;
  vsim::CommandFault fault;
  Left left;
  // The log's line naming the block, with the driver's status: -2 the
  // module refused the write, -1 no reply came.
  const char* failedLine = "";
};

const FailureCase kCases[] = {
    {"EraseFailsAtSector3", Contents::Firmware, {.code = kEraseSector, .occurrence = 3}, Left::BootRecovered},
    {"EraseGoesSilentAtTheLastSector", Contents::Firmware,
     {.code = kEraseSector, .occurrence = 14, .mode = Mode::Silent}, Left::BootRecovered},
    {"WriteFailsAtPage2", Contents::Firmware, {.code = kWriteBootPage, .occurrence = 2}, Left::BootRecovered},
    {"UnpluggedWhileWritingPage2", Contents::Firmware,
     {.code = kWriteBootPage, .occurrence = 2, .mode = Mode::Unplug}, Left::BootRecovered},
    {"FirstFlashGroupWriteFails", Contents::FlashAndData, {.code = kWriteFlash, .occurrence = 1},
     Left::BootBlocksKept, R"(Error Writing Configuration Block "RO Flash Table" [Status -2])"},
    {"SecondFlashGroupWriteFails", Contents::FlashAndData, {.code = kWriteFlash, .occurrence = 2},
     Left::BootBlocksKept, R"(Error Writing Configuration Block "RW Flash Table" [Status -2])"},
    {"FlashGroupWriteFailsAfterTheFirmware", Contents::FirmwareFlashAndData,
     {.code = kWriteFlash, .occurrence = 1}, Left::BootBlocksKept,
     R"(Error Writing Configuration Block "RO Flash Table" [Status -2])"},
    {"ReturnToMainFails", Contents::FlashAndData, {.code = kExitBoot, .occurrence = 1},
     Left::BootDataUnwritten},
    {"ReturnToMainFailsAfterTheFirmware", Contents::FirmwareFlashAndData,
     {.code = kExitBoot, .occurrence = 1}, Left::BootDataUnwritten},
    {"DataWriteFailsAfterADelete", Contents::DataWithDelete,
     {.code = kWriteMemory, .occurrence = 3, .status = 2}, Left::MainListingAgrees,
     R"(Error Writing Configuration Block "TPS" [Status -2])"},
    {"DataWriteGoesSilentAfterADelete", Contents::DataWithDelete,
     {.code = kWriteMemory, .occurrence = 5, .mode = Mode::Silent}, Left::MainListingAgrees,
     R"(Error Writing Configuration Block "System Voltage" [Status -1])"},
    {"UnpluggedWhileWritingData", Contents::DataWithDelete,
     {.code = kWriteMemory, .occurrence = 4, .mode = Mode::Unplug}, Left::MainListingAgrees,
     R"(Error Writing Configuration Block "Speed/Gear" [Status -1])"},
};

std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image(10000);  // pages of 4096, 4096 and 1808 bytes
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 29 + 3);
  return image;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class UpdateFailureTest : public UpdateSimTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  TQVUFileDescription Describe(Contents contents) {
    TQVUFileDescription d;
    d.FirmwareVersion = 66571;
    if (contents == Contents::Firmware || contents == Contents::FirmwareFlashAndData) d.Image = Image();
    d.SetupFiles.resize(1);
    auto& sections = d.SetupFiles[0].Sections;
    if (contents == Contents::FlashAndData || contents == Contents::FirmwareFlashAndData) {
      sections = {{ActionModify, 2, 3, OperatorEqual, 4},   // "System": 4 cylinders
                  {ActionModify, 6, 3, OperatorEqual, 2}};  // "Device"
    }
    if (contents == Contents::DataWithDelete) sections = {{ActionDelete, 12, 0, 0, 0}};  // "J1850"
    if (contents != Contents::Firmware)
      sections.push_back({ActionModify, 10, 4, OperatorEqual, 77});  // "TPS" sample rate
    return d;
  }

  // The blocks as the update leaves them when it completes.
  std::map<int, std::vector<std::uint8_t>> Expected(Contents contents,
                                                    std::map<int, std::vector<std::uint8_t>> blocks) {
    if (contents == Contents::Firmware) return blocks;
    if (contents != Contents::DataWithDelete) {
      blocks[2][5] = 4;
      blocks[6][5] = 2;
    } else {
      blocks.erase(12);
    }
    blocks[10][6] = 77;
    blocks[10][7] = 0;
    return blocks;
  }

  void WaitUntilInMainApplication() {
    for (int i = 0; i < 300 && module_->InBootloader(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(module_->InBootloader());
  }

  bool LogHas(const std::string& text) const {
    return std::any_of(view_.log.begin(), view_.log.end(),
                       [&](const std::string& line) { return line.ends_with("  " + text); });
  }
};

TEST_P(UpdateFailureTest, LeavesTheModuleRecoverable) {
  const FailureCase& c = GetParam();
  const std::map<int, std::vector<std::uint8_t>> before = Blocks();
  const std::map<int, std::vector<std::uint8_t>> after = Expected(c.contents, before);
  const std::map<std::uint32_t, std::vector<std::uint8_t>> sectorsBefore = {
      {0x7000, module_->ReadFlash(0x7000, 0x1000)}, {0x8000, module_->ReadFlash(0x8000, 0x1000)}};
  const std::string path = Pack(Describe(c.contents));
  const std::string keptFolder = folder_.File("Backups");

  auto loader = MakeLoader(lfc_);
  loader->KeptBlocksFolder = keptFolder;
  module_->FailCommand(c.fault);
  ASSERT_EQ(loader->UpdateDevice(path), 0);
  EXPECT_EQ(module_->GetCounters().failedCommands, 1u);
  EXPECT_NE(loader->Error, 0);
  EXPECT_EQ(view_.statuses.back(), "Error Loading File");
  if (*c.failedLine != '\0') {
    EXPECT_TRUE(LogHas(c.failedLine)) << c.failedLine << "\n" << ::testing::PrintToString(view_.log);
  }
  // Only a configuration write that failed part-way is written again; a
  // failed firmware flash or switch is recovered by updating again.
  const bool retryable = c.left == Left::BootBlocksKept || c.left == Left::MainListingAgrees;
  EXPECT_EQ(loader->CanRetryConfiguration(), retryable);
  if (!retryable) {
    const std::size_t shown = view_.statuses.size();
    EXPECT_EQ(loader->RetryConfiguration(), UpdateNothingToRetry);
    EXPECT_EQ(view_.statuses.size(), shown);
  }
  if (c.fault.mode == Mode::Unplug) {
    ASSERT_TRUE(module_->Plug());
  }

  switch (c.left) {
    case Left::BootRecovered: {
      ASSERT_TRUE(module_->InBootloader());
      ASSERT_TRUE(loader->BootId);
      const TDeviceID boot = *loader->BootId;
      WaitForModule(boot);
      auto recovery = MakeLoader(boot);
      ASSERT_EQ(recovery->UpdateBootDevice(path), 0);
      EXPECT_EQ(recovery->Error, 0);
      EXPECT_EQ(view_.statuses.back(), "File Load Completed Successfully");
      EXPECT_EQ(module_->ReadFlash(0x28000, Image().size()), Image());
      WaitUntilInMainApplication();
      break;
    }
    case Left::BootBlocksKept: {
      ASSERT_TRUE(module_->InBootloader());
      EXPECT_EQ(Blocks().at(10), before.at(10));  // the data memory is written only after the flash
      const std::vector<std::string> kept = loader->KeptFiles;
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(LogHas("Configuration Kept In \"" + kept[0] + "\"")) << ::testing::PrintToString(view_.log);
      EXPECT_EQ(std::filesystem::path(kept[0]).parent_path(), std::filesystem::path(keptFolder));

      EXPECT_EQ(loader->RetryConfiguration(), 0);
      EXPECT_EQ(loader->Error, 0) << ::testing::PrintToString(view_.statuses);
      EXPECT_FALSE(loader->CanRetryConfiguration());
      EXPECT_EQ(view_.statuses.back(), "File Load Completed Successfully");
      EXPECT_FALSE(module_->InBootloader());
      EXPECT_EQ(Blocks(), after);
      // The kept file holds what belongs at the start of its sector: the
      // group's blocks as the module held them, with the update's change
      // (the first block, behind its 20-byte directory, at offset 5).
      const bool first = kept[0].ends_with("Configuration_0x7000.bin");
      EXPECT_TRUE(first || kept[0].ends_with("Configuration_0x8000.bin")) << kept[0];
      const std::uint32_t sector = first ? 0x7000 : 0x8000;
      const std::vector<std::uint8_t> image = ReadFile(kept[0]);
      ASSERT_EQ(image.size(), first ? 144u : 241u);
      std::vector<std::uint8_t> held = sectorsBefore.at(sector);
      held.resize(image.size());
      held[20 + 5] = first ? 4 : 2;
      EXPECT_EQ(image, held);
      EXPECT_EQ(module_->ReadFlash(sector, image.size()), image);
      break;
    }
    case Left::BootDataUnwritten:
      EXPECT_TRUE(module_->InBootloader());
      EXPECT_EQ(Blocks().at(10), before.at(10));
      EXPECT_TRUE(loader->KeptFiles.empty());
      break;
    case Left::MainListingAgrees: {
      WaitForModule(lfc_);
      EXPECT_FALSE(module_->InBootloader());
      // Every block the directories list is there, old or new; none points
      // at bytes of another block.
      for (const auto& [type, bytes] : Blocks()) {
        SCOPED_TRACE(type);
        EXPECT_TRUE((before.contains(type) && bytes == before.at(type)) ||
                    (after.contains(type) && bytes == after.at(type)));
      }
      EXPECT_EQ(loader->RetryConfiguration(), 0);
      EXPECT_EQ(loader->Error, 0);
      EXPECT_FALSE(loader->CanRetryConfiguration());
      EXPECT_EQ(Blocks(), after);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateFailureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace

namespace {

class BootRecoveryTest : public UpdateSimTest {
 protected:
  // Leaves the module in its boot application, as a failed update does.
  TDeviceID EnterBootApplication() {
    auto* driver = manager_->DriverFor(lfc_);
    EXPECT_NE(driver, nullptr);
    if (driver != nullptr) {
      EXPECT_EQ(driver->EnterBootloader(), 0);
    }
    const TDeviceID boot = *manager_->BootloaderIdOf(lfc_);
    WaitForModule(boot);
    return boot;
  }

  bool Shown(const std::string& text) const {
    return std::find(view_.statuses.begin(), view_.statuses.end(), text) != view_.statuses.end();
  }
};

// The boot application refuses, ignores or drops the request to start the
// main application: the recovery fails, naming the step, and never shows
// the main application as found.
TEST_F(BootRecoveryTest, FailedReturnFromTheBootApplicationIsNeverFound) {
  const vsim::CommandFault faults[] = {{.code = kExitBoot, .mode = Mode::Silent},
                                       {.code = kExitBoot, .status = 1},
                                       {.code = kExitBoot, .mode = Mode::Unplug}};
  TQVUFileDescription d;
  d.FirmwareVersion = 66571;
  d.Image = Image();
  const std::string path = Pack(d);
  for (const vsim::CommandFault& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.mode));
    const TDeviceID boot = EnterBootApplication();
    view_.statuses.clear();
    auto loader = MakeLoader(boot);
    loader->SwitchTimeoutMs = 1500;
    module_->FailCommand(fault);
    ASSERT_EQ(loader->UpdateBootDevice(path), 0);
    EXPECT_EQ(loader->Error, UpdateNoSwitch);
    EXPECT_EQ(loader->FailedStep, TUpdateStep::ExitBoot);
    EXPECT_FALSE(Shown("Device Main Application Found")) << ::testing::PrintToString(view_.statuses);
    EXPECT_EQ(view_.statuses.back(), "Error Loading File");
    EXPECT_TRUE(module_->InBootloader());
    if (fault.mode == Mode::Unplug) {
      ASSERT_TRUE(module_->Plug());
    }
    // Back to the main application for the next case.
    WaitForModule(boot);
    auto again = MakeLoader(boot);
    ASSERT_EQ(again->UpdateBootDevice(path), 0);
    ASSERT_EQ(again->Error, 0) << ::testing::PrintToString(view_.statuses);
    WaitForModule(lfc_);
  }
}

// A configuration sector left erased by one run is written back from its
// kept file by a later one: a firmware recovery alone finds the sector
// erased and says so; the restore writes it, returns to the main
// application and reads it back.
TEST_F(BootRecoveryTest, KeptConfigurationIsRestoredInALaterRun) {
  const std::vector<std::uint8_t> sectorBefore = module_->ReadFlash(0x7000, 144);
  TQVUFileDescription change;
  change.SetupFiles.resize(1);
  change.SetupFiles[0].Sections = {{ActionModify, 2, 3, OperatorEqual, 4}};  // "System": 4 cylinders
  const std::string keptFolder = folder_.File("Backups");
  const TDeviceID boot = *manager_->BootloaderIdOf(lfc_);
  {
    auto failing = MakeLoader(lfc_);
    failing->KeptBlocksFolder = keptFolder;
    module_->FailCommand({.code = kWriteFlash, .occurrence = 1, .status = 1});
    ASSERT_EQ(failing->UpdateDevice(Pack(change)), 0);
    ASSERT_EQ(failing->KeptFiles.size(), 1u);
  }
  ASSERT_TRUE(module_->InBootloader());
  WaitForModule(boot);

  TQVUFileDescription firmware;
  firmware.FirmwareVersion = 66571;
  firmware.Image = Image();
  auto recovery = MakeLoader(boot);
  ASSERT_EQ(recovery->UpdateBootDevice(Pack(firmware)), 0);
  EXPECT_EQ(recovery->Error, UpdateConfigurationCheckFailed);
  EXPECT_EQ(recovery->FailedStep, TUpdateStep::CheckConfiguration);
  EXPECT_EQ(view_.statuses.back(), "Error Loading File");

  std::vector<std::string> problems;
  const std::vector<keptconfiguration::TKeptImage> kept = keptconfiguration::Find(keptFolder, problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  ASSERT_EQ(kept.size(), 1u);
  WaitForModule(lfc_);
  auto restore = MakeLoader(lfc_);
  ASSERT_EQ(restore->RestoreConfiguration(kept), 0);
  EXPECT_EQ(restore->Error, 0) << ::testing::PrintToString(view_.statuses);
  EXPECT_EQ(view_.statuses.back(), "File Load Completed Successfully");
  std::vector<std::uint8_t> expected = sectorBefore;
  expected[20 + 5] = 4;
  EXPECT_EQ(module_->ReadFlash(0x7000, 144), expected);
  EXPECT_FALSE(module_->InBootloader());
}

TEST(KeptConfigurationTest, FindsTheNewestSoundImageOfEachSector) {
  TempFolder folder;
  std::vector<std::uint8_t> image(144, 0);
  image[0] = 20;
  image[4] = 0x14;  // "System" right behind the directory
  image[5] = 0x70;
  image[20] = 23;
  const std::string first = keptconfiguration::Keep(folder.File(""), 0x7000, image);
  image[30] = 9;
  const std::string second = keptconfiguration::Keep(folder.File(""), 0x7000, image);
  EXPECT_TRUE(first.ends_with("Configuration_0x7000.bin"));
  EXPECT_TRUE(second.ends_with("Configuration_0x7000_x2.bin"));
  (void)folder.Write("Configuration_0x8000.bin", std::vector<std::uint8_t>(16, 0xFF));  // erased: no directory
  (void)folder.Write("Configuration_0x8000_x2.bin", std::vector<std::uint8_t>(5000, 0));  // larger than a sector

  std::vector<std::string> problems;
  const std::vector<keptconfiguration::TKeptImage> kept = keptconfiguration::Find(folder.File(""), problems);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Path, second);
  EXPECT_EQ(kept[0].Image, image);
  EXPECT_EQ(kept[0].Sector, 7);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("larger than a configuration sector"), std::string::npos);
}

}  // namespace
