// Updates run against the simulated module through the real stack, from HID
// reports upward; what they write is read back from the module's memory.
#include "update/apply/qvufileloader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "device/drivers/do5.h"
#include "handbuiltfile.h"
#include "updatesimfixture.h"

namespace {

std::vector<std::uint8_t> Image(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return image;
}

// The fourteen sectors of the firmware area, each a fourteenth of the way,
// rounded to whole percent.
std::vector<std::string> Erasing() {
  std::vector<std::string> texts;
  for (const int percent : {0, 7, 14, 21, 29, 36, 43, 50, 57, 64, 71, 79, 86, 93, 100})
    texts.push_back("Erasing Memory... [" + std::to_string(percent) + "%]");
  return texts;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

using UpdateDeviceTest = UpdateSimTest;

// The module answers "enter boot loader" and leaves the bus at once; a scan
// that closes its interface first loses the answer (here the answer is
// dropped). The update goes on once the boot application appears.
TEST_F(UpdateDeviceTest, LostAnswerToTheSwitchStillFindsTheBootApplication) {
  TQVUFileDescription d;
  d.FirmwareVersion = 66571;
  d.Image = Image(100);
  auto loader = MakeLoader(lfc_);
  const TQVUFileLoader::Event showRequest = loader->OnRequestBoot;
  loader->OnRequestBoot = [&](TQVUFileLoader& l) {
    showRequest(l);
    module_->SetFaults({.dropRate = 1.0});
  };
  loader->OnIdle = [&](TQVUFileLoader&) {
    if (module_->InBootloader()) module_->SetFaults({});
    KeepScanning();
  };
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);
  EXPECT_EQ(loader->Error, 0) << ::testing::PrintToString(view_.statuses);
  EXPECT_EQ(view_.statuses.back(), "File Load Completed Successfully");
  EXPECT_FALSE(module_->InBootloader());
}

TEST_F(UpdateDeviceTest, FirmwareOnlyShowsTheDesignedSequenceAndWritesPaddedPages) {
  TQVUFileDescription d;
  d.FirmwareVersion = 66571;
  d.Seeds = {0, 0, 0x1234, 0x5678};
  d.Image = Image(5000);
  auto loader = MakeLoader(lfc_);
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);

  EXPECT_EQ(loader->Error, 0);
  const std::vector<std::string> expected = Join({
      {"Requesting Device Boot Application...", "Device Boot Application Found"},
      Erasing(),
      {"Writing Memory... [0%]", "Writing Memory... [82%]", "Writing Memory... [100%]"},
      {"Requesting Device Main Application...", "Device Main Application Found",
       "File Load Completed Successfully"},
  });
  EXPECT_EQ(view_.statuses, expected);
  EXPECT_EQ(view_.progress.back(), 100);
  ASSERT_EQ(view_.log.size(), expected.size());
  EXPECT_TRUE(std::regex_match(view_.log[0],
                               std::regex(R"(1:\t\[\d+\.\d{3}\]  Requesting Device Boot Application\.\.\.)")))
      << view_.log[0];
  EXPECT_TRUE(view_.log.back().starts_with(std::to_string(expected.size()) + ":\t["));

  // Two 4096-byte pages: the image, then erased-flash bytes up to the page end.
  const std::vector<std::uint8_t> flash = module_->ReadFlash(0x28000, 8192);
  EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 5000), d.Image);
  EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 5000, flash.end()),
            std::vector<std::uint8_t>(3192, 0xFF));
  EXPECT_FALSE(module_->InBootloader());
}

TEST_F(UpdateDeviceTest, OldFirmwareIsRefusedButItsConfigurationIsApplied) {
  const std::uint32_t tps = DataWord(0x6800 + 8);
  TQVUFileDescription d;
  d.FirmwareVersion = 66570;
  d.Image = Image(100);
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections = {{2, 10, 4, 1, 77}};  // TPS "Sample Rate" = 77
  const std::vector<std::uint8_t> firmwareBefore = module_->ReadFlash(0x28000, 100);
  auto loader = MakeLoader(lfc_);
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);

  EXPECT_EQ(loader->Error, 0);
  EXPECT_EQ(view_.statuses,
            (std::vector<std::string>{"Processing Configuration Update [1 of 1]", "Invalid Firmware Version",
                                      "Finalizing Configuration Update [0%]",
                                      "Finalizing Configuration Update [100%]",
                                      "File Load Completed Successfully"}));
  EXPECT_EQ(module_->ReadFlash(0x28000, 100), firmwareBefore);
  EXPECT_EQ(DataWord(0x6800 + 8), tps);
  EXPECT_EQ(module_->ReadData(tps + 6, 2), (std::vector<std::uint8_t>{77, 0}));
}

