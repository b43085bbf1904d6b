/*
 * Runs one update of a module from an update file. It loads the file and applies its setup records
 * to working images through the TQVSFileLoader, which it owns and whose events it forwards. It
 * then switches the module to its boot application to erase and write firmware and changed flash
 * configuration groups, switches back to write data-memory blocks through the main application,
 * and reads the configuration sectors back to check them. Each entry point calls StartRun first,
 * fires OnDone last and returns 0 once the module and file are usable, leaving the outcome in
 * Error, FailedStep and FailureCause. InBoot, flashDone_, dataDone_ and retryable_ carry the run's
 * state between steps, and a pending record kept in KeptBlocksFolder lets a later run of the same
 * file on the same module skip what was already written.
 */
#include "update/apply/qvufileloader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"
#include "device/drivers/identityrecords.h"
#include "update/apply/qvsdirectory.h"
#include "update/apply/zrfilefiltercompare.h"
#include "update/file/qvscatalogue.h"

namespace {

// A 32-bit version as its four bytes from the most significant, "0.1.4.11".
std::string DottedVersion(std::uint32_t version) {
  char text[24];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
                (version >> 8) & 0xFF, version & 0xFF);
  return text;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  // Uppercase digits without padding, so 0x8000 gives "0x8000"; "0xFFFFFFFF" plus its terminator
  // fits in 16 bytes.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// A wait as the user reads it: "20 s", or "300 ms" below a second.
std::string WaitText(int ms) { return ms >= 1000 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"; }

bool Listed(const std::vector<TDeviceID>& ids, const TDeviceID& id) {
  // Compares with TDeviceID::Equals, which NewMainApplication uses to tell a newly listed module
  // from those in an earlier snapshot.
  return std::any_of(ids.begin(), ids.end(), [&](const TDeviceID& other) { return other.Equals(id); });
}

bool Listed(const std::vector<int>& sectors, int sector) {
  return std::find(sectors.begin(), sectors.end(), sector) != sectors.end();
}

}  // namespace

// Takes the boot application's id if the manager knows one. The forwarding lambdas count each
// section before OnConfigSection fires, copy the setup loader's Percent before OnConfigFinalizing
// fires, and pass idle calls straight through.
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
  // The do-while fires OnIdle at least once even for a wait of 0 ms, so every wait lets the owner
  // process its events; each pass sleeps 1 ms.
  do {
    Fire(OnIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

void TQVUFileLoader::NoteFailure(TUpdateStep step, std::string cause) {
  // Only the first failure's step and cause are kept, so later failures that follow from it do not
  // replace it; StartRun resets FailedStep to None.
  if (FailedStep != TUpdateStep::None) return;
  FailedStep = step;
  FailureCause = std::move(cause);
}

// Returns false so that the bool steps can end with `return Fail(...)`; the status goes to
// KeepFirstFailure.
bool TQVUFileLoader::Fail(TUpdateStep step, int status, std::string cause) {
  KeepFirstFailure(status);
  NoteFailure(step, std::move(cause));
  return false;
}

// Resets the per-run results. InBoot, retryable_, MainId and BootId are left to the callers.
// RetryConfiguration copies WrittenSectors and WrittenDataBlocks before calling this and restores
// them afterwards.
void TQVUFileLoader::StartRun() {
  Error = 0;
  FailedStep = TUpdateStep::None;
  FailureCause.clear();
  NothingLoadedReasons.clear();
  KeptFiles.clear();
  Pending.reset();
  Step = TUpdateStep::None;
  finishing_ = false;
  firmwareWritten_ = firmwareTooOld_ = firmwareForOthers_ = false;
  SetupLoader->FailedBlock = 0;
  SetupLoader->RecordsMatched = 0;
  SetupLoader->DataBlocksWritten = 0;
  SetupLoader->WrittenSectors.clear();
  SetupLoader->WrittenDataBlocks.clear();
}

bool TQVUFileLoader::WaitUntilConnected(const TDeviceID& id, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Returns true at once when the module is already listed; otherwise it polls through Idle(1)
  // until the deadline.
  while (!DeviceManager.IsConnected(id)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Idle(1);
  }
  return true;
}

// Being listed is not enough: the driver must be a TZR5 and must read the firmware info with
// status 0. The info itself is discarded.
bool TQVUFileLoader::Answers(const TDeviceID& id) {
  if (!DeviceManager.IsConnected(id)) return false;
  auto* driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(id));
  std::array<std::uint8_t, TZR5::FirmwareInfoSize> info{};
  return driver != nullptr && driver->ReadFirmwareInfo(info.data()) == 0;
}

// A module that was unplugged and came back may still be listed with the
// link it had before; the scans going on meanwhile replace it.
bool TQVUFileLoader::WaitUntilAnswering(const TDeviceID& id, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Answers(id)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Idle(1);
  }
  return true;
}

// Accepts the first listed id that is not a boot application, was not in the snapshot `before`,
// and whose boot application is this module's BootId. Without a BootId nothing matches.
std::optional<TDeviceID> TQVUFileLoader::NewMainApplication(const std::vector<TDeviceID>& before) {
  for (const TDeviceID& id : DeviceManager.ConnectedIds().Snapshot()) {
    if (id.Kind == KindDO5Bootloader || Listed(before, id)) continue;
    const TDeviceID* boot = DeviceManager.BootloaderIdOf(id);
    if (boot != nullptr && BootId && boot->Equals(*BootId)) return id;
  }
  return std::nullopt;
}

bool TQVUFileLoader::WaitForMainApplication(const std::vector<TDeviceID>& before) {
  // Started from the boot application, the main application's id is unknown and is searched among
  // newly listed ids; otherwise DeviceId itself is awaited.
  const bool fromBoot = DeviceId.Kind == KindDO5Bootloader;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(SwitchTimeoutMs);
  // Remembers whether a main application was ever seen, so the failure names the case: seen but
  // silent, boot application still listed, or nothing at all.
  bool appeared = false;
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<TDeviceID> main =
        fromBoot ? NewMainApplication(before)
                 : (DeviceManager.IsConnected(DeviceId) ? std::optional<TDeviceID>(DeviceId) : std::nullopt);
    if (main) {
      appeared = true;
      if (Answers(*main)) {
        MainId = *main;
        return true;
      }
    }
    Idle(1);
  }
  const std::string waited = WaitText(SwitchTimeoutMs);
  if (appeared) return Fail(TUpdateStep::ExitBoot, UpdateFailed, "the main application appeared but does not answer");
  if (BootId && DeviceManager.IsConnected(*BootId))
    return Fail(TUpdateStep::ExitBoot, UpdateFailed,
                "the boot application is still running; the main application did not appear within " + waited);
  return Fail(TUpdateStep::ExitBoot, UpdateFailed,
              "the module left the bus and did not come back with its main application within " + waited);
}

