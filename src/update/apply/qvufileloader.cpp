#include "update/apply/qvufileloader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"
#include "update/apply/updatestatus.h"
#include "update/apply/zrfilefiltercompare.h"

TQVUFileLoader::TQVUFileLoader(TDevManager& manager, const TDeviceID& id)
    : DeviceManager(manager), DeviceId(id), SetupLoader(std::make_unique<TQVSFileLoader>(manager, id)) {
  if (const TDeviceID* boot = manager.BootloaderIdOf(id)) BootId = *boot;
  SetupLoader->OnSection = [this](TQVSFileLoader&) {
    ++SectionsDone;
    Fire(OnConfigSection);
  };
  SetupLoader->OnBlockProgress = [this](TQVSFileLoader& setup) {
    Percent = setup.Percent;
    Fire(OnConfigFinalizing);
  };
  SetupLoader->OnIdle = [this](TQVSFileLoader&) { Fire(OnIdle); };
}

void TQVUFileLoader::Idle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    Fire(OnIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

bool TQVUFileLoader::WaitUntilConnected(const TDeviceID& id, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!DeviceManager.IsConnected(id)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Idle(1);
  }
  return true;
}

bool TQVUFileLoader::SwitchedTo(const TDeviceID& target, int commandStatus) {
  // The module answers a switch command and leaves the bus at once; a scan
  // that closes its interface in between loses the answer (no reply, -1).
  // What counts is that the other application appears, so only a refusal
  // ends the switch here.
  if (commandStatus != 0 && commandStatus != DriverNoReply) return false;
  return WaitUntilConnected(target, SwitchTimeoutMs);
}

bool TQVUFileLoader::ModuleAnswers() {
  auto* driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  std::array<std::uint8_t, TZR5::FirmwareInfoSize> info{};
  return driver != nullptr && driver->ReadFirmwareInfo(info.data()) == 0;
}

TZR5* TQVUFileLoader::BootDriver() {
  return BootId ? dynamic_cast<TZR5*>(DeviceManager.DriverFor(*BootId)) : nullptr;
}

bool TQVUFileLoader::EnterBoot() {
  Fire(OnRequestBoot);
  if (!BootId || Driver == nullptr || !SwitchedTo(*BootId, Driver->EnterBootloader())) return false;
  Fire(OnBootFound);
  Idle(SettleMs);
  return true;
}

bool TQVUFileLoader::ExitBoot() {
  Fire(OnRequestMain);
  TZR5* boot = BootDriver();
  if (boot == nullptr || !SwitchedTo(DeviceId, boot->ExitBootloader())) return false;
  Fire(OnMainFound);
  return true;
}

int TQVUFileLoader::EraseFirmware() {
  TZR5* boot = BootDriver();
  if (boot == nullptr) return UpdateFailed;
  Percent = 0;
  Fire(OnErasing);
  constexpr int sectors = LastFirmwareSector - FirstFirmwareSector + 1;
  for (int sector = FirstFirmwareSector; sector <= LastFirmwareSector; ++sector) {
    if (const int status = boot->EraseFlashSector(sector); status != 0) return status;
    Percent = static_cast<double>(sector - FirstFirmwareSector + 1) / sectors * 100.0;
    Fire(OnErasing);
  }
  return 0;
}

int TQVUFileLoader::WriteFirmware() {
  TZR5* boot = BootDriver();
  if (boot == nullptr) return UpdateFailed;
  if (const int status = boot->BeginProgramming(static_cast<int>(File.BootParameter)); status != 0)
    return status;
  Percent = 0;
  Fire(OnWriting);
  std::vector<std::uint8_t> chunk(WriteChunk);
  for (std::int32_t offset = 0; offset < File.ImageSize;) {
    const std::int32_t length = std::min<std::int32_t>(WriteChunk, File.ImageSize - offset);
    // The last chunk is padded with erased-flash bytes.
    std::fill(std::copy_n(File.Image.begin() + offset, length, chunk.begin()), chunk.end(), 0xFF);
    const int status = boot->WriteFlash(FirmwareAddress + static_cast<std::uint32_t>(offset), chunk.data(),
                                        true, WriteChunk);
    if (status != 0) return status;
    offset += length;
    Percent = static_cast<double>(offset) / File.ImageSize * 100.0;
    Fire(OnWriting);
  }
  return 0;
}

int TQVUFileLoader::FlashFirmware() {
  const int status = EraseFirmware();
  return status != 0 ? status : WriteFirmware();
}

void TQVUFileLoader::ApplySetupFiles() {
  sectionTotal_ = 0;
  for (const auto& record : File.SetupFiles.Hold())
    sectionTotal_ += static_cast<int>(record->Sections.Count());
  if (sectionTotal_ == 0) return;
  SectionsDone = 0;
  // A record that fails leaves the update going: later records and the
  // firmware do not depend on it.
  for (const auto& record : File.SetupFiles.Hold()) (void)SetupLoader->ApplySetupFile(*record);
}

