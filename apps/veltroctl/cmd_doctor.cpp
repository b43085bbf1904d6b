// veltroctl doctor: why no module connects. Lists the modules' HID
// interfaces, whether each can be opened and what to do when not; exits 0
// when a module can be used, 1 when none can.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "device/discovery/connectiondoctor.h"
#include "device/link/hidbackend.h"

namespace {

// Turns a finding's status into the word used in the JSON "status" field; Note, and any value
// outside the three named cases, falls through to "note".
QString StatusName(TFindingStatus status) {
  switch (status) {
    case TFindingStatus::Good:
      return QStringLiteral("ok");
    case TFindingStatus::Problem:
      return QStringLiteral("problem");
    case TFindingStatus::Note:
      break;
  }
  return QStringLiteral("note");
}

// Builds the --json output. Each finding becomes one object, in the report's order, with all four
// fields always present. The usable flag and the verdict line follow, and the whole is indented
// for reading.
QByteArray ReportJson(const TConnectionReport& report) {
  QJsonArray findings;
  for (const TConnectionFinding& finding : report.Findings) {
    QJsonObject object;
    object["status"] = StatusName(finding.Status);
    object["what"] = QString::fromStdString(finding.What);
    object["detail"] = QString::fromStdString(finding.Detail);
    object["fix"] = QString::fromStdString(finding.Fix);
    findings.append(object);
  }
  QJsonObject root;
  root["findings"] = findings;
  root["usable"] = report.Usable;
  root["verdict"] = QString::fromStdString(report.Verdict);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

int RunDoctor(const std::vector<std::string>& args) {
  // "--json" and "--help" are flags and "--bus" takes a value, so "--bus DIR" does not count as a
  // positional word.
  const CommandLine line(args, {"--json", "--help"}, {"--bus"});
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl doctor [--json] [--bus DIR]\n\n"
        "Looks for the modules' HID interfaces (vendor id 0xF055) and says for each whether\n"
        "it can be opened and why not: no access (the udev rule, with the commands that\n"
        "install and apply it), another program using the module, its boot application.\n"
        "The last line is the verdict. Exit status 0 when a module can be used, 1 when none can.\n\n"
        "  --json     one JSON object {findings: [{status, what, detail, fix}], usable, verdict}\n"
        "  --bus DIR  examine the virtual HID bus in DIR (as VELTRO_HID_BUS)\n");
    return 0;
  }
  std::string error = line.Error();
  // A parse error or any positional word ends the command with status 1. When the parser reported
  // nothing, the first stray word is named, e.g. "veltroctl doctor now" gives "unexpected argument
  // 'now'".
  if (!error.empty() || !line.Positionals().empty()) {
    if (error.empty()) error = "unexpected argument '" + line.Positionals().front() + "'";
    std::fprintf(stderr, "veltroctl doctor: %s\n", error.c_str());
    return 1;
  }
  // The bus folder is set before Examine runs, so the examination looks at the HID bus in that
  // folder.
  if (const std::optional<std::string> bus = line.Value("--bus")) SetHIDBusFolder(*bus);

  const TConnectionReport report = TConnectionDoctor().Examine();
  if (line.Has("--json"))
    std::printf("%s", ReportJson(report).constData());
  else
    std::printf("%s", FormatReport(report).c_str());
  // The exit status follows only the report's Usable flag, not how many findings are problems.
  return report.Usable ? 0 : 1;
}

const CommandRegistration registration("doctor", "say why a module does not connect, with the fix",
                                       RunDoctor);

}  // namespace