// Null when no boot id is known or its driver is not a TZR5.
TZR5* TQVUFileLoader::BootDriver() {
  return BootId ? dynamic_cast<TZR5*>(DeviceManager.DriverFor(*BootId)) : nullptr;
}

TZR5* TQVUFileLoader::MainDriver() {
  // MainId is preferred. A boot application id gives null, as in UpdateBootDevice before the exit.
  // Otherwise it waits up to SwitchTimeoutMs for an answer.
  const TDeviceID& main = MainId ? *MainId : DeviceId;
  if (main.Kind == KindDO5Bootloader || !WaitUntilAnswering(main, SwitchTimeoutMs)) return nullptr;
  return dynamic_cast<TZR5*>(DeviceManager.DriverFor(main));
}

bool TQVUFileLoader::EnterBoot() {
  // OnRequestBoot fires before the checks, so the owner sees the request even when it fails at
  // once. Driver is the main application's driver that the caller set.
  Step = TUpdateStep::EnterBoot;
  Fire(OnRequestBoot);
  if (!BootId || Driver == nullptr)
    return Fail(TUpdateStep::EnterBoot, UpdateFailed, "the module has no boot application this program knows");
  const int status = Driver->EnterBootloader();
  // The module answers a switch command and leaves the bus at once; a scan
  // that closes its interface in between loses the answer (no reply). What
  // counts is that the boot application appears, so only a refusal ends
  // the switch here.
  if (status != 0 && status != DriverNoReply)
    return Fail(TUpdateStep::EnterBoot, UpdateFailed,
                "the module refused to start its boot application (" + DriverStatusText(status) + ")");
  if (!WaitUntilConnected(*BootId, SwitchTimeoutMs))
    return Fail(TUpdateStep::EnterBoot, UpdateFailed,
                "the boot application did not appear within " + WaitText(SwitchTimeoutMs));
  // After the boot application is listed, it is given SettleMs before anything is sent to it.
  Fire(OnBootFound);
  Idle(SettleMs);
  return true;
}

