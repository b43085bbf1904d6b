// Carries out an update from an update file on one connected module: applies
// the setup records to working images of its configuration blocks, switches
// the module to its boot application, erases and rewrites the firmware,
// writes the changed flash blocks, switches back to the main application and
// writes the changed data-memory blocks. Every step is announced through an
// event. Runs on the owner's thread; the waits call OnIdle so that the owner
// keeps scanning for devices and processing its events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/discovery/deviceid.h"
#include "update/apply/keptconfiguration.h"
#include "update/apply/pendingupdate.h"
#include "update/apply/qvsfileloader.h"
#include "update/apply/updatestatus.h"
#include "update/file/firmwarearea.h"
#include "update/file/qvufile.h"

class TDevManager;
class TZR5;

class TQVUFileLoader {
 public:
  using Event = std::function<void(TQVUFileLoader&)>;

  static constexpr int SwitchWaitMs = 20000;  // for the other application to appear
  static constexpr int BootSettleMs = 3500;   // after the boot application was found
  static constexpr int FirstFirmwareSector = firmwarearea::FirstSector;
  static constexpr int LastFirmwareSector = firmwarearea::LastSector;
  static constexpr std::uint32_t FirmwareAddress = firmwarearea::Address;
  static constexpr int WriteChunk = 4096;
  // The lowest firmware version the device update form lets be flashed.
  static constexpr std::int32_t FormMinimumFirmwareVersion = 66571;

  TQVUFileLoader(TDevManager& manager, const TDeviceID& id);

  // Updates a module running its main application. 0, or -1 (nothing done,
  // no OnDone) when the module has no driver or the file does not load. The
  // outcome of the update itself is in Error.
  int UpdateDevice(const std::string& path);
  // Updates a module that is already in its boot application (the id given
  // at construction is the boot application's), as the rest of an update
  // that stopped there: the firmware, then the main application is started,
  // its configuration sectors are checked and the file's configuration is
  // written as UpdateDevice writes it, leaving out what an earlier failed
  // run of the same file recorded as written. -1 (nothing done, no OnDone)
  // as for UpdateDevice.
  int UpdateBootDevice(const std::string& path);
  // Writes kept configuration sector images back (switching to the boot
  // application when the module runs its main one), returns to the main
  // application and reads the sectors back. When the images belong to an
  // update whose data-memory blocks are still to be written, the update is
  // Unfinished afterwards. OnDone, the outcome in Error; -1 (nothing done)
  // without images or driver.
  int RestoreConfiguration(const std::vector<keptconfiguration::TKeptImage>& images);

  // Sections of all the file's setup records, as counted when their
  // applying began (0 before).
  [[nodiscard]] int TotalSections() const { return sectionTotal_; }
  bool EnterBoot();
  bool ExitBoot();
  int EraseFirmware();
  int WriteFirmware();
  int FlashFirmware();
  // Writes the configuration again after an update whose configuration
  // writing failed part-way: the flash groups when a sector was left
  // erased (the module is then still in its boot application), then the
  // data-memory blocks, as the update would have; OnDone as for an update,
  // the outcome in Error. -1 (nothing done) when the last update left
  // nothing to write again.
  int RetryConfiguration();
  // The last update's configuration writing failed part-way and
  // RetryConfiguration would write it again.
  [[nodiscard]] bool CanRetryConfiguration() const { return retryable_; }
  // Reads the configuration sectors back through the main application:
  // each must hold a directory, and a sector written by this loader what
  // was written. 0, or the failure (also kept in Error).
  int CheckConfiguration();
  // The update ended without an error and changed nothing in the module;
  // NothingLoadedReasons says why.
  [[nodiscard]] bool NothingLoaded() const { return !NothingLoadedReasons.empty(); }
  // Part of the file's configuration is in the module and part is still to
  // be written: Pending, kept in KeptBlocksFolder, says which, and a later
  // run with the same file writes the rest.
  [[nodiscard]] bool Unfinished() const { return Pending.has_value(); }

