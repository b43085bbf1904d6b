// veltroctl update: updates a connected module's firmware and configuration
// from an update file, showing the update's numbered, time-stamped log, or
// writes back the configuration sectors an earlier update kept in files.
// A failure ends with the step it happened in, its cause and the command
// that comes next.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "device/discovery/modulelock.h"
#include "deviceoption.h"
#include "update/apply/keptconfiguration.h"
#include "update/apply/qvufileloader.h"
#include "update/apply/qvuloaddisplay.h"
#include "update/apply/updatestatus.h"
#include "update/file/qvufile.h"

namespace {

// Prints each log line as it comes (unless the output is one JSON document
// at the end) and keeps the lines and the last status.
class ConsoleView : public TQVULoadView {
 public:
  explicit ConsoleView(bool printLines) : printLines_(printLines) {}

  void SetStatus(const TCoreText& text) override { status = text.English(); }
  void SetProgress(int) override {}
  void AppendLog(const std::string& stamp, const TCoreText& text) override {
    const std::string line = stamp + text.English();
    log.push_back(line);
    if (printLines_) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
  void ClearLog() override { log.clear(); }

  std::string status;
  std::vector<std::string> log;

 private:
  bool printLines_;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "veltroctl update: %s\n", message.c_str());
  return 1;
}

// The --device value that selects exactly this module: "4:usb:0x503".
std::string DeviceArgument(const TDeviceID& id) {
  char address[16];
  std::snprintf(address, sizeof address, id.IsUSB() ? "0x%X" : "%d", static_cast<unsigned>(id.Address));
  return std::to_string(id.Kind) + ":" + TransportName(id.Transport) + ":" + address;
}

std::string Quoted(const std::string& path) {
  return path.find_first_of(" \t'\"") == std::string::npos ? path : "'" + path + "'";
}

// The module's boot application, when one is connected.
std::optional<TDeviceID> ConnectedBootApplication(CommandSession& session) {
  for (const TDeviceID& id : session.Manager().ConnectedIds().Snapshot())
    if (id.Kind == KindDO5Bootloader) return id;
  return std::nullopt;
}

bool HasKeptImages(const std::string& folder) {
  std::vector<std::string> problems;
  return !keptconfiguration::Find(folder, problems).empty();
}

// The update command for `file` up to its --device value, with the folder
// of kept files when it is not the default one (the next run finds the
// record of what this one wrote there).
std::string UpdateCommand(const std::string& file, const std::string& backupOption) {
  return "veltroctl update " + (file.empty() ? std::string("FILE") : Quoted(file)) + backupOption + " --device ";
}

// What the user does after a failed update or restore. `file` is the update
// file (empty for a restore).
std::string NextStep(TQVUFileLoader& loader, const TDeviceID& id, const std::string& file,
                     const std::string& keptFolder, const std::string& backupOption) {
  const std::string restore = "veltroctl update --restore-config " + Quoted(keptFolder) + " --device ";
  const std::string update = UpdateCommand(file, backupOption);
  const TDeviceID boot = loader.BootId ? *loader.BootId : id;
  const TDeviceID main = loader.MainId ? *loader.MainId : id;
  switch (loader.FailedStep) {
    case TUpdateStep::ReadConfiguration:
    case TUpdateStep::EnterBoot:
      return "check the module's connection, then run " + update + DeviceArgument(id) + " again";
    case TUpdateStep::EraseFirmware:
    case TUpdateStep::WriteFirmware:
    case TUpdateStep::ExitBoot:
      if (!loader.KeptFiles.empty() || file.empty())
        return "the module stays in its boot application; write its configuration back with " + restore +
               DeviceArgument(boot);
      // Run on the boot application, the update writes the firmware and
      // then what is left of the file's configuration.
      return "the module stays in its boot application (" + DeviceArgument(boot) +
             "); finish the update with " + update + DeviceArgument(boot);
    case TUpdateStep::WriteFlashConfiguration:
      if (!loader.KeptFiles.empty() || file.empty())
        return "the module stays in its boot application; write its configuration back with " + restore +
               DeviceArgument(boot);
      return "run " + update + DeviceArgument(id) + " again";
    case TUpdateStep::WriteDataConfiguration:
      return "check the module's connection, then run " + update + DeviceArgument(main) + " again";
    case TUpdateStep::CheckConfiguration:
      if (HasKeptImages(keptFolder))
        return "write the kept configuration back with " + restore + DeviceArgument(main);
      return "the module's configuration sectors are damaged and no kept image of them is in " + keptFolder;
    case TUpdateStep::None:
      break;
  }
  return "run " + update + DeviceArgument(id) + " again";
}

// What the user does after a run that wrote its part while the update's
// configuration is not all written: the update file is run again on the
// main application, which writes only what is left.
std::string FinishStep(const TQVUFileLoader& loader, const TDeviceID& id, const std::string& backupOption) {
  const TDeviceID main = loader.MainId ? *loader.MainId : id;
  return "the update's configuration is not all written yet; finish it with " +
         UpdateCommand(loader.Pending->FilePath, backupOption) + DeviceArgument(main);
}

// Says, when no module of kind 6 showed up, that a module runs its boot
// application and how it is brought back.
std::string BootApplicationAdvice(CommandSession& session, const std::string& file, const std::string& keptFolder) {
  const std::optional<TDeviceID> boot = ConnectedBootApplication(session);
  if (!boot) return {};
  std::string advice = "; a module runs its boot application (" + DeviceArgument(*boot) +
                       "): load its firmware with veltroctl update " +
                       (file.empty() ? std::string("FILE") : Quoted(file)) + " --device " + DeviceArgument(*boot);
  if (HasKeptImages(keptFolder))
    advice += ", or write its kept configuration back with veltroctl update --restore-config " + Quoted(keptFolder) +
              " --device " + DeviceArgument(*boot);
  return advice;
}

void PrintJson(const std::string& file, const ConsoleView& view, const TQVUFileLoader& loader, bool completed,
               const std::string& next, int retries) {
  QJsonArray log;
  for (const std::string& entry : view.log) log.append(QString::fromStdString(entry));
  QJsonArray kept;
  for (const std::string& path : loader.KeptFiles) kept.append(QString::fromStdString(path));
  QJsonArray nothing;
  for (const std::string& reason : loader.NothingLoadedReasons) nothing.append(QString::fromStdString(reason));
  QJsonObject summary{{"file", QString::fromStdString(file)},
                      {"result", QString::fromStdString(view.status)},
                      {"status", loader.Error},
                      {"completed", completed},
                      {"log", log},
                      {"kept", kept},
                      {"nothing_loaded", nothing},
                      {"configuration_retries", retries}};
  if (loader.FailedStep != TUpdateStep::None) {
    summary.insert("failed_step", QString::fromStdString(UpdateStepText(loader.FailedStep).English()));
    summary.insert("cause", QString::fromStdString(loader.FailureCause));
  }
  if (!next.empty()) summary.insert("next_step", QString::fromStdString(next));
  std::printf("%s", QJsonDocument(summary).toJson(QJsonDocument::Indented).constData());
}

int RunUpdate(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"},
                         DeviceOptions::ValueOptions({"--backup-dir", "--restore-config"}));
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl update FILE [--device KIND:TRANSPORT:ADDRESS] [--backup-dir DIR] [--json]\n"
        "       veltroctl update --restore-config DIR [--device KIND:TRANSPORT:ADDRESS] [--json]\n\n"
        "Updates a module from an update file (.lvu, .qvu): applies the file's setup\n"
        "records to the module's configuration and flashes its firmware image. A module\n"
        "of kind 6 is updated through its boot application; a module already in its boot\n"
        "application (--device 4:usb:0x503) gets the firmware image, is started and then\n"
        "gets the configuration. Prints the numbered, time-stamped log; afterwards the\n"
        "configuration sectors are read back and checked. The exit status is 0 only when\n"
        "the update completed and loaded something: a file whose firmware is too old or\n"
        "meant for other modules, and whose configuration changes nothing, says \"Nothing\n"
        "Was Loaded\" and why.\n\n"
        "A failure names the step it happened in and its cause, and prints the command\n"
        "that comes next. Run on a module left in its boot application (4:usb:0x503), the\n"
        "same update file finishes the update: the firmware, then the configuration that\n"
        "is still to be written; what a failed run wrote is noted in PendingUpdate.txt\n"
        "beside the kept files and not written twice. When writing the configuration\n"
        "blocks of the data memory fails part-way, they are written once more as soon as\n"
        "the module answers again. When a configuration flash sector was erased and\n"
        "could not be written, the module stays in its boot application\n"
        "and the sector's image is kept in a file (Configuration_0x7000.bin,\n"
        "Configuration_0x8000.bin).\n\n"
        "  --backup-dir DIR                 keep such files in DIR instead of Maps/Backups\n"
        "                                   of the application folder\n"
        "  --restore-config DIR             write the newest kept image of each sector in DIR\n"
        "                                   back to the module (in its main or its boot\n"
        "                                   application), start its main application and\n"
        "                                   read the sectors back\n"
        "  --json                           the log and the result as one JSON object\n%s",
        DeviceOptions::Help);
    return 0;
  }
  std::string error = line.Error();
  const std::optional<std::string> restoreFolder = line.Value("--restore-config");
  const std::size_t files = restoreFolder ? 0 : 1;
  if (error.empty() && line.Positionals().size() != files)
    error = restoreFolder ? "--restore-config takes no update file" : "expected one update file";
  if (!error.empty()) return Fail(error);
  const std::string path = restoreFolder ? std::string() : line.Positionals().front();
  const std::string keptFolder = restoreFolder ? *restoreFolder : BackupsFolder(line);

  // A damaged file or kept image is reported before the module is touched.
  std::vector<keptconfiguration::TKeptImage> images;
  if (restoreFolder) {
    std::vector<std::string> problems;
    images = keptconfiguration::Find(*restoreFolder, problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "veltroctl update: %s\n", problem.c_str());
    if (images.empty()) return Fail("no kept configuration image in " + *restoreFolder);
  } else {
    TQVUFile file;
    if (!file.Load(path)) return Fail(path + ": " + file.ErrorText());
    if (file.SkippedSetupFiles() > 0)
      std::fprintf(stderr, "veltroctl update: %s: %d damaged setup records are skipped\n", path.c_str(),
                   file.SkippedSetupFiles());
  }

  CommandSession session;
  session.TakeModuleUnchecked();
  const std::optional<TDeviceID> id = session.Connect(line, error);
  if (!id) return Fail(error + BootApplicationAdvice(session, path, keptFolder));
  if (id->Kind != KindLFC && id->Kind != KindDO5Bootloader)
    return Fail("modules of kind " + id->KindName() + " are not updated");

  const bool json = line.Has("--json");
  ConsoleView view(!json);
  TQVULoadDisplay display(view);
  TQVUFileLoader loader(session.Manager(), *id);
  loader.MinimumFirmwareVersion = TQVUFileLoader::FormMinimumFirmwareVersion;
  loader.KeptBlocksFolder = keptFolder;
  // The boot application is another interface with a lock of its own:
  // taken as soon as the module restarts into it, so that no other program
  // takes the module over in the middle of the update.
  std::shared_ptr<TModuleLock> bootLock;
  loader.OnIdle = [&session, &bootLock, &id](TQVUFileLoader&) {
    const TDeviceID bootId(KindDO5Bootloader, TransportUSB, ProductIdOfKind(KindDO5Bootloader));
    if (bootLock || id->Kind == KindDO5Bootloader || !session.Manager().IsConnected(bootId)) return;
    std::string refusal;
    bootLock = session.Session().TakeLock(bootId, refusal);
  };
  display.Attach(loader);
  display.Reset();

  int retries = 0;
  // The module restarts into its other application during the update: the
  // session goes on scanning, and is held so that it keeps the module.
  session.Session().SetHeld(true);
  const int result = session.Run(
      "Update",
      [&](TJobContext&) {
        int status = 0;
        if (restoreFolder)
          status = loader.RestoreConfiguration(images);
        else
          status = id->Kind == KindLFC ? loader.UpdateDevice(path) : loader.UpdateBootDevice(path);
        // Blocks that a failed write moved are listed again only by the write
        // that moved them; a later update would find them gone.
        if (status == 0 && loader.Error != 0 && loader.FailedStep == TUpdateStep::WriteDataConfiguration &&
            loader.CanRetryConfiguration()) {
          display.ShowText(TCoreText("Writing Configuration Again..."));
          ++retries;
          (void)loader.RetryConfiguration();
        }
        return status;
      },
      CommandSession::Scans::Going);
  if (result != 0) return Fail("the module could not be reached or the file could not be read");
  const bool unfinished = loader.Error == 0 && loader.Unfinished();
  const bool completed = loader.Error == 0 && !loader.NothingLoaded() && !unfinished;
  const std::string backupOption =
      line.Value("--backup-dir") || restoreFolder ? " --backup-dir " + Quoted(keptFolder) : std::string();
  const std::string next = loader.Error != 0 ? NextStep(loader, *id, path, keptFolder, backupOption)
                           : unfinished    ? FinishStep(loader, *id, backupOption)
                                           : std::string();
  if (json) PrintJson(path, view, loader, completed, next, retries);
  if (loader.Error != 0) {
    std::fprintf(stderr, "veltroctl update: %s: %s failed: %s\n", view.status.c_str(),
                 UpdateStepText(loader.FailedStep).English().c_str(),
                 loader.FailureCause.empty() ? WithStatus(UpdateStatusText(loader.Error).English(), loader.Error).c_str()
                                             : loader.FailureCause.c_str());
    for (const std::string& file : loader.KeptFiles)
      std::fprintf(stderr, "veltroctl update: a configuration sector is erased; its image is kept in %s\n",
                   file.c_str());
    std::fprintf(stderr, "veltroctl update: next: %s\n", next.c_str());
  } else if (unfinished) {
    std::fprintf(stderr, "veltroctl update: %s\nveltroctl update: next: %s\n", view.status.c_str(), next.c_str());
  } else if (loader.NothingLoaded()) {
    std::fprintf(stderr, "veltroctl update: %s\n", view.status.c_str());
  }
  return completed ? 0 : 1;
}

const CommandRegistration registration("update",
                                       "update a module's firmware and configuration from an update file",
                                       RunUpdate);

}  // namespace
