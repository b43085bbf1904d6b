// veltroctl history: the revisions of maps that were received from modules,
// sent to them, opened, saved or changed by applied suggestions; what each
// changed; any one written to a map file or sent back to its module.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "device/drivers/driverstatus.h"
#include "deviceoption.h"
#include "history/historystore.h"
#include "historyrecord.h"
#include "map/edit/zrmapdiff.h"
#include "map/model/maptransferstatus.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/mapgetworkflow.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "mapdiffoutput.h"

namespace {

// These are the exit statuses of history diff alone: equal maps, differing maps, or a revision
// that could not be read. The other subcommands return 0 or 1.
constexpr int kEqual = 0;
constexpr int kDiffer = 1;
constexpr int kError = 2;
// The product name that starts every backup folder, as the window and
// device send name it.
constexpr const char* kProductName = "Veltro";

// Prints "veltroctl <command>: <message>" on stderr and returns `status`, so callers can end with
// return Fail(...). The status defaults to 1; history diff passes kError.
int Fail(const std::string& command, const std::string& message, int status = 1) {
  std::fprintf(stderr, "veltroctl %s: %s\n", command.c_str(), message.c_str());
  return status;
}

// Writes the document's exact byte count with fwrite, so the text reaches stdout unchanged by any
// format string.
void PrintJson(const QJsonObject& json) {
  const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
  std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
}

// Parses a revision id; none with `error` for anything else.
std::optional<qint64> RevisionId(const std::string& text, std::string& error) {
  const std::optional<long long> id = CommandLine::ParseInteger(text);
  // Zero and negative numbers are refused as well as non-numbers. Only ids of 1 and more pass,
  // e.g. "0" gives "'0' is not a revision number".
  if (id && *id > 0) return *id;
  error = "'" + text + "' is not a revision number";
  return std::nullopt;
}

// The command line checked for `count` revision numbers (and `files` more
// words); the store opened. Null with a message printed otherwise.
struct HistoryCommand {
  // Owns the opened store. It is null only inside Begin, which never returns a command without
  // one.
  std::unique_ptr<THistoryStore> store;
  // The parsed revision numbers, in command-line order: history diff uses [0] as A and [1] as B.
  std::vector<qint64> revisions;
};

// Checks that there are exactly count + files positional words. Only the first `count` are parsed
// as revision numbers; the remaining `files` words are left for the caller. For example, export
// passes 1 and 1, so "REV FILE.lvm" is accepted and only REV is parsed. `errorStatus` lets history
// diff fail with 2 instead of 1.
std::optional<HistoryCommand> Begin(const std::string& name, const CommandLine& line, std::size_t count,
                                    std::size_t files, const char* usage, int errorStatus) {
  std::string error = line.Error();
  // The parser's own error is kept when present, so the count check never hides it.
  if (error.empty() && line.Positionals().size() != count + files) error = "wrong number of arguments";
  HistoryCommand command;
  // The loop stops at the first bad number, because RevisionId sets `error` and the condition then
  // fails.
  for (std::size_t i = 0; error.empty() && i < count; ++i) {
    if (const std::optional<qint64> id = RevisionId(line.Positionals()[i], error)) command.revisions.push_back(*id);
  }
  // The usage text follows only command-line errors. A store that cannot be opened gets just its
  // message.
  if (!error.empty()) {
    Fail(name, error, errorStatus);
    std::fprintf(stderr, "%s", usage);
    return std::nullopt;
  }
  // The store is opened only once the arguments are valid. OpenHistory fills `error` when it
  // returns null.
  command.store = OpenHistory(line, error);
  if (!command.store) {
    Fail(name, error, errorStatus);
    return std::nullopt;
  }
  return command;
}

// Text output shows the revision time in local time, while the JSON form keeps the stored time in
// ISO format with milliseconds.
QString LocalTime(const THistoryRevision& revision) {
  return revision.Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonObject RevisionJson(const THistoryRevision& revision) {
  QJsonObject json{{"id", revision.Id},
                   {"hash", revision.Hash},
                   {"time", revision.Time.toString(Qt::ISODateWithMs)},
                   {"serial", revision.Serial},
                   {"event", revision.Event},
                   {"summary", revision.Summary},
                   {"size", revision.Size}};
  // A revision without a parent gets "parent": null, so the key is present in every object.
  json["parent"] = revision.Parent ? QJsonValue(*revision.Parent) : QJsonValue();
  return json;
}

// ---- history list ----

constexpr const char* kListUsage =
    "usage: veltroctl history list [--serial S] [--limit N] [--json] [--history-db URL]\n\n"
    "Lists the kept revisions of maps, newest first: number, local time, module serial\n"
    "number, what happened, the revision it came from and what it changed against it.\n\n"
    "  --serial S                       only the revisions of the module with serial number S\n"
    "  --limit N                        only the newest N\n"
    "  --json                           {\"revisions\": [{\"id\", \"hash\", \"time\", \"serial\", \"event\",\n"
    "                                   \"parent\", \"summary\", \"size\"}]}\n";

int RunList(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, {"--serial", "--limit", "--history-db"});
  // Help returns 0 when printing succeeds and 1 only when printf reports a failure.
  if (line.Has("--help")) return std::printf("%s%s", kListUsage, HistoryOptionHelp) < 0;
  int limit = 0;
  if (const std::optional<std::string> text = line.Value("--limit")) {
    const std::optional<long long> value = CommandLine::ParseInteger(*text);
    // The range 1 to 1,000,000 is checked before narrowing to int. When --limit is absent, 0 is
    // passed on to the store.
    if (!value || *value < 1 || *value > 1'000'000) return Fail("history list", "--limit must be a positive number");
    limit = static_cast<int>(*value);
  }
  // List takes no positional words, so count and files are both 0.
  std::optional<HistoryCommand> command = Begin("history list", line, 0, 0, kListUsage, 1);
  if (!command) return 1;
  std::optional<QString> serial;
  if (const std::optional<std::string> text = line.Value("--serial")) serial = QString::fromStdString(*text);
  std::vector<THistoryRevision> revisions;
  // On failure the store's ErrorText is the message and the exit status is 1.
  if (!command->store->Revisions(serial, limit, revisions))
    return Fail("history list", command->store->ErrorText().toStdString());
  if (line.Has("--json")) {
    QJsonArray list;
    for (const THistoryRevision& revision : revisions) list.append(RevisionJson(revision));
    PrintJson(QJsonObject{{"revisions", list}});
    return 0;
  }
  for (const THistoryRevision& revision : revisions) {
    // A revision with parent 12 shows "from 12"; one without a parent shows "-".
    const QString parent = revision.Parent ? QStringLiteral("from %1").arg(*revision.Parent) : QStringLiteral("-");
    // The fixed column widths keep the rows aligned; an empty serial prints as "-".
    std::printf("%6lld  %s  %-16s  %-30s  %-9s  %s\n", static_cast<long long>(revision.Id),
                qPrintable(LocalTime(revision)), qPrintable(revision.Serial.isEmpty() ? "-" : revision.Serial),
                qPrintable(revision.Event), qPrintable(parent), qPrintable(revision.Summary));
  }
  // The note for an empty history goes to stderr, so stdout stays empty and the exit status
  // remains 0.
  if (revisions.empty()) std::fprintf(stderr, "veltroctl: the history holds no revisions%s\n", serial ? " of that module" : "");
  return 0;
}

// ---- history show ----

constexpr const char* kShowUsage =
    "usage: veltroctl history show REV [--json] [--history-db URL]\n\n"
    "Shows one revision: when and what happened, the module, the revision it came from,\n"
    "what it changed against it, and the map's positions and tables.\n";

// Flattens every device map's positions into one list. Each entry carries the module id, the
// position number, the notes, and the names of its tables as TZRMapDiff names them.
QJsonArray PositionsJson(const TZRMap& map) {
  QJsonArray positions;
  for (const TZRDeviceMap* deviceMap : map.DeviceMaps.Hold()) {
    for (const TZRPosition* position : deviceMap->Positions.Hold()) {
      QJsonArray tables;
      for (const TZRTableData* table : position->Tables.Hold())
        tables.append(QString::fromStdString(TZRMapDiff::TableName(*table)));
      positions.append(QJsonObject{{"module", deviceMap->ModuleId},
                                   {"position", position->Number},
                                   {"notes", QString::fromStdString(position->Notes)},
                                   {"tables", tables}});
    }
  }
  return positions;
}

int RunShow(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, {"--history-db"});
  if (line.Has("--help")) return std::printf("%s%s", kShowUsage, HistoryOptionHelp) < 0;
  std::optional<HistoryCommand> command = Begin("history show", line, 1, 0, kShowUsage, 1);
  if (!command) return 1;
  THistoryStore& store = *command->store;
  const qint64 id = command->revisions.front();
  // The revision's record is read before its map. A missing revision whose store reports no error
  // text is named as "no revision N".
  const std::optional<THistoryRevision> revision = store.Revision(id);
  if (!revision) {
    return Fail("history show", store.ErrorText().isEmpty() ? "no revision " + std::to_string(id)
                                                            : store.ErrorText().toStdString());
  }
  const std::unique_ptr<TZRMap> map = store.LoadMap(id);
  if (!map) return Fail("history show", store.ErrorText().toStdString());
  QJsonObject json = RevisionJson(*revision);
  // The positions are built into the JSON object even for text output, and the text loop below
  // reads them back from it, so both forms list the same positions.
  json["positions"] = PositionsJson(*map);
  if (line.Has("--json")) {
    PrintJson(json);
    return 0;
  }
  std::printf("Revision %lld: %s\n", static_cast<long long>(revision->Id), qPrintable(revision->Event));
  std::printf("  time:     %s\n", qPrintable(LocalTime(*revision)));
  std::printf("  module:   %s\n", qPrintable(revision->Serial.isEmpty() ? "-" : revision->Serial));
  std::printf("  from:     %s\n", revision->Parent ? std::to_string(*revision->Parent).c_str() : "-");
  std::printf("  changed:  %s\n", qPrintable(revision->Summary.isEmpty() ? "-" : revision->Summary));
  std::printf("  content:  %s (%lld bytes)\n", qPrintable(revision->Hash), static_cast<long long>(revision->Size));
  for (const QJsonValue& value : json["positions"].toArray()) {
    const QJsonObject position = value.toObject();
    std::printf("  module %d, position %d:", position["module"].toInt(), position["position"].toInt());
    for (const QJsonValue& table : position["tables"].toArray()) std::printf(" [%s]", qPrintable(table.toString()));
    std::printf("\n");
  }
  return 0;
}

