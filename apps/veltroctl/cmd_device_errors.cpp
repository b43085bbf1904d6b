// veltroctl device errors: a module's error log.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "device/drivers/driverstatus.h"
#include "device/errors/do5errorcodemanager.h"
#include "deviceoption.h"

namespace {

// Prints the message with the command's prefix to stderr and returns exit status 1, so that
// callers can return its result directly.
int Fail(const std::string& message) {
  std::fprintf(stderr, "veltroctl device errors: %s\n", message.c_str());
  return 1;
}

void PrintJson(TZR5ErrorCodeList& codes) {
  QJsonArray array;
  for (int i = 0; i < codes.Count(); ++i) {
    const TZR5ErrorCode* code = codes.Get(i);
    // One object per entry, in the list's order. An empty list prints "[]".
    array.append(QJsonObject{{"code", code->Code()},
                             {"timestamp", static_cast<qint64>(code->Timestamp())},
                             {"severity", QString::fromStdString(code->SeverityText().English())},
                             {"description", QString::fromStdString(code->Description().English())}});
  }
  std::printf("%s", QJsonDocument(array).toJson(QJsonDocument::Indented).constData());
}

void PrintText(TZR5ErrorCodeList& codes) {
  // An empty log prints "None" and not a bare header.
  if (codes.Count() == 0) {
    std::printf("None\n");
    return;
  }
  // The header widths match the row format below, so the columns line up.
  std::printf("%6s  %14s  %-8s %s\n", "code", "timestamp (ms)", "severity", "description");
  for (int i = 0; i < codes.Count(); ++i) {
    const TZR5ErrorCode* code = codes.Get(i);
    std::printf("%6d  %14u  %-8s %s\n", code->Code(), code->Timestamp(), code->SeverityText().English().c_str(),
                code->Description().English().c_str());
  }
}

int RunDeviceErrors(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, DeviceOptions::ValueOptions({}));
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl device errors [--device KIND:TRANSPORT:ADDRESS] [--json]\n\n"
        "Shows a module's error log, newest entry first: code, time stamp in module\n"
        "milliseconds, severity and description.\n\n"
        "  --json                           an array of objects with code, timestamp,\n"
        "                                   severity and description\n%s",
        DeviceOptions::Help);
    return 0;
  }
  std::string error = line.Error();
  // Stray positionals are reported only when the parser found no error itself, so its message
  // comes first.
  if (error.empty() && !line.Positionals().empty()) error = "unexpected argument '" + line.Positionals().front() + "'";
  if (!error.empty()) return Fail(error);
  CommandSession session;
  session.TakeModuleUnchecked();
  const std::optional<TDeviceID> id = session.Connect(line, error);
  if (!id) return Fail(error);
  TZR5ErrorCodeManager manager(&session.Manager(), &*id);
  // Refresh runs as a job of the session. A non-zero status becomes a message that names the
  // module through the selector and adds the driver's status text.
  if (const int status = session.Run("Read Error Log", [&manager](TJobContext&) { return manager.Refresh(); });
      status != 0)
    return Fail("reading the error log of the " + session.Selector().Describe() +
                " failed: " + WithStatus(DriverStatusText(status).English(), status));
  if (line.Has("--json")) {
    PrintJson(manager.Codes);
  } else {
    PrintText(manager.Codes);
  }
  return 0;
}

// Registers the command under the name "device errors" while static objects are initialised,
// before main runs.
const CommandRegistration registration("device errors", "show a module's error log", RunDeviceErrors);

}  // namespace