// The boot application's answer decides: a refusal fails at once, and the
// main application is found only once it answers, never while only the
// boot application (or nothing) is listed.
bool TQVUFileLoader::ExitBoot() {
  Step = TUpdateStep::ExitBoot;
  Fire(OnRequestMain);
  TZR5* boot = BootDriver();
  if (boot == nullptr) return Fail(TUpdateStep::ExitBoot, UpdateFailed, "the boot application is not connected");
  // The snapshot is taken before the exit command, so that only ids listed afterwards count as the
  // new main application.
  const std::vector<TDeviceID> before = DeviceManager.ConnectedIds().Snapshot();
  const int status = boot->ExitBootloader();
  if (status != 0 && status != DriverNoReply)
    return Fail(TUpdateStep::ExitBoot, UpdateFailed,
                "the boot application refused to start the main application (" + DriverStatusText(status) + ")");
  if (!WaitForMainApplication(before)) return false;
  Fire(OnMainFound);
  return true;
}

// Erases FirstFirmwareSector through LastFirmwareSector in order and stops at the first failure
// with the driver's status. With four sectors, Percent moves to 25, 50, 75 and 100.
int TQVUFileLoader::EraseFirmware() {
  Step = TUpdateStep::EraseFirmware;
  TZR5* boot = BootDriver();
  if (boot == nullptr) {
    NoteFailure(TUpdateStep::EraseFirmware, "the boot application is not connected");
    return UpdateFailed;
  }
  Percent = 0;
  Fire(OnErasing);
  constexpr int sectors = LastFirmwareSector - FirstFirmwareSector + 1;
  for (int sector = FirstFirmwareSector; sector <= LastFirmwareSector; ++sector) {
    if (const int status = boot->EraseFlashSector(sector); status != 0) {
      NoteFailure(TUpdateStep::EraseFirmware,
                  "flash sector " + std::to_string(sector) + ": " + DriverStatusText(status));
      return status;
    }
    Percent = static_cast<double>(sector - FirstFirmwareSector + 1) / sectors * 100.0;
    Fire(OnErasing);
  }
  return 0;
}

int TQVUFileLoader::WriteFirmware() {
  Step = TUpdateStep::WriteFirmware;
  TZR5* boot = BootDriver();
  if (boot == nullptr) {
    NoteFailure(TUpdateStep::WriteFirmware, "the boot application is not connected");
    return UpdateFailed;
  }
  // Programming starts with the file's BootParameter; a refusal returns the driver's status before
  // anything is written.
  if (const int status = boot->BeginProgramming(static_cast<int>(File.BootParameter)); status != 0) {
    NoteFailure(TUpdateStep::WriteFirmware, "starting to program: " + DriverStatusText(status));
    return status;
  }
  Percent = 0;
  Fire(OnWriting);
  std::vector<std::uint8_t> chunk(WriteChunk);
  for (std::int32_t offset = 0; offset < File.ImageSize;) {
    // With ImageSize 1000 and a chunk of 256, the lengths are 256, 256, 256 and 232. The last
    // chunk carries 24 bytes of 0xFF, each write sends the full chunk, and Percent goes 25.6,
    // 51.2, 76.8 and 100.
    const std::int32_t length = std::min<std::int32_t>(WriteChunk, File.ImageSize - offset);
    // The last chunk is padded with erased-flash bytes.
    std::fill(std::copy_n(File.Image.begin() + offset, length, chunk.begin()), chunk.end(), 0xFF);
    const std::uint32_t address = FirmwareAddress + static_cast<std::uint32_t>(offset);
    const int status = boot->WriteFlash(address, chunk.data(), true, WriteChunk);
    if (status != 0) {
      NoteFailure(TUpdateStep::WriteFirmware, "the page at " + Hex(address) + ": " + DriverStatusText(status));
      return status;
    }
    offset += length;
    Percent = static_cast<double>(offset) / File.ImageSize * 100.0;
    Fire(OnWriting);
  }
  return 0;
}

