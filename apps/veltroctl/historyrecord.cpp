#include "historyrecord.h"

#include <cstdio>

#include "device/drivers/identityrecords.h"
#include "history/historystore.h"

const char* const HistoryOptionHelp =
    "  --history-db URL                 the history store: postgresql://USER@HOST/DB (a shop's shared\n"
    "                                   history; ?host=DIR for a Unix socket) or an SQLite file; default\n"
    "                                   Maps/history.sqlite of the application folder\n";

std::unique_ptr<THistoryStore> OpenHistory(const CommandLine& line, std::string& error) {
  auto store = std::make_unique<THistoryStore>();
  const std::optional<std::string> location = line.Value("--history-db");
  if (store->Open(location ? QString::fromStdString(*location) : THistoryStore::DefaultLocation())) return store;
  error = store->ErrorText().toStdString();
  return nullptr;
}

std::string ModuleSerial(TZR5& driver) {
  std::string serial;
  if (identity::ReadSerialNumber(driver, serial) != 0) return {};
  return serial;
}

std::optional<qint64> RecordInHistory(const TZRMap& map, const std::string& serial, const QString& event,
                                      std::optional<qint64> parent, const CommandLine* line) {
  std::string error;
  const std::unique_ptr<THistoryStore> store = line ? OpenHistory(*line, error) : OpenHistory(CommandLine({}, {}, {}), error);
  std::optional<qint64> id;
  if (store) {
    const QString module = QString::fromLatin1(serial.c_str());
    if (!parent) parent = store->Latest(module);
    id = store->Record(map, module, event, parent);
    if (!id) error = store->ErrorText().toStdString();
  }
  if (id)
    std::fprintf(stderr, "veltroctl: kept as history revision %lld\n", static_cast<long long>(*id));
  else
    std::fprintf(stderr, "veltroctl: history: %s; the map was not kept in the history\n", error.c_str());
  return id;
}
