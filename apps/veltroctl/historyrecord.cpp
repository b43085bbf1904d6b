/*
 * Opens the history store for a command and records map revisions in it, reporting outcomes on
 * stderr instead of failing the command. StoreOf resolves the location, gives a shared store the
 * default local store as its waiting room, and opens it. OpenHistory accepts only an opened store,
 * while RecordInHistory also accepts a shared store that can hold revisions back. RecordRevision
 * picks the parent revision and reports the result.
 */
#include "historyrecord.h"

#include <cstdio>

#include "device/drivers/identityrecords.h"
#include "history/historystore.h"

const char* const HistoryOptionHelp =
    "  --history-db URL                 the history store: postgresql://USER@HOST/DB (a shop's shared\n"
    "                                   history; ?host=DIR for a Unix socket) or an SQLite file; default\n"
    "                                   $VELTRO_HISTORY_DB, else Maps/history.sqlite of the application\n"
    "                                   folder, where revisions also wait while a shared one is away\n";

namespace {

void PrintFindings(const THistoryStore& store) {
  if (!store.Findings().isEmpty()) std::fprintf(stderr, "veltroctl: history: %s\n", qPrintable(store.Findings()));
}

// The store, opened; a shared one that cannot be reached is returned too
// when `waiting` allows it, as its revisions can wait.
std::unique_ptr<THistoryStore> StoreOf(const CommandLine& line, bool waiting, std::string& error) {
  auto store = std::make_unique<THistoryStore>();
  const QString location =
      THistoryStore::ConfiguredLocation(QString::fromStdString(line.Value("--history-db").value_or("")));
  // Only a shared location gets a waiting room; a local store is used alone.
  if (THistoryStore::IsSharedLocation(location)) store->SetWaitingRoom(THistoryStore::DefaultLocation());
  // A server found away is not asked again within the command.
  store->SetRetryInterval(60000);
  const bool opened = store->Open(location);
  PrintFindings(*store);
  // When recording, a failed open still returns the store if it can wait, so the revision is held
  // locally.
  if (opened || (waiting && store->CanWait())) return store;
  error = store->ErrorText().toStdString();
  return nullptr;
}

}  // namespace

std::unique_ptr<THistoryStore> OpenHistory(const CommandLine& line, std::string& error) {
  return StoreOf(line, false, error);
}

std::string ModuleSerial(TZR5& driver) {
  std::string serial;
  if (identity::ReadSerialNumber(driver, serial) != 0) return {};
  return serial;
}

std::optional<qint64> RecordRevision(THistoryStore& store, const TZRMap& map, const QString& serial,
                                     const QString& event, std::optional<qint64> parent) {
  // Without a given parent, the module's newest revision is used, and it is looked up only when
  // the store is open.
  if (!parent && store.IsOpen()) parent = store.Latest(serial);
  // Findings are compared before and after Record, so only what Record newly found is printed.
  const QString found = store.Findings();
  const std::optional<qint64> id = store.Record(map, serial, event, parent);
  if (store.Findings() != found) PrintFindings(store);
  if (!id)
    std::fprintf(stderr, "veltroctl: history: %s; the map was not kept in the history\n", qPrintable(store.ErrorText()));
  else if (store.Waited())
    std::fprintf(stderr, "veltroctl: history: %s\n", qPrintable(store.ErrorText()));
  else
    std::fprintf(stderr, "veltroctl: kept as history revision %lld\n", static_cast<long long>(*id));
  return id;
}

std::optional<qint64> RecordInHistory(const TZRMap& map, const std::string& serial, const QString& event,
                                      std::optional<qint64> parent, const CommandLine* line) {
  std::string error;
  // Without a command line an empty one is parsed, so the location falls back to its configured
  // default.
  const std::unique_ptr<THistoryStore> store = StoreOf(line ? *line : CommandLine({}, {}, {}), true, error);
  if (!store) {
    std::fprintf(stderr, "veltroctl: history: %s; the map was not kept in the history\n", error.c_str());
    return std::nullopt;
  }
  // fromLatin1 maps each byte of the serial to one character.
  return RecordRevision(*store, map, QString::fromLatin1(serial.c_str()), event, parent);
}