int TQVUFileLoader::FlashFirmware() {
  // The write runs only after every sector was erased.
  const int status = EraseFirmware();
  return status != 0 ? status : WriteFirmware();
}

void TQVUFileLoader::ApplySetupFiles() {
  Step = TUpdateStep::ReadConfiguration;
  // The sections are counted so that the owner can show progress. SectionsDone is reset only when
  // there are sections to apply.
  sectionTotal_ = 0;
  for (const auto& record : File.SetupFiles.Hold())
    sectionTotal_ += static_cast<int>(record->Sections.Count());
  if (sectionTotal_ > 0) {
    SectionsDone = 0;
    // A record that fails leaves the update going: later records and the
    // firmware do not depend on it.
    for (const auto& record : File.SetupFiles.Hold()) (void)SetupLoader->ApplySetupFile(*record);
  }
  // What an earlier run of the file wrote already holds its changes.
  for (const int sector : recordedSectors_) SetupLoader->LeaveFlashSector(sector);
  // The sectors and blocks come from BeginRecord, which sets them only when this file ran on this
  // module before and left a record.
  for (const int block : recordedDataBlocks_) SetupLoader->LeaveDataBlock(static_cast<std::uint8_t>(block));
  // A phase with nothing to write counts as done, so later steps skip it and skip any switch it
  // would need.
  flashDone_ = !SetupLoader->HasFlashChanges();
  dataDone_ = !SetupLoader->HasDataChanges();
}

void TQVUFileLoader::UpdateFirmware() {
  // A MinimumFirmwareVersion of zero or less turns this check off. The firmwareTooOld_ and
  // firmwareForOthers_ flags feed ExplainNothingLoaded.
  if (MinimumFirmwareVersion > 0 &&
      File.FirmwareVersion < static_cast<std::uint32_t>(MinimumFirmwareVersion)) {
    firmwareTooOld_ = true;
    Fire(OnInvalidFirmware);
    return;
  }
  if (!TZRFileFilterCompare::Matches(DeviceManager, File.Filter, DeviceId)) {
    firmwareForOthers_ = true;
    return;
  }
  if (!EnterBoot()) return;
  InBoot = true;
  if (const int status = FlashFirmware(); status != 0) {
    // With Error set, the callers skip the remaining configuration and the check.
    KeepFirstFailure(status);  // the module stays in its boot application
    return;
  }
  firmwareWritten_ = true;
  // The flash groups are written while the module is already in its boot application, which saves
  // a second switch. A false result leaves the module there with sectors erased.
  if (!flashDone_ && !WriteFlashGroups()) return;
  // A failed exit leaves InBoot true, so WriteRemainingConfiguration writes no data blocks.
  if (ExitBoot()) InBoot = false;
}

// The flash groups are written once: a group written before (by this run
// or, as recorded, by an earlier one) would otherwise take the file's
// changes a second time.
void TQVUFileLoader::WriteRemainingConfiguration() {
  if (!flashDone_) {
    // If EnterBoot fails, InBoot stays false and the data blocks are still written through the
    // main application, while Error holds the switch failure.
    if (!InBoot && EnterBoot()) InBoot = true;
    if (InBoot) {
      if (!WriteFlashGroups()) return;
      if (ExitBoot()) InBoot = false;
    }
  }
  if (!InBoot) WriteDataBlocks();
}

