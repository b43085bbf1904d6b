// Reaching a module from a veltroctl command: the --device, --wait-ms and
// --bus options, and a device manager that scans until the module shows up.
// The module found is locked against other programs (modulelock.h) for as
// long as the session lives; a module that another program uses is not
// found, and the error names that program.
//
//   DeviceSession session;
//   CommandLine line(args, {"--json"}, DeviceSession::ValueOptions({}));
//   const std::optional<TDeviceID> id = session.Connect(line, error);
//   TZR5* driver = session.DriverOf(*id);
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "commandline.h"
#include "device/discovery/deviceid.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/discovery/modulelock.h"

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

  // The name the module lock gives other programs.
  static constexpr const char* ProgramName = "veltroctl";

  // Scans until the selected module is connected or the wait has passed
  // (at least one scan), and locks the first matching connected module for
  // this session. Its id; none, with a one-line `error`, when no module
  // showed up or another program uses it (nothing was sent to it then).
  std::optional<TDeviceID> FindModule(std::string& error);
  // Configure, then FindModule: what most device commands start with. None,
  // with a one-line `error`, on a bad option, when no module showed up or
  // when it is in use.
  std::optional<TDeviceID> Connect(const CommandLine& line, std::string& error);
  // Scans repeatedly until the wait has passed (at least one scan). Locks
  // nothing: listing modules sends them nothing.
  void ScanAll();

  // Runs the manager's queued calls (the end of a scan started with
  // Manager().StartScan()) for up to `timeoutMs`; for commands that keep
  // scanning while they work. Returns how many ran. A locked module that
  // switched to its boot application (an update) is locked there as well.
  int Pump(int timeoutMs);

  // The DO5-family driver of exactly this module, or null.
  TZR5* DriverOf(const TDeviceID& id);
  TDevManager& Manager() { return manager_; }
  [[nodiscard]] const DeviceSelector& Selector() const { return selector_; }

 private:
  // One whole scan, its end handled on this thread.
  void ScanOnce();
  std::optional<TDeviceID> FirstAccepted();
  void LockBootApplication();

  TCallQueue calls_;
  // Declared before the manager, so they are released only after its
  // threads have ended.
  std::optional<TDeviceID> lockedId_;
  std::unique_ptr<TModuleLock> moduleLock_;
  std::unique_ptr<TModuleLock> bootLock_;
  bool bootLockTried_ = false;
  TDevManager manager_;
  DeviceSelector selector_;
  int waitMs_;
};