// ---- history diff ----

constexpr const char* kHistoryDiffUsage =
    "usage: veltroctl history diff REV1 REV2 [--json] [--history-db URL]\n\n"
    "Compares the maps of two revisions as 'map diff' compares two map files (REV1 is A,\n"
    "REV2 is B; the same --json document).\n"
    "Exit status: 0 the maps are equal, 1 they differ, 2 a revision could not be read.\n";

int RunHistoryDiff(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, {"--history-db"});
  // Help returns kEqual, or kError when printing fails, keeping diff's own exit status scheme.
  if (line.Has("--help")) return std::printf("%s%s", kHistoryDiffUsage, HistoryOptionHelp) < 0 ? kError : kEqual;
  std::optional<HistoryCommand> command = Begin("history diff", line, 2, 0, kHistoryDiffUsage, kError);
  if (!command) return kError;
  // Each map is loaded and checked in turn, so the error reported is the first load that failed.
  const std::unique_ptr<TZRMap> a = command->store->LoadMap(command->revisions[0]);
  if (!a) return Fail("history diff", command->store->ErrorText().toStdString(), kError);
  const std::unique_ptr<TZRMap> b = command->store->LoadMap(command->revisions[1]);
  if (!b) return Fail("history diff", command->store->ErrorText().toStdString(), kError);
  const TZRMapDiff diff = TZRMapDiff::Compare(*a, *b);
  if (line.Has("--json"))
    PrintJson(DiffJson(diff));
  else
    PrintText(diff);
  // The exit status comes from the comparison alone; a printing failure does not change it.
  return diff.Equal() ? kEqual : kDiffer;
}