bool TQVUFileLoader::WriteFlashGroups() {
  Step = TUpdateStep::WriteFlashConfiguration;
  const int status = SetupLoader->WriteFlashBlocks();
  // Returns true on success and also on a failure that left no sector erased, since the module can
  // still leave its boot application. A retry is offered in both failure cases.
  flashDone_ = status == 0;
  if (status == 0) return true;
  const std::uint8_t block = SetupLoader->FailedBlock;
  // When FailedBlock is set, the catalogue name of the block whose write failed comes first in the
  // cause.
  Fail(TUpdateStep::WriteFlashConfiguration, status,
       (block != 0 ? "\"" + TQVSCatalogue::Instance().BlockName(block) + "\": " : std::string()) +
           UpdateStatusText(status).English());
  retryable_ = true;
  if (SetupLoader->ErasedSectors.empty()) return true;
  // The module keeps running its boot application, which needs no
  // configuration; the main application would start without one.
  KeepErasedSectors();
  return false;
}

void TQVUFileLoader::WriteDataBlocks() {
  Step = TUpdateStep::WriteDataConfiguration;
  const int status = SetupLoader->WriteDataBlocks();
  // A failure marks the data as still pending for KeepRecord and offers a retry.
  dataDone_ = status == 0;
  if (status != 0) {
    const std::uint8_t block = SetupLoader->FailedBlock;
    Fail(TUpdateStep::WriteDataConfiguration, status,
         (block != 0 ? "\"" + TQVSCatalogue::Instance().BlockName(block) + "\": " : std::string()) +
             UpdateStatusText(status).English());
    retryable_ = true;
  }
}

void TQVUFileLoader::KeepErasedSectors() {
  // Nothing is kept without a folder. An empty path from Keep means that image was not saved, and
  // it is left out of KeptFiles.
  if (KeptBlocksFolder.empty()) return;
  for (const TQVSErasedSector& erased : SetupLoader->ErasedSectors) {
    const std::string path = keptconfiguration::Keep(KeptBlocksFolder, erased.Address, erased.Image);
    if (!path.empty()) KeptFiles.push_back(path);
  }
}

// Reads the first 20 bytes, takes the extent the directory lists, widens it to this run's written
// image if larger, and reads that many bytes again. With a listed extent of 300 and a written
// image of 320, 320 bytes are read. That makes the comparison with the written image stay inside
// `held`.
int TQVUFileLoader::CheckSector(TZR5& driver, std::uint32_t address) {
  const auto failed = [this, address](int status, const std::string& cause) {
    Fail(TUpdateStep::CheckConfiguration, status, "the configuration sector at " + Hex(address) + " " + cause);
    return status;
  };
  const auto written = std::find_if(SetupLoader->WrittenSectors.begin(), SetupLoader->WrittenSectors.end(),
                                    [address](const TQVSErasedSector& s) { return s.Address == address; });
  std::vector<std::uint8_t> held(20);
  int status = driver.ReadFlash(address, held.data(), static_cast<int>(held.size()));
  if (status == 0) {
    std::size_t extent = keptconfiguration::ListedExtent(address, held);
    if (written != SetupLoader->WrittenSectors.end()) extent = std::max(extent, written->Image.size());
    held.resize(extent);
    status = driver.ReadFlash(address, held.data(), static_cast<int>(held.size()));
  }
  if (status != 0) return failed(status, "could not be read: " + DriverStatusText(status));
  std::string why;
  // The sector must first hold a valid image. A sector written in this run must also start with
  // exactly the bytes that were written.
  if (!keptconfiguration::IsSectorImage(address, held, why)) return failed(UpdateConfigurationCheckFailed, why);
  if (written != SetupLoader->WrittenSectors.end() &&
      !std::equal(written->Image.begin(), written->Image.end(), held.begin()))
    return failed(UpdateConfigurationCheckFailed, "does not hold what was written");
  return 0;
}

int TQVUFileLoader::CheckConfiguration() {
  Step = TUpdateStep::CheckConfiguration;
  TZR5* driver = MainDriver();
  if (driver == nullptr) {
    Fail(TUpdateStep::CheckConfiguration, UpdateFailed, "the main application does not answer");
    return UpdateFailed;
  }
  // Checks the sectors at the directories of groups 1 and 2 in that order and stops at the first
  // failure.
  for (const std::uint32_t address : {qvsdirectory::AddressOf(1), qvsdirectory::AddressOf(2)})
    if (const int status = CheckSector(*driver, address); status != 0) return status;
  return 0;
}

