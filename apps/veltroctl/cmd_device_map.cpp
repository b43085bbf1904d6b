// veltroctl device get | send | restore: receiving a module's map into map
// files, sending a one-position map file into a position of the module's
// map, as the map editor does, and putting a backup (or chosen map files)
// back as the module's whole map.
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "device/drivers/do5.h"
#include "device/drivers/driverstatus.h"
#include "deviceoption.h"
#include "historyrecord.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapimport.h"
#include "map/model/maptransferstatus.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/mapgetworkflow.h"
#include "map/transfer/maprestore.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmapmanager.h"
#include "map/transfer/zrmaptransferdevice.h"

namespace {

// The desktop application's product name, which starts every backup folder.
constexpr const char* kProductName = "Veltro";

// Writes "veltroctl COMMAND: MESSAGE" to stderr and returns 1, so every caller can end with
// `return Fail(...)` as its exit status.
int Fail(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "veltroctl %s: %s\n", command.c_str(), message.c_str());
  return 1;
}

// Progress of the transfers on stderr, a line per stage ("Receiving map:
// 40%"): redrawn in place on a terminal, otherwise written at every further
// tenth.
class ProgressPrinter {
 public:
  // Whether stderr is a terminal decides the drawing mode for the printer's whole life: redrawing
  // in place with a carriage return, or whole lines at each new tenth.
  ProgressPrinter() : terminal_(isatty(STDERR_FILENO) != 0) {}
  // Ends an open progress line, so whatever the command prints after the transfer starts on a
  // fresh line.
  ~ProgressPrinter() { EndLine(); }
  ProgressPrinter(const ProgressPrinter&) = delete;
  ProgressPrinter& operator=(const ProgressPrinter&) = delete;

  // The returned callback keeps a pointer to this printer, so it may only be called while the
  // printer lives. Each caller creates the printer in a block that just surrounds its
  // `session.Run` call. The percent is truncated to an int, so 39.9 shows as 39.
  TMapProgressEvent Event() {
    return [this](TMapTransferStage stage, double percent) { Show(stage, static_cast<int>(percent)); };
  }
  // Ends the stage's line, before anything else is written to the terminal.
  void EndLine() {
    // Only a terminal has an unfinished line to end, because non-terminal lines already end in a
    // newline. Resetting `shown_` makes the next stage draw from the start.
    if (terminal_ && shown_ >= 0) std::fputc('\n', stderr);
    shown_ = -1;
  }

 private:
  // An unlisted stage value gets an empty name.
  static const char* StageName(TMapTransferStage stage) {
    switch (stage) {
      case MapStageReceiving:
        return "Receiving map";
      case MapStageSending:
        return "Sending map";
      case MapStageVerifying:
        return "Verifying map";
    }
    return "";
  }

  // A new stage first ends the previous stage's line. On a terminal, every change of the whole
  // percent is redrawn, and `%3d` pads the number so that " 5" overwrites "40". Elsewhere a line
  // is written only when the tens digit changes. Because -1 / 10 is 0 in C++, the first line of a
  // stage comes at 10%: 0–9 print nothing, 10 prints, 15 does not, 23 prints. `shown_` only
  // changes when something was printed.
  void Show(TMapTransferStage stage, int percent) {
    if (stage != stage_) {
      EndLine();
      stage_ = stage;
    }
    if (terminal_ && percent != shown_) {
      std::fprintf(stderr, "\r%s: %3d%%", StageName(stage), percent);
    } else if (!terminal_ && percent / 10 != shown_ / 10) {
      std::fprintf(stderr, "%s: %d%%\n", StageName(stage), percent);
    } else {
      return;
    }
    std::fflush(stderr);
    shown_ = percent;
  }

  bool terminal_;
  // Starts as the receiving stage, so a first receiving event does not call `EndLine`.
  TMapTransferStage stage_ = MapStageReceiving;
  // -1 means nothing of the current stage has been shown yet.
  int shown_ = -1;
};