  TDevManager& DeviceManager;
  TDeviceID DeviceId;
  std::optional<TDeviceID> BootId;
  TZR5* Driver = nullptr;
  TQVUFile File;
  std::unique_ptr<TQVSFileLoader> SetupLoader;
  std::int32_t SectionsDone = 0;
  std::int32_t Error = 0;
  bool InBoot = false;
  double Percent = 0;
  // 0 or less: any version may be flashed.
  std::int32_t MinimumFirmwareVersion = 0;
  // The waits of the procedure; tests shorten them, the product never does.
  int SwitchTimeoutMs = SwitchWaitMs;
  int SettleMs = BootSettleMs;
  // Where the image of a configuration sector that an update left erased is
  // written, one file per sector ("Configuration_0x7000.bin", then "_x2",
  // "_x3"... before the extension); the owner passes its map backups
  // folder. Empty: no files.
  std::string KeptBlocksFolder;
  // The files written there by the last update.
  std::vector<std::string> KeptFiles;
  // The step the first failure happened in and its cause, as phrases for
  // the user; None and empty while nothing failed.
  TUpdateStep FailedStep = TUpdateStep::None;
  std::string FailureCause;
  // Why an update that ended without an error loaded nothing.
  std::vector<std::string> NothingLoadedReasons;
  // The module's main application as last seen answering.
  std::optional<TDeviceID> MainId;
  // What the last run left to write, as recorded for a later run; none
  // when the file's configuration is all in the module (or none was begun).
  std::optional<pendingupdate::TPendingUpdate> Pending;
  // The step running now (the last one, once the run is over).
  TUpdateStep Step = TUpdateStep::None;

  Event OnRequestBoot, OnBootFound, OnRequestMain, OnMainFound, OnErasing, OnWriting, OnInvalidFirmware,
      OnConfigSection, OnConfigFinalizing, OnDone;
  // Called about every millisecond while the loader waits or writes.
  Event OnIdle;

 private:
  void ApplySetupFiles();
  void UpdateFirmware();
  void WriteRemainingConfiguration();
  // After a firmware written from the boot application and the return to
  // the main application: the file's configuration, through the main
  // application (DeviceId and the setup loader follow it).
  void WriteConfigurationFromMain();
  // Notes the update file and the module for the record of a failed run,
  // and takes what an earlier failed run of the file on the module wrote.
  void BeginRecord(const std::string& path, TZR5& main);
  // Keeps the record of what is left to write, or clears it once the file's
  // configuration is all in the module.
  void KeepRecord();
  // After kept images were written back: when they are the flash sectors
  // of a recorded update, its record now lists them as written, and the
  // update stays Unfinished while other sectors or its data-memory blocks
  // are still to be written.
  void FinishKeptRecord();
  // The setup loader's WriteFlashBlocks; false when it left a configuration
  // sector erased: the module must not return to its main application then.
  bool WriteFlashGroups();
  void WriteDataBlocks();
  void KeepErasedSectors();
  void StartRun();
  void ExplainNothingLoaded();
  // Error keeps the first failing status of the update.
  void KeepFirstFailure(int status) {
    if (Error == 0) Error = status;
  }
  // Notes the step and cause of the first failure.
  void NoteFailure(TUpdateStep step, std::string cause);
  // KeepFirstFailure and NoteFailure; false.
  bool Fail(TUpdateStep step, int status, std::string cause);
  // `id` is connected and answers an identification read (main application).
  bool Answers(const TDeviceID& id);
  // Waits until `id` is connected and answers; false after `timeoutMs`.
  bool WaitUntilAnswering(const TDeviceID& id, int timeoutMs);
  // Waits for the main application after the boot application was asked
  // to start it; `before` lists the modules connected then. Sets MainId.
  bool WaitForMainApplication(const std::vector<TDeviceID>& before);
  // A connected main application whose boot application is BootId, not
  // among `before`; for a module that was updated in its boot application.
  std::optional<TDeviceID> NewMainApplication(const std::vector<TDeviceID>& before);
  bool WaitUntilConnected(const TDeviceID& id, int timeoutMs);
  int CheckSector(TZR5& driver, std::uint32_t address);
  void Idle(int ms);
  TZR5* BootDriver();
  // The main application's driver while it answers; null otherwise.
  TZR5* MainDriver();
  bool firmwareWritten_ = false;
  // The firmware was not flashed: older than MinimumFirmwareVersion, or the
  // file's filter did not accept the module.
  bool firmwareTooOld_ = false;
  bool firmwareForOthers_ = false;
  // The configuration writing of the last update failed part-way.
  bool retryable_ = false;
  // No flash group, and no data-memory block, is left for this run to write
  // (also when the file changes none).
  bool flashDone_ = false;
  bool dataDone_ = false;
  // The update file and the module, for the record of a failed run; the
  // digest is empty while there is nothing to record.
  std::string path_;
  std::string digest_;
  std::string serial_;
  // This run finishes one that failed before (its record matched).
  bool finishing_ = false;
  // The flash sectors and the data-memory blocks that earlier run wrote.
  std::vector<int> recordedSectors_;
  std::vector<int> recordedDataBlocks_;
  // Counted before the sections are applied, not by TotalSections itself:
  // the section events fire while the setup loader holds one record's
  // section list, and counting there would take the other records' list
  // locks inside it, in the opposite order for the next record (a
  // lock-order inversion ThreadSanitizer reports).
  int sectionTotal_ = 0;
  void Fire(const Event& event) {
    if (event) event(*this);
  }
};