void TQVUFileLoader::ExplainNothingLoaded() {
  // Reasons are given only for a run that failed nowhere, wrote nothing and was not finishing an
  // earlier run.
  if (Error != 0 || finishing_ || firmwareWritten_ || !SetupLoader->WrittenSectors.empty() ||
      SetupLoader->DataBlocksWritten > 0)
    return;
  std::vector<std::string>& why = NothingLoadedReasons;
  if (firmwareTooOld_)
    why.push_back("the file's firmware " + DottedVersion(File.FirmwareVersion) + " is older than " +
                  DottedVersion(static_cast<std::uint32_t>(MinimumFirmwareVersion)) +
                  ", the oldest this program loads");
  if (firmwareForOthers_) why.push_back("the file's firmware is for other modules");
  // With sections present, either no record matched the module, or matching records left no change
  // after earlier writes were dropped.
  if (sectionTotal_ > 0 && SetupLoader->RecordsMatched == 0)
    why.push_back("the file's configuration records are for other modules");
  else if (sectionTotal_ > 0)
    why.push_back("the file's configuration changes nothing in this module");
  if (why.empty()) why.push_back("the file holds no firmware and no configuration for this module");
}

int TQVUFileLoader::RetryConfiguration() {
  // A retry is possible only after a write step failed. The flag is cleared at once, so a second
  // call with no new failure gives UpdateFailed.
  if (!retryable_) return UpdateFailed;
  retryable_ = false;
  const bool sectorsErased = !SetupLoader->ErasedSectors.empty();
  const std::vector<TQVSErasedSector> written = SetupLoader->WrittenSectors;
  const std::vector<std::uint8_t> writtenData = SetupLoader->WrittenDataBlocks;
  StartRun();
  SetupLoader->WrittenSectors = written;
  SetupLoader->WrittenDataBlocks = writtenData;
  // The retry writes through the application the module was left in; after
  // an unplug it must answer on its new link before anything is sent.
  const std::optional<TDeviceID> writer = sectorsErased ? BootId : std::optional<TDeviceID>(MainId ? *MainId : DeviceId);
  const bool ready = writer && (sectorsErased ? WaitUntilConnected(*writer, SwitchTimeoutMs)
                                              : WaitUntilAnswering(*writer, SwitchTimeoutMs));
  if (!ready) {
    Fail(sectorsErased ? TUpdateStep::WriteFlashConfiguration : TUpdateStep::WriteDataConfiguration,
         UpdateFailed, "the module is not connected");
    retryable_ = true;
  } else {
    // With erased sectors the flash groups are written again, and InBoot is still true from the
    // failed run. Otherwise only the data blocks are written again.
    flashDone_ = !sectorsErased;
    WriteRemainingConfiguration();
    if (Error == 0) (void)CheckConfiguration();
  }
  KeepRecord();
  Fire(OnDone);
  // Returns 0 whatever happened; the outcome is in Error and FailedStep.
  return 0;
}

void TQVUFileLoader::BeginRecord(const std::string& path, TZR5& main) {
  path_ = path;
  // The file's digest is taken only when a folder exists to keep records in. Without it, no record
  // is read or saved.
  digest_ = KeptBlocksFolder.empty() ? std::string() : pendingupdate::Digest(path);
  // A serial number that cannot be read is left empty.
  if (identity::ReadSerialNumber(main, serial_) != 0) serial_.clear();
  const std::optional<pendingupdate::TPendingUpdate> earlier =
      digest_.empty() ? std::nullopt : pendingupdate::Load(KeptBlocksFolder);
  // A record counts only when both the file digest and the serial match. Its recorded sectors and
  // blocks are then dropped by ApplySetupFiles.
  finishing_ = earlier && earlier->FileDigest == digest_ && earlier->Serial == serial_;
  recordedSectors_ = finishing_ ? earlier->FlashWritten : std::vector<int>();
  recordedDataBlocks_ = finishing_ ? earlier->DataWritten : std::vector<int>();
}