// ---- history export ----

constexpr const char* kExportUsage =
    "usage: veltroctl history export REV FILE.lvm [--position P] [--history-db URL]\n\n"
    "Writes position P of the revision's map (which may be left out when it has a single\n"
    "position) into a map file, as its position 1, as every map file holds one.\n";

int RunExport(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--help"}, {"--position", "--history-db"});
  if (line.Has("--help")) return std::printf("%s%s", kExportUsage, HistoryOptionHelp) < 0;
  std::optional<HistoryCommand> command = Begin("history export", line, 1, 1, kExportUsage, 1);
  if (!command) return 1;
  const std::unique_ptr<TZRMap> map = command->store->LoadMap(command->revisions.front());
  if (!map) return Fail("history export", command->store->ErrorText().toStdString());
  // Positions are taken from the map's tuner map only.
  const TZRDeviceMap& tuner = *map->TunerMap();
  // The default position is the number of the first position, or 1 when the tuner map has none.
  std::int32_t position = tuner.Positions.Count() > 0 ? tuner.Positions.Items(0)->Number : 1;
  if (const std::optional<std::string> text = line.Value("--position")) {
    const std::optional<long long> value = CommandLine::ParseInteger(*text);
    // A --position must be a number, present in the tuner map, and within 0 to 63. For example,
    // "--position 3" on a map holding positions 1 and 2 fails with the same message as "--position
    // x".
    if (!value || tuner.Positions.Find(static_cast<std::int32_t>(*value)) == nullptr || *value < 0 || *value > 63)
      return Fail("history export", "the revision's map has no position '" + *text + "'");
    position = static_cast<std::int32_t>(*value);
  } else if (tuner.Positions.Count() > 1) {
    return Fail("history export", "the revision's map has " + std::to_string(tuner.Positions.Count()) +
                                      " positions; choose one with --position P");
  }
  // The second positional word is the output path; Begin has already ensured there are exactly
  // two.
  const std::string& path = line.Positionals()[1];
  std::string failure;
  // A nonzero result from SavePosition means the file was not written, with the reason in
  // `failure`.
  if (TMapGetWorkflow::SavePosition(*map, position, path, &failure) != 0)
    return Fail("history export", "cannot write the map file: " + failure);
  std::fprintf(stderr, "veltroctl: wrote position %d of revision %lld to %s\n", position,
               static_cast<long long>(command->revisions.front()), path.c_str());
  return 0;
}

