// veltroctl devices: lists the connected modules, on USB and behind
// gateways on their CAN bus.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "commandsession.h"
#include "deviceoption.h"

namespace {

// The default scan time in milliseconds. It is given to the session and shown in the help text.
constexpr int DefaultScanMs = 300;

// USB addresses are four hex digits and CAN ones are node numbers: 26 on USB prints "0x001A", and
// 5 on CAN prints "node 5".
std::string AddressText(const TDeviceID& id) {
  char text[32];
  if (id.IsUSB()) {
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id.Address));
  } else {
    std::snprintf(text, sizeof text, "node %d", static_cast<int>(id.Address));
  }
  return text;
}

// A module reached directly gets a JSON null parent. A gateway's parent object holds only its kind
// and address.
QJsonObject ToJson(const TDeviceID& id) {
  QJsonObject object;
  object["kind"] = id.Kind;
  object["kind_name"] = QString::fromStdString(KindDisplayName(id.Kind));
  object["transport"] = QString::fromStdString(TransportName(id.Transport));
  object["address"] = id.Address;
  if (id.Parent) {
    QJsonObject parent;
    parent["kind"] = id.Parent->Kind;
    parent["address"] = id.Parent->Address;
    object["parent"] = parent;
  } else {
    object["parent"] = QJsonValue::Null;
  }
  return object;
}

void PrintText(const std::vector<TDeviceID>& ids) {
  for (const TDeviceID& id : ids) {
    std::printf("%-14s kind %-2d %s %s", KindDisplayName(id.Kind).c_str(), id.Kind, TransportName(id.Transport).c_str(),
                AddressText(id).c_str());
    if (id.Parent) {
      // The gateway is always printed with "usb" before its address.
      std::printf("  via %s (kind %d) usb %s", KindDisplayName(id.Parent->Kind).c_str(), id.Parent->Kind,
                  AddressText(*id.Parent).c_str());
    }
    std::printf("\n");
  }
}

int RunDevices(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, {"--wait-ms", "--bus"});
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl devices [--json] [--wait-ms N] [--bus DIR]\n\n"
        "Scans for modules and lists every connected one: kind, transport (usb or can),\n"
        "address, and for CAN modules the gateway they are reached through.\n\n"
        "  --json       one JSON array of {kind, kind_name, transport, address, parent}\n"
        "  --wait-ms N  keep scanning for N ms (default %d) so CAN modules are found\n"
        "  --bus DIR    use the virtual HID bus in DIR (as VELTRO_HID_BUS)\n",
        DefaultScanMs);
    return 0;
  }
  std::string error = line.Error();
  // This command takes no positional argument; the first one given is named in the error.
  if (!error.empty() || !line.Positionals().empty()) {
    if (error.empty()) error = "unexpected argument '" + line.Positionals().front() + "'";
    std::fprintf(stderr, "veltroctl devices: %s\n", error.c_str());
    return 1;
  }
  CommandSession session(DefaultScanMs);
  // `Configure` applies the options from `line` and fills `error` when it cannot.
  if (!session.Configure(line, error)) {
    std::fprintf(stderr, "veltroctl devices: %s\n", error.c_str());
    return 1;
  }
  session.ScanAll();
  // The connected list is copied once the scan has finished, so the output reflects that moment.
  const std::vector<TDeviceID> ids = session.Manager().ConnectedIds().Snapshot();
  if (line.Has("--json")) {
    QJsonArray array;
    for (const TDeviceID& id : ids) array.append(ToJson(id));
    std::printf("%s", QJsonDocument(array).toJson(QJsonDocument::Indented).constData());
  } else if (ids.empty()) {
    std::fprintf(stderr, "No modules connected.\n");
  } else {
    PrintText(ids);
  }
  return 0;
}

const CommandRegistration registration("devices", "list the connected modules (USB and CAN)", RunDevices);

}  // namespace