// Lists the position numbers in map order, e.g. "1, 3, 5". A map without positions gives an empty
// string.
std::string PositionList(const TZRDeviceMap& deviceMap) {
  std::string text;
  for (int i = 0; i < deviceMap.Positions.Count(); ++i) {
    text += (i ? ", " : "") + std::to_string(deviceMap.Positions.Items(i)->Number);
  }
  return text;
}

// Returns nullopt both when `--position` is absent and when it is invalid. Callers tell the two
// apart by whether `error` was set. Valid values run from 0 to below
// `TMapEditorRules::PositionLimit`.
std::optional<std::int32_t> PositionOption(const CommandLine& line, std::string& error) {
  const std::optional<std::string> text = line.Value("--position");
  if (!text) return std::nullopt;
  const std::optional<long long> value = CommandLine::ParseInteger(*text);
  if (!value || *value < 0 || *value >= TMapEditorRules::PositionLimit) {
    error = "--position must be a map position from 0 to 63, not '" + *text + "'";
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

// Shared by the receive-failure and backup messages, so both name the same remedy.
constexpr const char* kRestoreHint = "restore its newest backup with 'veltroctl device restore'";

// A failed receive of the module's map as the commands say it: the cause,
// what it names, and what to do about a map that must not be used.
std::string ReceiveFailure(int status, const std::string& detail) {
  // Only a damaged map and a missing map get a remedy. Any other status gets the generic text with
  // its status code, plus the detail in parentheses when there is one.
  switch (status) {
    case MapTransferDamaged:
      return MapDeviceStatusText(status).English() + " (" + detail + "); " + kRestoreHint +
             " or a chosen map file with 'veltroctl device restore FILE'";
    case MapTransferNoMap:
      return MapDeviceStatusText(status).English() + "; send it a whole map with 'veltroctl device restore [FILE]'";
    default:
      return "receiving the module's map failed: " + WithStatus(MapDeviceStatusText(status).English(), status) +
             (detail.empty() ? "" : " (" + detail + ")");
  }
}

// --verbose: how many requests were repeated for want of an answer.
void ReportRetries(const CommandLine& line, std::uint64_t retries) {
  if (line.Has("--verbose"))
    std::fprintf(stderr, "veltroctl: %llu requests repeated for want of an answer\n",
                 static_cast<unsigned long long>(retries));
}

// Receives the module's whole map, with progress, and its serial number.
std::unique_ptr<TZRMap> ReceiveModuleMap(CommandSession& session, const CommandLine& line, std::uint64_t& retries,
                                         std::string& serial, std::string& error) {
  // Allocated before the job runs; `Receive` fills it inside the job.
  auto map = std::make_unique<TZRMap>();
  TMapGetWorkflow get;
  int status = 0;
  {
    // The printer lives only inside this block. Its destructor ends the progress line before the
    // retry count or an error is printed.
    ProgressPrinter progress;
    get.OnProgress = progress.Event();
    status = session.Run("Get Map", [&](TJobContext& job) {
      // The serial number is read from the driver inside the job, so it stays empty when the job
      // never runs.
      serial = ModuleSerial(*job.Driver());
      return get.Receive(job.Devices(), job.Module(), *map);
    });
  }
  // Retries are handed back and reported even when the receive failed.
  retries = get.Retries;
  ReportRetries(line, retries);
  // `status` is whatever `session.Run` returned for the job. Any nonzero value becomes a worded
  // message and a null map.
  if (status != 0) {
    error = ReceiveFailure(status, get.Detail);
    return nullptr;
  }
  return map;
}

// The module to talk to, which must have a map-capable driver.
std::optional<TDeviceID> FindMapModule(CommandSession& session, const CommandLine& line, std::string& error) {
  // `Connect` fills `error` itself when no module is found. A module that was found is then
  // refused unless its driver has the MapMemory capability.
  const std::optional<TDeviceID> id = session.Connect(line, error);
  if (!id) return std::nullopt;
  if (WithCapability(session.Manager().DriverOf(*id), TCapability::MapMemory) != nullptr) return id;
  error = "the " + session.Selector().Describe() + " keeps no map";
  return std::nullopt;
}

// ---- device get ----------------------------------------------------------

constexpr const char* kGetUsage =
    "usage: veltroctl device get OUT.lvm [--position P] [options]\n"
    "       veltroctl device get --all DIR [options]\n\n"
    "Receives the module's map. A map file holds one map position, saved as position 1, as\n"
    "the map editor saves it: OUT gets position P (which may be left out when the module's map\n"
    "has a single position); --all writes every position into DIR as position-N.lvm.\n\n"
    "  --position P                     the map position to save\n"
    "  --all DIR                        one file per position, in DIR (created when missing)\n"
    "  --verbose                        also say how many requests were repeated\n"
    "  --json                           one JSON object naming the files written\n";

// A nonzero result from `SavePosition` counts as a write failure and yields exit status 1. On
// success the file is announced on stderr and added to `files` as {position, file} for `--json`.
int SaveSinglePosition(const TZRMap& map, std::int32_t position, const std::string& path, QJsonArray& files) {
  if (TMapGetWorkflow::SavePosition(map, position, path) != 0)
    return Fail("device get", path + ": cannot write the map file");
  std::fprintf(stderr, "veltroctl: wrote position %d to %s\n", position, path.c_str());
  QJsonObject file;
  file["position"] = position;
  file["file"] = QString::fromStdString(path);
  files.append(file);
  return 0;
}

int RunDeviceGet(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help", "--verbose"},
                         DeviceOptions::ValueOptions({"--position", "--all", "--history-db"}));
  // Printing the help exits with 0, or with 1 when `printf` fails.
  if (line.Has("--help")) return std::printf("%s%s%s", kGetUsage, HistoryOptionHelp, DeviceOptions::Help) < 0;
  // Starts from the parser's own error. The checks below mostly run only while `error` is still
  // empty.
  std::string error = line.Error();
  const std::optional<std::int32_t> position = PositionOption(line, error);
  const std::optional<std::string> allFolder = line.Value("--all");
  // `--all` already chooses every position and its file names, so an OUT file or `--position`
  // conflicts with it.
  if (error.empty() && allFolder && (position || !line.Positionals().empty())) {
    error = "--all writes every position; give no OUT file or --position with it";
  }
  // Without `--all`, exactly one OUT path is needed.
  if (error.empty() && !allFolder && line.Positionals().size() != 1)
    error = "give one OUT file (or --all DIR)";
  if (!error.empty()) return Fail("device get", error);

  CommandSession session;
  const std::optional<TDeviceID> id = FindMapModule(session, line, error);
  if (!id) return Fail("device get", error);
  std::uint64_t retries = 0;
  std::string serial;
  const std::unique_ptr<TZRMap> map = ReceiveModuleMap(session, line, retries, serial, error);
  if (!map) return Fail("device get", error);
  // The received map goes into the history before the position checks, so it is recorded even when
  // nothing is written.
  RecordInHistory(*map, serial, historyevent::Received, std::nullopt, &line);
  const TZRDeviceMap& deviceMap = *map->GetDeviceMap(id->Kind);
  if (deviceMap.Positions.Count() == 0) return Fail("device get", "the module's map has no map positions");

  QJsonArray files;
  if (allFolder) {
    std::error_code failure;
    // The `error_code` overload does not throw, and `failure` is not checked. A folder that cannot
    // be created only shows up when the first file fails to write.
    std::filesystem::create_directories(*allFolder, failure);
    for (int i = 0; i < deviceMap.Positions.Count(); ++i) {
      const std::int32_t number = deviceMap.Positions.Items(i)->Number;
      // Files are named by position number, not by order: position 3 becomes DIR/position-3.lvm.
      const std::string path =
          (std::filesystem::path(*allFolder) / ("position-" + std::to_string(number) + ".lvm")).string();
      // Stops at the first file that cannot be written. Files already written stay, and no JSON is
      // printed.
      if (SaveSinglePosition(*map, number, path, files) != 0) return 1;
    }
  } else {
    // The first position is the default, but it is only used as-is when the map has exactly one
    // position.
    std::int32_t chosen = deviceMap.Positions.Items(0)->Number;
    if (position) {
      if (deviceMap.Positions.Find(*position) == nullptr) {
        return Fail("device get", "the module's map has no position " + std::to_string(*position) +
                                      " (it has " + PositionList(deviceMap) + ")");
      }
      chosen = *position;
    } else if (deviceMap.Positions.Count() > 1) {
      return Fail("device get", "the module's map has positions " + PositionList(deviceMap) +
                                    "; choose one with --position P or save all with --all DIR");
    }
    if (SaveSinglePosition(*map, chosen, line.Positionals().front(), files) != 0) return 1;
  }
  // JSON goes to stdout and only after every write succeeded; the progress and notes all go to
  // stderr.
  if (line.Has("--json")) {
    QJsonObject result;
    result["files"] = files;
    result["retries"] = static_cast<qint64>(retries);
    std::printf("%s", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
  }
  return 0;
}

// ---- device send ---------------------------------------------------------

constexpr const char* kSendUsage =
    "usage: veltroctl device send IN.lvm --position P [--yes] [--backup] [--no-verify] [options]\n\n"
    "Merges the single map position of the map file IN (.lvm, .qvm or .vqm) into the module's\n"
    "map at position P and sends the module's map back, as the map editor does. The module's\n"
    "map must stay within its memory. What was written is read back and compared, and the\n"
    "module's map must then hold the file's position and every other position as before;\n"
    "a difference fails the send. A backup that cannot be written stops the send.\n\n"
    "  --position P                     the module's map position to fill (0 to 63)\n"
    "  --yes                            overwrite an occupied position without asking\n"
    "  --backup                         first back up the module's map, one file per position,\n"
    "                                   into Maps/Backups of the application folder\n"
    "  --backup-dir DIR                 back up into DIR instead (implies --backup)\n"
    "  --no-verify                      skip reading the module's memory back after the send\n"
    "  --verbose                        also say how many requests were repeated\n"
    "  --json                           one JSON object describing what was sent\n";

// The map file as the map editor opens it: older and foreign maps reduced
// to the tuner's fuel tables.
std::unique_ptr<TZRMap> OpenMapFile(const std::string& path, std::string& error) {
  // The `error_code` overload turns an unreadable path into "no such file" instead of an
  // exception.
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) {
    error = path + ": no such file";
    return nullptr;
  }
  // The builder is only used by `ImportPostProcess`, for maps not in the own format.
  TZRMapBuilder builder;
  // The file kind decides the loader. Foreign files go through `TZRMapImport`, and the other known
  // kinds through `TZRMapManager`. A nonzero load result drops the map, so the file is reported as
  // damaged.
  const TMapFileKind kind = TMapEditorRules::FileKind(path);
  std::unique_ptr<TZRMap> map;
  if (kind == MapFileForeign) {
    map = TZRMapImport().Import(path);
  } else if (kind != MapFileNone) {
    map = std::make_unique<TZRMap>();
    if (TZRMapManager().LoadFile(*map, path) != 0) map.reset();
  }
  // Errors are decided after loading: an unknown kind first, then a map that failed to load.
  // Own-format maps are returned exactly as loaded, and every other kind is post-processed.
  if (kind == MapFileNone) {
    error = path + ": not a map file (.lvm, .qvm or .vqm)";
  } else if (!map) {
    error = path + ": damaged or unreadable map file";
  } else if (kind != MapFileOwn) {
    TMapEditorRules::ImportPostProcess(*map, kind, builder);
  }
  return map;
}

// Asks on the terminal whether to overwrite; false without a terminal.
bool ConfirmOverwrite(std::int32_t position) {
  // Without a terminal on stdin, the answer is no, so a script must pass `--yes` to overwrite.
  if (isatty(STDIN_FILENO) == 0) return false;
  std::fprintf(
      stderr,
      "The map currently contains tables in position %d.\nDo you wish to continue and overwrite it? [y/N] ",
      position);
  std::string answer;
  std::getline(std::cin, answer);
  // Only "y", "Y" and "yes" count as consent. An empty line or end of input declines.
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Formats with one decimal and a spaced percent sign: 42.37 becomes "42.4 %".
std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", value);
  return text;
}

// Used both in the success line and in the too-large and does-not-fit messages.
std::string MemoryUsage(const TZRDeviceMap& tuner) {
  return "tables " + Percent(tuner.TableMemoryPercent()) + ", headers and axes " +
         Percent(tuner.HeaderMemoryPercent()) + " of the module's memory";
}

// Where the newest backup of the module lies and how to put it back, for
// a send that changed the module's map and then failed.
std::string BackupNote(const CommandLine& line, const std::string& serial) {
  // The newest backup is found by the backups folder, product name and serial number. An empty
  // list means none exists.
  const std::vector<std::string> files = TMapRestore::NewestBackup(BackupsFolder(line), kProductName, serial);
  if (files.empty()) {
    return "no backup of this module's map exists; send it a whole map with 'veltroctl device restore FILE'";
  }
  // With 3 files, the first is named, followed by "(and 2 more files of that backup)".
  const std::string more =
      files.size() > 1 ? " (and " + std::to_string(files.size() - 1) + " more files of that backup)" : "";
  return "a backup of its map exists: " + files.front() + more + "; " + kRestoreHint;
}

// Why a send or restore stopped, as the command says it; `backupNote` for
// a module whose map the command changed.
std::string SendFailure(const TMapSendResult& result, std::int32_t target, const std::string& usage,
                        bool changed = false, const std::string& backupNote = "") {
  // The note about the changed map is only added when the module's map was changed, and only to
  // failures that come after writing began.
  const std::string changedNote = changed ? "; " + backupNote : "";
  // `MapSendDone` gives an empty string. All the stops before the transfer say that nothing was
  // sent.
  switch (result.Stop) {
    case MapSendDone:
      return "";
    case MapSendDemotionCancelled:
      return "its fuel tables are split by gear; demote it in the map editor first";
    case MapSendNoPosition:
      return "no map position of the module was chosen; nothing was sent";
    case MapSendOverwriteDeclined:
      return "position " + std::to_string(target) +
             " of the module's map is occupied; nothing was sent (--yes overwrites it)";
    case MapSendNoBackup:
      return result.Detail + "; no backup made, nothing was sent";
    case MapSendCancelled:
      return "cancelled; nothing was sent";
    case MapSendTooLarge:
      return "The map is too large for the device memory (" + usage + "); nothing was sent";
    case MapSendDoesNotFit:
      return "the map's header block does not fit the module (" + usage +
             "), or a header lacks its axes or table; nothing was sent";
    case MapSendReceiveFailed:
      return "nothing was sent: " + ReceiveFailure(result.Status, result.Detail);
    // A failed send says whether the module now holds a half-written map. That follows the
    // workflow's `ModuleChanged`, which the caller passes as `changed`.
    case MapSendFailed:
      return "sending the map failed: " + WithStatus(MapDeviceStatusText(result.Status).English(), result.Status) +
             (result.Detail.empty() ? "" : " (at " + result.Detail + ")") +
             (changed ? "; the map on the module is half-written" + changedNote : "; nothing was written");
    case MapSendVerifyFailed:
      // A mismatch names what differed when read back. Any other verify status is a failure to
      // read the map back at all.
      if (result.Status == MapTransferMismatch) {
        return "the module does not hold the map sent (" + result.Detail + " differs when read back)" +
               changedNote;
      }
      return "reading the sent map back failed: " +
             WithStatus(MapDeviceStatusText(result.Status).English(), result.Status) +
             (result.Detail.empty() ? "" : " (" + result.Detail + ")") + changedNote;
  }
  // Reached only for a stop value the switch does not list.
  return "";
}

// The options of a command that writes the module's map: its backup, the
// read-back and the progress on the terminal.
void SetUpWorkflow(TMapSendWorkflow& workflow, const CommandLine& line, ProgressPrinter& progress) {
  // Read-back stays on unless `--no-verify` is given. The value is reported as "verified" in the
  // JSON.
  workflow.Verify = !line.Has("--no-verify");
  workflow.OnProgress = progress.Event();
  // These callbacks refer to `progress`, so they are only good while it lives. Both callers set
  // them up and run the job inside the printer's block.
  workflow.OnBackedUp = [&progress](const std::string& folder) {
    // The progress line is ended first, so the backup notice does not land on it.
    progress.EndLine();
    std::fprintf(stderr, "veltroctl: backed up the module's map into %s\n", folder.c_str());
  };
}

// A backup of the module's map when --backup asks for one (or, where
// `dirAsks`, --backup-dir).
std::unique_ptr<TMapBackup> BackupFor(const CommandLine& line, const std::string& serial, bool dirAsks) {
  // `send` passes true, so `--backup-dir` alone asks for a backup. `restore` passes false, so
  // there `--backup-dir` alone does not ask for one.
  if (!line.Has("--backup") && !(dirAsks && line.Value("--backup-dir"))) return nullptr;
  // Uses the same `BackupsFolder(line)` that `BackupNote` and `restore` search for backups.
  auto backup = std::make_unique<TMapBackup>(BackupsFolder(line), kProductName);
  backup->SerialNumber = serial;
  return backup;
}

// Arguments and the map file are checked and prepared before connecting, so a bad file fails
// without touching the module.
int RunDeviceSend(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help", "--yes", "--backup", "--no-verify", "--verbose"},
                         DeviceOptions::ValueOptions({"--position", "--backup-dir", "--history-db"}));
  if (line.Has("--help")) return std::printf("%s%s%s", kSendUsage, HistoryOptionHelp, DeviceOptions::Help) < 0;
  std::string error = line.Error();
  // `--position` is required here, and the checks below run only while no error is set.
  const std::optional<std::int32_t> target = PositionOption(line, error);
  if (error.empty() && line.Positionals().size() != 1) error = "give one IN map file";
  if (error.empty() && !target) error = "give the module's map position with --position P";
  if (!error.empty()) return Fail("device send", error);

  const std::string& in = line.Positionals().front();
  const std::unique_ptr<TZRMap> fileMap = OpenMapFile(in, error);
  if (!fileMap) return Fail("device send", error);
  // The loaded map is marked as coming from a file before it is checked and prepared.
  fileMap->Source = ZRSourceFile;
  // A negative result means the file does not hold exactly one tuner position. The message counts
  // how many it holds.
  if (TMapEditorRules::SinglePositionOfFileMap(*fileMap) < 0) {
    return Fail("device send", in + ": holds " + std::to_string(fileMap->TunerMap()->Positions.Count()) +
                                   " map positions of the tuner module; a map file to send holds one");
  }
  // No demotion chooser: the command line cannot show the old tables.
  TMapSendWorkflow workflow;
  // Stops found while preparing have no module target or memory figures yet, so they use an empty
  // usage text.
  if (const TMapSendResult prepared = workflow.Prepare(*fileMap); !prepared.Sent())
    return Fail("device send", in + ": " + SendFailure(prepared, *target, ""));

  CommandSession session;
  const std::optional<TDeviceID> id = FindMapModule(session, line, error);
  if (!id) return Fail("device send", error);
  // Only a module of `KindLFC` takes a map; any other kind is refused before anything is sent.
  if (id->Kind != KindLFC) return Fail("device send", "maps are sent to the tuner module (kind 6) only");

  // The serial number from the session's facts names the backup, finds the newest backup after a
  // failure, and keys the history entry.
  const std::string serial = session.Session().Facts().SerialNumber;
  const std::unique_ptr<TMapBackup> backup = BackupFor(line, serial, true);
  // The workflow only borrows the backup. `backup` owns it until the function ends, which is after
  // the job.
  workflow.Backup = backup.get();
  // Stays a failure when the job does not run.
  TMapSendResult result{MapSendFailed, DriverNoReply, {}};
  {
    ProgressPrinter progress;
    SetUpWorkflow(workflow, line, progress);
    // The position question is always answered with `--position`, so no chooser is shown.
    workflow.Questions.ChoosePosition = [&](const TZRDeviceMap&) { return target; };
    // Ends the progress line so the prompt stands on its own line. `--yes` answers without asking.
    workflow.Questions.ConfirmOverwrite = [&](std::int32_t position) {
      progress.EndLine();
      return line.Has("--yes") || ConfirmOverwrite(position);
    };
    session.Run("Send Map", [&](TJobContext& job) {
      result = workflow.Send(job.Devices(), job.Module());
      // The result's status is what `session.Run` sees as the job's outcome; the full result is
      // kept for the messages.
      return result.Status;
    });
  }
  ReportRetries(line, workflow.Retries());
  // The module's map may be null when it was never received. The usage text is then empty.
  const TZRDeviceMap* tuner = workflow.ModuleMap ? workflow.ModuleMap->TunerMap() : nullptr;
  const std::string usage = tuner != nullptr ? MemoryUsage(*tuner) : "";
  if (!result.Sent()) {
    // `BackupNote` searches the backups folder, so it is only built when the module's map was
    // changed.
    return Fail("device send", SendFailure(result, *target, usage, workflow.ModuleChanged(),
                                           workflow.ModuleChanged() ? BackupNote(line, serial) : ""));
  }
  // The history records the merged map that was sent to the module, not the file's one-position
  // map.
  RecordInHistory(*workflow.ModuleMap, serial, historyevent::Sent, std::nullopt, &line);

  std::fprintf(stderr, "veltroctl: sent %s into position %d of the module's map (%s)\n", in.c_str(), *target,
               usage.c_str());
  if (line.Has("--json")) {
    QJsonObject json;
    json["file"] = QString::fromStdString(in);
    json["position"] = *target;
    // These counts come from the module's merged map, not from the file.
    json["positions"] = tuner->Positions.Count();
    json["tables"] = tuner->TableCount();
    json["table_memory_percent"] = tuner->TableMemoryPercent();
    json["header_memory_percent"] = tuner->HeaderMemoryPercent();
    json["verified"] = workflow.Verify;
    json["retries"] = static_cast<qint64>(workflow.Retries());
    std::printf("%s", QJsonDocument(json).toJson(QJsonDocument::Indented).constData());
  }
  return 0;
}