// ---- history restore ----

constexpr const char* kRestoreUsage =
    "usage: veltroctl history restore REV [--force] [--no-verify] [--backup-dir DIR] [options]\n\n"
    "Sends the revision's whole map back to the module, as the map editor sends a map: the\n"
    "module's map is backed up first (a backup that fails stops the restore), the map must\n"
    "fit the module's memory, and what was written is read back and compared. A revision of\n"
    "another module (another serial number) is refused unless --force is given. The map\n"
    "sent is kept as a new revision.\n\n"
    "  --force                          send a revision of another module\n"
    "  --backup-dir DIR                 back up into DIR instead of Maps/Backups\n"
    "  --no-verify                      skip reading the module's memory back after the send\n";

// Turns the workflow's stop reason into the error message. MapSendDone gives an empty string.
// MapSendNoPosition, MapSendOverwriteDeclined, MapSendCancelled and any unnamed value all give
// "nothing was sent".
std::string RestoreFailure(const TMapSendResult& result) {
  switch (result.Stop) {
    case MapSendDone:
      return "";
    case MapSendNoBackup:
      return result.Detail + "; no backup made, nothing was sent";
    case MapSendDemotionCancelled:
      return "its fuel tables are split by gear; demote it in the map editor first";
    case MapSendTooLarge:
    case MapSendDoesNotFit:
      return "the map does not fit the module's memory; nothing was sent";
    case MapSendReceiveFailed:
      return "receiving the module's map failed: " + WithStatus(MapDeviceStatusText(result.Status).English(), result.Status);
    case MapSendFailed:
      return "sending the map failed: " + WithStatus(MapDeviceStatusText(result.Status).English(), result.Status);
    case MapSendVerifyFailed:
      // For a failed verify, the workflow's detail text is preferred over the device status text.
      return "the module does not hold the map sent (" +
             (result.Detail.empty() ? WithStatus(MapDeviceStatusText(result.Status).English(), result.Status) : result.Detail) +
             "); send it again";
    case MapSendNoPosition:
    case MapSendOverwriteDeclined:
    case MapSendCancelled:
      break;
  }
  return "nothing was sent";
}