// An update that changes nothing in the module says so, and why, instead
// of the success text.
TEST_F(UpdateDeviceTest, FileThatLoadsNothingSaysWhy) {
  struct Case {
    const char* name;
    std::uint32_t version;
    std::vector<std::string> serials;
    std::vector<TQVSSectionDescription> sections;
    std::string reasons;
  };
  const TQVSSectionDescription keepTps{ActionModify, 10, 4, OperatorOr, 0};  // no bit to set
  const Case cases[] = {
      {"another module's firmware", 66571, {"LFC999999"}, {}, "the file's firmware is for other modules"},
      {"old firmware", 66570, {}, {},
       "the file's firmware 0.1.4.10 is older than 0.1.4.11, the oldest this program loads"},
      {"settings the module holds", 66570, {}, {keepTps},
       "the file's firmware 0.1.4.10 is older than 0.1.4.11, the oldest this program loads; "
       "the file's configuration changes nothing in this module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQVUFileDescription d;
    d.FirmwareVersion = c.version;
    d.Image = Image(100);
    d.Filter.SerialNumbers = c.serials;
    if (!c.sections.empty()) {
      d.SetupFiles.resize(1);
      d.SetupFiles[0].Sections = c.sections;
    }
    auto loader = MakeLoader(lfc_);
    ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);
    EXPECT_EQ(loader->Error, 0);
    EXPECT_TRUE(loader->NothingLoaded());
    ASSERT_FALSE(view_.statuses.empty());
    EXPECT_EQ(view_.statuses.back(), "Nothing Was Loaded: " + c.reasons);
    view_.statuses.clear();
  }
}

// The firmware area runs from sector 12 to the end of sector 25, where the
// boot loader's sector begins. An image that does not fit is refused before
// the module is touched; one that fills the area is written to its end.
TEST_F(UpdateDeviceTest, FirmwareImageMustFitTheFirmwareArea) {
  constexpr std::size_t area = 0x7C000 - 0x28000;
  const std::vector<std::uint8_t> before = module_->ReadFlash(0x28000, area);
  auto loader = MakeLoader(lfc_);
  loader->MinimumFirmwareVersion = 0;  // format 1 files carry no version
  EXPECT_EQ(loader->UpdateDevice(folder_.Write("large.lvu", Format1File(1, Image(area + 1)))), UpdateUnreadableFile);
  EXPECT_TRUE(view_.statuses.empty());
  EXPECT_FALSE(module_->InBootloader());
  EXPECT_EQ(module_->ReadFlash(0x28000, area), before);

  ASSERT_EQ(loader->UpdateDevice(folder_.Write("full.lvu", Format1File(1, Image(area)))), 0);
  EXPECT_EQ(loader->Error, 0);
  EXPECT_EQ(module_->ReadFlash(0x28000, area), Image(area));
}

TEST_F(UpdateDeviceTest, UnreadableFileOrMissingModuleDoesNothing) {
  auto loader = MakeLoader(lfc_);
  EXPECT_EQ(loader->UpdateDevice(folder_.File("absent.lvu")), UpdateUnreadableFile);
  TQVUFileDescription d;
  d.Image = Image(10);
  const std::string path = Pack(d);
  auto orphan = MakeLoader(TDeviceID{KindLFI, TransportUSB, 0x0507});
  EXPECT_EQ(orphan->UpdateDevice(path), UpdateNoModule);
  EXPECT_TRUE(view_.statuses.empty());
}