// ---- device restore ------------------------------------------------------

constexpr const char* kRestoreUsage =
    "usage: veltroctl device restore [FILE...] [--positions LIST] [--backup] [--no-verify] [options]\n\n"
    "Sends a whole map in place of the module's map, whatever the module holds (a map left\n"
    "damaged by an interrupted send, or none): without FILE the newest backup of the module,\n"
    "found by its serial number in Maps/Backups of the application folder (or --backup-dir);\n"
    "else the map files given. Nothing is merged. Each file holds one map position; backup\n"
    "files do not keep their position numbers, so the files become positions 1, 2, ... in\n"
    "order unless --positions says otherwise. What was written is read back and compared.\n\n"
    "  --positions LIST                 the module's positions of the files, e.g. 1,3\n"
    "  --backup                         first back up the module's map when it reads as good\n"
    "  --backup-dir DIR                 where backups are looked for and written\n"
    "  --no-verify                      skip reading the module's memory back after the send\n"
    "  --verbose                        also say how many requests were repeated\n"
    "  --json                           one JSON object describing what was restored\n";

// An absent `--positions` gives an empty list, which the restore takes as numbering the files 1,
// 2, .... Only an invalid field gives nullopt.
std::optional<std::vector<std::int32_t>> PositionsOption(const CommandLine& line, std::string& error) {
  std::vector<std::int32_t> positions;
  const std::optional<std::string> text = line.Value("--positions");
  if (!text) return positions;
  std::size_t start = 0;
  while (start <= text->size()) {
    // `find` returns npos for the last field, and `min` turns that into the end of the text.
    // Tracing "1,3": field "1" ends at 1; the next field starts at 2 and runs to 3; then start
    // becomes 4, past the length, and the loop ends.
    const std::size_t comma = std::min(text->find(',', start), text->size());
    const std::optional<long long> value = CommandLine::ParseInteger(text->substr(start, comma - start));
    if (!value || *value < 0 || *value >= TMapEditorRules::PositionLimit) {
      error = "--positions takes map positions from 0 to 63 separated by commas, not '" + *text + "'";
      return std::nullopt;
    }
    positions.push_back(static_cast<std::int32_t>(*value));
    start = comma + 1;
  }
  return positions;
}