void TQVUFileLoader::UpdateFirmware(bool& flashBlocksWritten) {
  if (MinimumFirmwareVersion > 0 &&
      File.FirmwareVersion < static_cast<std::uint32_t>(MinimumFirmwareVersion)) {
    Fire(OnInvalidFirmware);
    return;
  }
  if (!TZRFileFilterCompare::Matches(DeviceManager, File.Filter, DeviceId)) return;
  if (!EnterBoot()) {
    KeepFirstFailure(UpdateFailed);
    return;
  }
  InBoot = true;
  if (const int status = FlashFirmware(); status != 0) {
    KeepFirstFailure(status);  // the module stays in its boot application
    return;
  }
  if (SetupLoader->HasFlashChanges()) {
    flashBlocksWritten = true;
    if (!WriteFlashGroups()) return;
  }
  if (ExitBoot())
    InBoot = false;
  else
    KeepFirstFailure(UpdateFailed);
}

void TQVUFileLoader::WriteRemainingConfiguration(bool flashBlocksWritten) {
  if (!flashBlocksWritten && SetupLoader->HasFlashChanges()) {
    if (!InBoot) {
      if (EnterBoot())
        InBoot = true;
      else
        KeepFirstFailure(UpdateFailed);
    }
    if (InBoot) {
      if (!WriteFlashGroups()) return;
      if (ExitBoot())
        InBoot = false;
      else
        KeepFirstFailure(UpdateFailed);
    }
  }
  if (!InBoot) WriteDataBlocks();
}

bool TQVUFileLoader::WriteFlashGroups() {
  const int status = SetupLoader->WriteFlashBlocks();
  if (status == 0) return true;
  KeepFirstFailure(status);
  retryable_ = true;
  if (SetupLoader->ErasedSectors.empty()) return true;
  // The module keeps running its boot application, which needs no
  // configuration; the main application would start without one.
  KeepErasedSectors();
  return false;
}

void TQVUFileLoader::WriteDataBlocks() {
  if (const int status = SetupLoader->WriteDataBlocks(); status != 0) {
    KeepFirstFailure(status);
    retryable_ = true;
  }
}

void TQVUFileLoader::KeepErasedSectors() {
  if (KeptBlocksFolder.empty()) return;
  const std::filesystem::path folder(KeptBlocksFolder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const TQVSErasedSector& erased : SetupLoader->ErasedSectors) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", static_cast<unsigned>(erased.Address));
    const std::string stem = std::string("Configuration_") + address;
    std::filesystem::path path = folder / (stem + ".bin");
    for (int n = 2; std::filesystem::exists(path, error); ++n)
      path = folder / (stem + "_x" + std::to_string(n) + ".bin");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(erased.Image.data()),
              static_cast<std::streamsize>(erased.Image.size()));
    if (out.flush()) KeptFiles.push_back(path.string());
  }
}

int TQVUFileLoader::RetryConfiguration() {
  if (!retryable_) return UpdateFailed;
  retryable_ = false;
  Error = 0;
  KeptFiles.clear();
  SetupLoader->FailedBlock = 0;
  WriteRemainingConfiguration(SetupLoader->ErasedSectors.empty());
  Fire(OnDone);
  return 0;
}

int TQVUFileLoader::UpdateDevice(const std::string& path) {
  InBoot = false;
  retryable_ = false;
  KeptFiles.clear();
  SetupLoader->FailedBlock = 0;
  BootId.reset();
  if (const TDeviceID* boot = DeviceManager.BootloaderIdOf(DeviceId)) BootId = *boot;
  SetupLoader->BootId = BootId;
  Driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  if (Driver == nullptr || !File.Load(path)) return UpdateFailed;

  Error = 0;
  ApplySetupFiles();
  // Failed block reads make their sections do nothing, which is right for
  // blocks the module lacks; a module that answers nothing any more must not
  // end the update as a success with none of its changes made.
  if (SetupLoader->BlockReadFailed && !ModuleAnswers()) KeepFirstFailure(UpdateFailed);
  bool flashBlocksWritten = false;
  if (Error == 0 && File.ImageSize > 0) UpdateFirmware(flashBlocksWritten);
  if (Error == 0) WriteRemainingConfiguration(flashBlocksWritten);
  Fire(OnDone);
  return 0;
}

int TQVUFileLoader::UpdateBootDevice(const std::string& path) {
  BootId = DeviceId;
  Driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  if (Driver != nullptr && File.Load(path)) {
    Error = 0;
    if (File.ImageSize > 0) {
      Error = FlashFirmware();
      if (Error == 0) (void)ExitBoot();
    }
    Fire(OnDone);
  }
  return 0;
}
