// Sub-commands of veltroctl. Each command file registers its group with a
// static `CommandRegistration`, so groups are added without touching main.
#pragma once

#include <string>
#include <vector>

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandInfo {
  std::string name;     // leading words on the command line, e.g. "map info" or "devices"
  std::string summary;  // one line for the top-level help
  CommandFunction run;  // gets the words after the name; returns the exit status
};

struct CommandRegistration {
  CommandRegistration(std::string name, std::string summary, CommandFunction run);
};

const std::vector<CommandInfo>& RegisteredCommands();