int RunDeviceRestore(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help", "--backup", "--no-verify", "--verbose"},
                         DeviceOptions::ValueOptions({"--positions", "--backup-dir", "--history-db"}));
  if (line.Has("--help")) return std::printf("%s%s%s", kRestoreUsage, HistoryOptionHelp, DeviceOptions::Help) < 0;
  std::string error = line.Error();
  // Whenever `error` stays empty, `positions` holds a value, which is why it is dereferenced later
  // without a check.
  const std::optional<std::vector<std::int32_t>> positions = PositionsOption(line, error);
  if (!error.empty()) return Fail("device restore", error);

  CommandSession session;
  const std::optional<TDeviceID> id = FindMapModule(session, line, error);
  if (!id) return Fail("device restore", error);
  if (id->Kind != KindLFC) return Fail("device restore", "maps are sent to the tuner module (kind 6) only");
  const std::string serial = session.Session().Facts().SerialNumber;
  // Files named on the command line take the place of the backup search.
  std::vector<std::string> files = line.Positionals();
  if (files.empty()) {
    files = TMapRestore::NewestBackup(BackupsFolder(line), kProductName, serial);
    if (files.empty()) {
      return Fail("device restore", "no backup of the module with serial number '" + serial + "' in " +
                                        BackupsFolder(line) + "; name the map files to send");
    }
  }
  // The files and their positions are loaded into one whole map. Nothing from the module's current
  // map is merged in.
  const std::unique_ptr<TZRMap> map = TMapRestore::LoadMap(files, *positions, error);
  if (!map) return Fail("device restore", error);

  TMapSendWorkflow workflow;
  // Here `--backup-dir` only says where to look and write, so only `--backup` asks for a backup.
  const std::unique_ptr<TMapBackup> backup = BackupFor(line, serial, false);
  workflow.Backup = backup.get();
  // Stays a failure when the job does not run.
  TMapSendResult result{MapSendFailed, DriverNoReply, {}};
  {
    ProgressPrinter progress;
    SetUpWorkflow(workflow, line, progress);
    session.Run("Restore Map", [&](TJobContext& job) {
      // A restore sends the whole map, so it asks no position or overwrite questions.
      result = workflow.Restore(*map, job.Devices(), job.Module());
      return result.Status;
    });
  }
  ReportRetries(line, workflow.Retries());
  // The usage figures describe the map being restored, not what the module held before.
  const TZRDeviceMap& tuner = *map->TunerMap();
  const std::string usage = MemoryUsage(tuner);
  if (!result.Sent()) {
    return Fail("device restore",
                SendFailure(result, 0, usage, workflow.ModuleChanged(), "the restore can be run again"));
  }
  RecordInHistory(*map, serial, historyevent::Sent, std::nullopt, &line);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Mirrors the numbering the map was loaded with: files a and b without `--positions` become 1
    // and 2; with `--positions 1,3` they become 1 and 3.
    const std::int32_t position = positions->empty() ? static_cast<std::int32_t>(i) + 1 : (*positions)[i];
    std::fprintf(stderr, "veltroctl: position %d from %s\n", position, files[i].c_str());
  }
  std::fprintf(stderr, "veltroctl: restored the module's map, %d positions (%s)\n", tuner.Positions.Count(),
               usage.c_str());
  // The JSON lists the files in the order given, with counts taken from the restored map.
  if (line.Has("--json")) {
    QJsonObject json;
    QJsonArray restoredFiles;
    for (const std::string& file : files) restoredFiles.append(QString::fromStdString(file));
    json["files"] = restoredFiles;
    json["positions"] = tuner.Positions.Count();
    json["tables"] = tuner.TableCount();
    json["verified"] = workflow.Verify;
    json["retries"] = static_cast<qint64>(workflow.Retries());
    std::printf("%s", QJsonDocument(json).toJson(QJsonDocument::Indented).constData());
  }
  return 0;
}

// Objects built at program start, each pairing a command name and its one-line summary with its
// handler.
const CommandRegistration kGet("device get", "receive the module's map into map files", RunDeviceGet);
const CommandRegistration kSend("device send", "send a one-position map file into the module's map",
                                RunDeviceSend);
const CommandRegistration kRestore("device restore",
                                   "send the newest backup (or map files) as the module's whole map",
                                   RunDeviceRestore);

}  // namespace
