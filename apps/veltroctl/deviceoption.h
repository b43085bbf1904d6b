// The options by which a veltroctl command chooses a module: --device,
// --wait-ms and --bus.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "commandline.h"
#include "session/moduleselector.h"

// Parses a --device value "KIND:TRANSPORT:ADDRESS", e.g. "6:usb:0x506" or
// "8:can:3"; TRANSPORT and ADDRESS may be left out ("6"). On failure
// returns none and sets `error`.
std::optional<TModuleSelector> ParseDeviceSelector(const std::string& text, std::string& error);

// The folder that map backups and kept configuration go to: --backup-dir
// DIR, else Maps/Backups of the application folder.
std::string BackupsFolder(const CommandLine& line);

struct DeviceOptions {
  // Help lines of the options, for a command's --help.
  static const char* const Help;
  // `extra` plus --device, --wait-ms and --bus.
  static std::set<std::string> ValueOptions(std::set<std::string> extra);

  // Reads the options into `selector` and `waitMs`; --bus takes effect at
  // once. False with a one-line `error` on a bad value.
  static bool Read(const CommandLine& line, TModuleSelector& selector, int& waitMs, std::string& error);
};