void TQVUFileLoader::KeepRecord() {
  Pending.reset();
  if (digest_.empty()) return;
  pendingupdate::TPendingUpdate record{digest_, path_, serial_, recordedSectors_, {}, {}, !dataDone_, {}};
  // This run's written sectors join FlashWritten. Data blocks are recorded only while data is
  // still pending, together with those recorded by the earlier run.
  for (const TQVSErasedSector& written : SetupLoader->WrittenSectors) record.FlashWritten.push_back(written.Sector);
  if (!dataDone_) {
    record.DataWritten = recordedDataBlocks_;
    record.DataWritten.insert(record.DataWritten.end(), SetupLoader->WrittenDataBlocks.begin(),
                              SetupLoader->WrittenDataBlocks.end());
  }
  // Erased sectors count as kept only if at least one image was saved to a file.
  if (!KeptFiles.empty())
    for (const TQVSErasedSector& erased : SetupLoader->ErasedSectors) record.FlashKept.push_back(erased.Sector);
  // A changed sector that was neither written nor kept is pending. For example, changed {7, 8}
  // with 7 written gives FlashPending {8}.
  for (const int sector : SetupLoader->ChangedFlashSectors())
    if (!Listed(record.FlashWritten, sector) && !Listed(record.FlashKept, sector))
      record.FlashPending.push_back(sector);
  // Nothing left to do: an earlier record for this same file is removed.
  if (record.FlashKept.empty() && record.FlashPending.empty() && !record.DataPending) {
    const std::optional<pendingupdate::TPendingUpdate> earlier = pendingupdate::Load(KeptBlocksFolder);
    if (earlier && earlier->FileDigest == digest_) pendingupdate::Clear(KeptBlocksFolder);
    return;
  }
  // With nothing of the configuration in the module, a later run writes it
  // all and needs no record.
  if (record.FlashWritten.empty() && record.FlashKept.empty() && record.DataWritten.empty()) return;
  // Pending is set only when the record was saved.
  if (pendingupdate::Save(KeptBlocksFolder, record)) Pending = record;
}

int TQVUFileLoader::UpdateDevice(const std::string& path) {
  InBoot = false;
  retryable_ = false;
  StartRun();
  MainId = DeviceId;
  BootId.reset();
  if (const TDeviceID* boot = DeviceManager.BootloaderIdOf(DeviceId)) BootId = *boot;
  SetupLoader->BootId = BootId;
  Driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  // Gives UpdateFailed only without a TZR5 driver or when the file does not load; any later
  // failure still returns 0 with Error set.
  if (Driver == nullptr || !File.Load(path)) return UpdateFailed;

  BeginRecord(path, *Driver);
  ApplySetupFiles();
  // Failed block reads make their sections do nothing, which is right for
  // blocks the module lacks; a module that answers nothing any more must not
  // end the update as a success with none of its changes made.
  if (SetupLoader->BlockReadFailed && !Answers(DeviceId))
    Fail(TUpdateStep::ReadConfiguration, UpdateFailed, "the module stopped answering");
  // Each stage runs only while no earlier stage failed. Firmware runs only when the file has an
  // image.
  if (Error == 0 && File.ImageSize > 0) UpdateFirmware();
  if (Error == 0) WriteRemainingConfiguration();
  // The read-back check runs only when this run wrote flash sectors.
  if (Error == 0 && !SetupLoader->WrittenSectors.empty()) (void)CheckConfiguration();
  KeepRecord();
  ExplainNothingLoaded();
  Fire(OnDone);
  return 0;
}

void TQVUFileLoader::WriteConfigurationFromMain() {
  // Needs MainId, which WaitForMainApplication sets once ExitBoot succeeds. The setup loader is
  // pointed at the main application before it reads any block.
  DeviceId = *MainId;
  Driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  SetupLoader->DeviceId = DeviceId;
  SetupLoader->BootId = BootId;
  if (Driver == nullptr) {
    Fail(TUpdateStep::ReadConfiguration, UpdateFailed, "the main application does not answer");
    return;
  }
  // The record is started only now because the serial number is read through the main application.
  BeginRecord(path_, *Driver);
  ApplySetupFiles();
  if (SetupLoader->BlockReadFailed && !Answers(DeviceId))
    Fail(TUpdateStep::ReadConfiguration, UpdateFailed, "the module stopped answering");
  if (Error == 0) WriteRemainingConfiguration();
  if (Error == 0 && !SetupLoader->WrittenSectors.empty()) (void)CheckConfiguration();
}