int RunRestore(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--help", "--force", "--no-verify"},
                         DeviceOptions::ValueOptions({"--history-db", "--backup-dir"}));
  if (line.Has("--help")) return std::printf("%s%s%s", kRestoreUsage, HistoryOptionHelp, DeviceOptions::Help) < 0;
  std::optional<HistoryCommand> command = Begin("history restore", line, 1, 0, kRestoreUsage, 1);
  if (!command) return 1;
  THistoryStore& store = *command->store;
  const qint64 id = command->revisions.front();
  const std::optional<THistoryRevision> revision = store.Revision(id);
  // The map is loaded only when the revision record exists. Both a missing record and a failed
  // load reach the same message below.
  std::unique_ptr<TZRMap> map = revision ? store.LoadMap(id) : nullptr;
  if (!map) {
    return Fail("history restore", store.ErrorText().isEmpty() ? "no revision " + std::to_string(id)
                                                               : store.ErrorText().toStdString());
  }
  // Not a file's single position: the map is sent whole.
  map->Source = ZRSourceDevice;

  std::string error;
  CommandSession session;
  // The module is connected only after the revision has been read, so a bad revision number fails
  // without touching any module.
  const std::optional<TDeviceID> module = session.Connect(line, error);
  if (!module) return Fail("history restore", error);
  // Refused for a module without a driver or of any kind other than KindLFC.
  if (session.Manager().DriverOf(*module) == nullptr || module->Kind != KindLFC)
    return Fail("history restore", "maps are sent to the tuner module (kind 6) only");
  // The connected module's serial number is compared with the one stored in the revision. An empty
  // stored serial differs from any non-empty one, so it also needs --force.
  const QString serial = QString::fromLatin1(session.Session().Facts().SerialNumber.c_str());
  if (serial != revision->Serial && !line.Has("--force")) {
    return Fail("history restore", "revision " + std::to_string(id) + " is of module '" +
                                       revision->Serial.toStdString() + "', this one is '" + serial.toStdString() +
                                       "'; nothing was sent (--force sends it anyway)");
  }

  // The backup goes into the folder chosen by BackupsFolder(line), named with the product name and
  // tagged with the module's serial number.
  TMapBackup backup(BackupsFolder(line), kProductName);
  backup.SerialNumber = serial.toStdString();
  TMapSendWorkflow workflow;
  workflow.Backup = &backup;
  // Read-back verification is on unless --no-verify is given.
  workflow.Verify = !line.Has("--no-verify");
  workflow.OnBackedUp = [](const std::string& folder) {
    std::fprintf(stderr, "veltroctl: backed up the module's map into %s\n", folder.c_str());
  };
  // Stays a failure when the job does not run.
  TMapSendResult result{MapSendFailed, DriverNoReply, {}};
  // The job stores the workflow's whole result for use after Run and hands only its status back to
  // the session.
  session.Run("Restore Map", [&](TJobContext& job) {
    result = workflow.Run(*map, job.Devices(), job.Module());
    return result.Status;
  });
  // Sent() alone decides success; every other outcome exits 1 with RestoreFailure's message.
  if (!result.Sent()) return Fail("history restore", RestoreFailure(result));
  std::fprintf(stderr, "veltroctl: sent revision %lld to the module\n", static_cast<long long>(id));
  // The workflow's ModuleMap is kept as a new revision with event Sent, and the restored revision
  // becomes its parent.
  RecordRevision(store, *workflow.ModuleMap, serial, historyevent::Sent, id);
  return 0;
}

// Each static registration adds a two-word subcommand name with its one-line description and
// handler.
const CommandRegistration kList("history list", "list the kept revisions of maps", RunList);
const CommandRegistration kShow("history show", "show one revision of a map", RunShow);
const CommandRegistration kDiff("history diff", "show the differences between two revisions", RunHistoryDiff);
const CommandRegistration kExport("history export", "write a revision's map position into a map file", RunExport);
const CommandRegistration kRestore("history restore", "send a revision's map back to its module", RunRestore);

}  // namespace
