// Reaching a module from a veltroctl command: the --device, --wait-ms and
// --bus options, and a device manager that scans until the module shows up.
//
//   DeviceSession session;
//   CommandLine line(args, {"--json"}, DeviceSession::ValueOptions({}));
//   const std::optional<TDeviceID> id = session.Connect(line, error);
//   TZR5* driver = session.DriverOf(*id);
#pragma once

#include <optional>
#include <set>
#include <string>

#include "commandline.h"
#include "device/discovery/deviceid.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"

class TZR5;

// Which module a command talks to: "KIND:TRANSPORT:ADDRESS", e.g. "6:usb:0x506"
// or "8:can:3"; TRANSPORT and ADDRESS may be left out ("6"). The default is
// the first connected module of kind 6 (the LFC).
struct DeviceSelector {
  std::uint8_t kind = KindLFC;
  std::optional<std::uint8_t> transport;
  std::optional<std::int32_t> address;

  [[nodiscard]] bool Accepts(const TDeviceID& id) const;
  [[nodiscard]] std::string Describe() const;
};

// Parses the --device value; on failure returns none and sets `error`.
std::optional<DeviceSelector> ParseDeviceSelector(const std::string& text, std::string& error);

// "usb" or "can".
std::string TransportName(std::uint8_t transport);

// The folder that map backups and kept configuration go to: --backup-dir
// DIR, else Maps/Backups of the application folder.
std::string BackupsFolder(const CommandLine& line);

class DeviceSession {
 public:
  // Help lines of the shared options, for a command's --help.
  static const char* const OptionsHelp;

  // `extra` plus --device, --wait-ms and --bus.
  static std::set<std::string> ValueOptions(std::set<std::string> extra);

  // `defaultWaitMs`: how long FindModule and Scan go on without --wait-ms.
  explicit DeviceSession(int defaultWaitMs = 2000);

  // Reads the shared options; --bus takes effect at once. False with a
  // one-line `error` on a bad value.
  bool Configure(const CommandLine& line, std::string& error);

  // Scans until the selected module is connected or the wait has passed
  // (at least one scan). The id of the first matching connected module.
  std::optional<TDeviceID> FindModule();
  // Configure, then FindModule: what most device commands start with. None,
  // with a one-line `error`, on a bad option or when no module showed up.
  std::optional<TDeviceID> Connect(const CommandLine& line, std::string& error);
  // Scans repeatedly until the wait has passed (at least one scan).
  void ScanAll();

  // Runs the manager's queued calls (the end of a scan started with
  // Manager().StartScan()) for up to `timeoutMs`; for commands that keep
  // scanning while they work. Returns how many ran.
  int Pump(int timeoutMs) { return calls_.WaitAndRun(timeoutMs); }

  // The DO5-family driver of exactly this module, or null.
  TZR5* DriverOf(const TDeviceID& id);
  TDevManager& Manager() { return manager_; }
  [[nodiscard]] const DeviceSelector& Selector() const { return selector_; }

 private:
  // One whole scan, its end handled on this thread.
  void ScanOnce();
  std::optional<TDeviceID> FirstAccepted();

  TCallQueue calls_;
  TDevManager manager_;
  DeviceSelector selector_;
  int waitMs_;
};