// Starts with the module already in its boot application, so there is no main application to read
// a serial number from and no record yet. The digest stays empty until WriteConfigurationFromMain
// calls BeginRecord.
int TQVUFileLoader::UpdateBootDevice(const std::string& path) {
  InBoot = true;
  retryable_ = false;
  StartRun();
  MainId.reset();
  BootId = DeviceId;
  SetupLoader->BootId = BootId;
  Driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  if (Driver == nullptr || !File.Load(path)) return UpdateFailed;
  path_ = path;
  digest_.clear();
  const bool configuration = File.SetupFiles.Count() > 0;
  if (File.ImageSize > 0) {
    if (const int status = FlashFirmware(); status != 0)
      KeepFirstFailure(status);
    else
      firmwareWritten_ = true;
  }
  // The module leaves its boot application only when firmware was written or configuration is to
  // follow. Otherwise it stays there.
  if (Error == 0 && (firmwareWritten_ || configuration) && ExitBoot()) {
    InBoot = false;
    (void)CheckConfiguration();
    if (Error == 0 && configuration) WriteConfigurationFromMain();
  }
  KeepRecord();
  ExplainNothingLoaded();
  Fire(OnDone);
  return 0;
}

int TQVUFileLoader::RestoreConfiguration(const std::vector<keptconfiguration::TKeptImage>& images) {
  retryable_ = false;
  StartRun();
  // Started from the boot application, no main id is known. Started from the main application,
  // both ids are set from the manager.
  const bool fromBoot = DeviceId.Kind == KindDO5Bootloader;
  InBoot = fromBoot;
  MainId.reset();
  BootId.reset();
  if (fromBoot) {
    BootId = DeviceId;
  } else if (const TDeviceID* boot = DeviceManager.BootloaderIdOf(DeviceId)) {
    BootId = *boot;
    MainId = DeviceId;
  }
  Driver = dynamic_cast<TZR5*>(DeviceManager.DriverFor(DeviceId));
  if (Driver == nullptr || images.empty()) return UpdateFailed;

  // If EnterBoot fails, `boot` stays null and the loop below writes nothing.
  if (!InBoot && EnterBoot()) InBoot = true;
  TZR5* boot = InBoot ? BootDriver() : nullptr;
  if (InBoot && boot == nullptr)
    Fail(TUpdateStep::WriteFlashConfiguration, UpdateFailed, "the boot application is not connected");
  for (const keptconfiguration::TKeptImage& kept : images) {
    if (boot == nullptr) break;
    // Images are written in the given order, and the first failure stops the rest.
    if (const int status = SetupLoader->WriteSector(*boot, kept.Sector, kept.Address, kept.Image); status != 0) {
      // The kept file still holds the image: no further copy is made.
      Fail(TUpdateStep::WriteFlashConfiguration, status,
           "the configuration sector at " + Hex(kept.Address) + ": " + DriverStatusText(status));
      break;
    }
  }
  if (Error == 0 && InBoot && ExitBoot()) {
    InBoot = false;
    (void)CheckConfiguration();
  }
  // The kept record is updated only when every image was written and the module came back with no
  // failure.
  if (Error == 0) FinishKeptRecord();
  Fire(OnDone);
  return 0;
}

// Once the kept images are back in the module, their sectors move from FlashKept to FlashWritten.
// The record is removed when nothing else is pending: FlashKept {8} with no pending flash or data
// clears it.
void TQVUFileLoader::FinishKeptRecord() {
  if (KeptBlocksFolder.empty()) return;
  std::optional<pendingupdate::TPendingUpdate> record = pendingupdate::Load(KeptBlocksFolder);
  if (!record || record->FlashKept.empty()) return;
  record->FlashWritten.insert(record->FlashWritten.end(), record->FlashKept.begin(), record->FlashKept.end());
  record->FlashKept.clear();
  if (record->FlashPending.empty() && !record->DataPending) {
    pendingupdate::Clear(KeptBlocksFolder);
    return;
  }
  if (pendingupdate::Save(KeptBlocksFolder, *record)) Pending = record;
}
