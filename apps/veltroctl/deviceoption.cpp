/*
 * Parses and applies the options that choose a module and how long to look for it.
 * ParseDeviceSelector turns a --device value into a TModuleSelector. Read checks each option and
 * writes the selector or the wait only when that option's value is valid. --bus is handed straight
 * to the HID backend.
 */
#include "deviceoption.h"

#include <vector>

#include "device/link/hidbackend.h"
#include "shell/core/appfolder.h"

namespace {

constexpr long long kLongestWaitMs = 600000;

// Always yields at least one part: "" gives {""} and "6::3" gives {"6", "", "3"}. When colon is
// npos, the length npos - start takes the rest of the text.
std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

}  // namespace

const char* const DeviceOptions::Help =
    "  --device KIND:TRANSPORT:ADDRESS  the module to use, e.g. 6:usb:0x506 or 8:can:3\n"
    "                                   (default: the first connected module of kind 6)\n"
    "  --wait-ms N                      scan for up to N ms for the module\n"
    "  --bus DIR                        use the virtual HID bus in DIR (as VELTRO_HID_BUS)\n";

std::optional<TModuleSelector> ParseDeviceSelector(const std::string& text, std::string& error) {
  const std::vector<std::string> parts = SplitColons(text);
  TModuleSelector selector;
  // parts[0] always exists; an empty kind, as in ":usb", fails ParseInteger.
  const std::optional<long long> kind = CommandLine::ParseInteger(parts[0]);
  // Checked before anything is set, so a value with four parts such as "6:usb:1:2" fails here.
  if (parts.size() > 3 || !kind || *kind < 1 || *kind > 255) {
    error = "--device '" + text + "': expected KIND:TRANSPORT:ADDRESS with a kind number 1-255";
    return std::nullopt;
  }
  selector.Kind = static_cast<std::uint8_t>(*kind);
  // An empty or missing part keeps the selector's default transport or address.
  if (parts.size() > 1 && !parts[1].empty()) {
    if (parts[1] != "usb" && parts[1] != "can") {
      error = "--device '" + text + "': transport must be usb or can";
      return std::nullopt;
    }
    selector.Transport = parts[1] == "usb" ? TransportUSB : TransportCAN;
  }
  if (parts.size() > 2 && !parts[2].empty()) {
    const std::optional<long long> address = CommandLine::ParseInteger(parts[2]);
    // Hex goes through ParseInteger, so "0x506" is the address 1286.
    if (!address || *address < 0 || *address > 0xFFFF) {
      error = "--device '" + text + "': address must be a number 0-65535";
      return std::nullopt;
    }
    selector.Address = static_cast<std::int32_t>(*address);
  }
  return selector;
}

std::set<std::string> DeviceOptions::ValueOptions(std::set<std::string> extra) {
  extra.insert({"--device", "--wait-ms", "--bus"});
  return extra;
}

bool DeviceOptions::Read(const CommandLine& line, TModuleSelector& selector, int& waitMs, std::string& error) {
  if (const auto device = line.Value("--device")) {
    const std::optional<TModuleSelector> chosen = ParseDeviceSelector(*device, error);
    if (!chosen) return false;
    // Keeps the Identify setting, which TakeModuleUnchecked may have cleared, because the parsed
    // selector brings its own default.
    const bool identify = selector.Identify;
    selector = *chosen;
    selector.Identify = identify;
  }
  if (const auto wait = line.Value("--wait-ms")) {
    const std::optional<long long> ms = CommandLine::ParseInteger(*wait);
    // Bounding the value to 0-600000 makes the cast to int below exact.
    if (!ms || *ms < 0 || *ms > kLongestWaitMs) {
      error = "--wait-ms '" + *wait + "': expected a number of milliseconds 0-600000";
      return false;
    }
    waitMs = static_cast<int>(*ms);
  }
  if (const auto bus = line.Value("--bus")) SetHIDBusFolder(*bus);
  return true;
}

std::string BackupsFolder(const CommandLine& line) {
  // An explicit --backup-dir is returned as given, with no check that the folder exists.
  if (const std::optional<std::string> folder = line.Value("--backup-dir")) return *folder;
  return MapBackupsFolder().toStdString();
}
