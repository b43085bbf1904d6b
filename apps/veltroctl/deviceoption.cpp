#include "deviceoption.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "device/drivers/do5.h"
#include "device/link/hidbackend.h"
#include "shell/core/appfolder.h"

namespace {

constexpr int PauseBetweenScansMs = 50;
constexpr int PumpSliceMs = 50;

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

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

const char* const DeviceSession::OptionsHelp =
    "  --device KIND:TRANSPORT:ADDRESS  the module to use, e.g. 6:usb:0x506 or 8:can:3\n"
    "                                   (default: the first connected module of kind 6)\n"
    "  --wait-ms N                      scan for up to N ms for the module\n"
    "  --bus DIR                        use the virtual HID bus in DIR (as VELTRO_HID_BUS)\n";

std::string TransportName(std::uint8_t transport) { return transport == TransportCAN ? "can" : "usb"; }

bool DeviceSelector::Accepts(const TDeviceID& id) const {
  return id.Kind == kind && (!transport || id.Transport == *transport) && (!address || id.Address == *address);
}

std::string DeviceSelector::Describe() const {
  std::string text = Trimmed(KindNameOf(kind)) + " module (kind " + std::to_string(kind);
  if (transport) text += ", " + TransportName(*transport);
  if (address) text += ", address " + std::to_string(*address);
  return text + ")";
}

std::optional<DeviceSelector> ParseDeviceSelector(const std::string& text, std::string& error) {
  const std::vector<std::string> parts = SplitColons(text);
  DeviceSelector selector;
  const std::optional<long long> kind = CommandLine::ParseInteger(parts[0]);
  if (parts.size() > 3 || !kind || *kind < 1 || *kind > 255) {
    error = "--device '" + text + "': expected KIND:TRANSPORT:ADDRESS with a kind number 1-255";
    return std::nullopt;
  }
  selector.kind = static_cast<std::uint8_t>(*kind);
  if (parts.size() > 1 && !parts[1].empty()) {
    if (parts[1] != "usb" && parts[1] != "can") {
      error = "--device '" + text + "': transport must be usb or can";
      return std::nullopt;
    }
    selector.transport = parts[1] == "usb" ? TransportUSB : TransportCAN;
  }
  if (parts.size() > 2 && !parts[2].empty()) {
    const std::optional<long long> address = CommandLine::ParseInteger(parts[2]);
    if (!address || *address < 0 || *address > 0xFFFF) {
      error = "--device '" + text + "': address must be a number 0-65535";
      return std::nullopt;
    }
    selector.address = static_cast<std::int32_t>(*address);
  }
  return selector;
}

std::set<std::string> DeviceSession::ValueOptions(std::set<std::string> extra) {
  extra.insert({"--device", "--wait-ms", "--bus"});
  return extra;
}

DeviceSession::DeviceSession(int defaultWaitMs) : manager_(calls_), waitMs_(defaultWaitMs) {}

bool DeviceSession::Configure(const CommandLine& line, std::string& error) {
  if (const auto device = line.Value("--device")) {
    const std::optional<DeviceSelector> selector = ParseDeviceSelector(*device, error);
    if (!selector) return false;
    selector_ = *selector;
  }
  if (const auto wait = line.Value("--wait-ms")) {
    const std::optional<long long> ms = CommandLine::ParseInteger(*wait);
    if (!ms || *ms < 0 || *ms > 600000) {
      error = "--wait-ms '" + *wait + "': expected a number of milliseconds 0-600000";
      return false;
    }
    waitMs_ = static_cast<int>(*ms);
  }
  if (const auto bus = line.Value("--bus")) SetHIDBusFolder(*bus);
  return true;
}

void DeviceSession::ScanOnce() {
  manager_.StartScan();
  while (manager_.Scanning()) calls_.WaitAndRun(PumpSliceMs);
}

std::optional<TDeviceID> DeviceSession::FirstAccepted() {
  for (const TDeviceID& id : manager_.ConnectedIds().Snapshot()) {
    if (selector_.Accepts(id)) return id;
  }
  return std::nullopt;
}

std::optional<TDeviceID> DeviceSession::FindModule(std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  while (true) {
    ScanOnce();
    if (std::optional<TDeviceID> id = FirstAccepted()) {
      moduleLock_ = TModuleLock::Acquire(ModuleHIDPath(*id), ProgramName, error);
      if (!moduleLock_) return std::nullopt;
      lockedId_ = id;
      return id;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "no " + selector_.Describe() + " connected";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PauseBetweenScansMs));
  }
}

std::optional<TDeviceID> DeviceSession::Connect(const CommandLine& line, std::string& error) {
  if (!Configure(line, error)) return std::nullopt;
  return FindModule(error);
}

int DeviceSession::Pump(int timeoutMs) {
  const int ran = calls_.WaitAndRun(timeoutMs);
  if (ran > 0) LockBootApplication();
  return ran;
}

// The boot application is another interface with a path of its own; while
// the module runs it, another program could otherwise take it over in the
// middle of an update.
void DeviceSession::LockBootApplication() {
  if (!moduleLock_ || bootLockTried_ || !lockedId_->IsUSB() || lockedId_->Kind == KindDO5Bootloader) return;
  const TDeviceID bootId(KindDO5Bootloader, TransportUSB, ProductIdOfKind(KindDO5Bootloader));
  if (!manager_.IsConnected(bootId)) return;
  bootLockTried_ = true;
  std::string refusal;
  bootLock_ = TModuleLock::Acquire(ModuleHIDPath(bootId), ProgramName, refusal);
}

void DeviceSession::ScanAll() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  do {
    ScanOnce();
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(PauseBetweenScansMs));
  } while (true);
}

TZR5* DeviceSession::DriverOf(const TDeviceID& id) { return dynamic_cast<TZR5*>(manager_.DriverOf(id)); }

std::string BackupsFolder(const CommandLine& line) {
  if (const std::optional<std::string> folder = line.Value("--backup-dir")) return *folder;
  return MapBackupsFolder().toStdString();
}