// A failed write of configuration blocks must not end as a success.
TEST_F(UpdateDeviceTest, FailedDataBlockWriteFailsTheUpdate) {
  TQVUFileDescription d;
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections = {{2, 10, 4, 1, 77}};
  auto loader = MakeLoader(lfc_);
  // The module stops answering as soon as the blocks are being written.
  loader->OnConfigFinalizing = [this](TQVUFileLoader&) { module_->SetFaults({.silent = true}); };
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);
  EXPECT_LT(loader->Error, 0);
  EXPECT_EQ(view_.statuses.back(), "Error Loading File");
}

// A block the module lacks leaves its section without effect; a module that
// answers no reads at all must not see its update end as a success.
TEST_F(UpdateDeviceTest, SetupOnModuleThatAnswersNothingFails) {
  ASSERT_TRUE(module_->WriteData(0x6800 + 64, std::vector<std::uint8_t>(4, 0)));  // no "Global Trim"
  TQVUFileDescription d;
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections = {{ActionModify, 31, 12, OperatorEqual, 3}};
  auto absent = MakeLoader(lfc_);
  ASSERT_EQ(absent->UpdateDevice(Pack(d)), 0);
  EXPECT_EQ(absent->Error, 0);
  EXPECT_EQ(view_.statuses.back(), "Nothing Was Loaded: the file's configuration changes nothing in this module");

  d.SetupFiles[0].Sections = {{ActionModify, 10, 4, OperatorEqual, 77}};
  const std::string path = Pack(d);
  auto loader = MakeLoader(lfc_);
  view_.statuses.clear();
  module_->SetFaults({.silent = true});
  ASSERT_EQ(loader->UpdateDevice(path), 0);
  EXPECT_EQ(loader->Error, UpdateNoAnswer);
  EXPECT_EQ(view_.statuses,
            (std::vector<std::string>{"Processing Configuration Update [1 of 1]",
                                      "Failed While reading the module's configuration: the module stopped answering",
                                      "Error Loading File"}));
}

class BootNeverAppearsTest : public UpdateSimTest {
 protected:
  BootNeverAppearsTest() : UpdateSimTest(std::chrono::milliseconds(60000)) {}
};

TEST_F(BootNeverAppearsTest, EndsWithAnErrorAfterTheWait) {
  TQVUFileDescription d;
  d.FirmwareVersion = 66571;
  d.Image = Image(100);
  auto loader = MakeLoader(lfc_);
  loader->SwitchTimeoutMs = 300;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(loader->UpdateDevice(Pack(d)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(loader->Error, UpdateNoSwitch);
  EXPECT_EQ(view_.statuses,
            (std::vector<std::string>{"Requesting Device Boot Application...",
                                      "Failed While switching to the boot application: the boot application did "
                                      "not appear within 300 ms",
                                      "Error Loading File"}));
  EXPECT_EQ(TQVUFileLoader(*manager_, lfc_).SwitchTimeoutMs, 20000);
}

TEST_F(UpdateDeviceTest, ModuleInBootModeIsRecovered) {
  auto* driver = manager_->DriverFor(lfc_);
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->EnterBootloader(), 0);
  const TDeviceID boot = *manager_->BootloaderIdOf(lfc_);
  WaitForModule(boot);
  ASSERT_TRUE(module_->InBootloader());

  TQVUFileDescription d;
  d.FirmwareVersion = 1;  // neither the version nor the filter is tested here
  d.Filter.SerialNumbers = {"SOMEONE ELSE"};
  d.Image = Image(4096);
  auto loader = MakeLoader(boot);
  ASSERT_EQ(loader->UpdateBootDevice(Pack(d)), 0);
  EXPECT_EQ(loader->Error, 0);
  const std::vector<std::string> expected = Join({
      Erasing(),
      {"Writing Memory... [0%]", "Writing Memory... [100%]"},
      {"Requesting Device Main Application...", "Device Main Application Found",
       "File Load Completed Successfully"},
  });
  EXPECT_EQ(view_.statuses, expected);
  EXPECT_EQ(module_->ReadFlash(0x28000, 4096), d.Image);
  for (int i = 0; i < 200 && module_->InBootloader(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(module_->InBootloader());
}

}  // namespace
