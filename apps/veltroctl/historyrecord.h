// The map history from veltroctl: the store a command uses (--history-db
// URL, else VELTRO_HISTORY_DB, else Maps/history.sqlite of the application
// folder), and the revisions that receiving and sending maps record. A
// shared store keeps the local one as its waiting room: while its server
// cannot be reached, revisions wait there and are handed over later. A
// history that cannot be used never fails a get or a send: the command says
// so in one line and goes on.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "commandline.h"
#include "history/historystore.h"

class TZR5;
class TZRMap;

// Help line of --history-db, for a command's --help.
extern const char* const HistoryOptionHelp;

// The store the command uses; null with `error` when it cannot be opened.
// What opening found (damage, reading only, revisions handed over) is
// printed on stderr.
std::unique_ptr<THistoryStore> OpenHistory(const CommandLine& line, std::string& error);

// Records `map` (received from or sent to the module with the serial
// number `serial`) in the command's store, its parent the module's newest
// revision (or `parent` when given). Prints "veltroctl: history: ..." on
// stderr when the store cannot keep it or the revision waits for a shared
// store; the revision's id otherwise.
std::optional<qint64> RecordInHistory(const TZRMap& map, const std::string& serial, const QString& event,
                                      std::optional<qint64> parent = std::nullopt,
                                      const CommandLine* line = nullptr);

// Records `map` in an open store (its parent the module's newest revision
// unless given) and says on stderr where it was kept or why not.
std::optional<qint64> RecordRevision(THistoryStore& store, const TZRMap& map, const QString& serial,
                                     const QString& event, std::optional<qint64> parent);

// The module's serial number, or "" when it cannot be read. An exchange:
// for a job's body.
std::string ModuleSerial(TZR5& driver);
