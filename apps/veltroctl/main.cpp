// veltroctl: the command-line tool for map files, modules and update files.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command.h"

namespace {

std::vector<CommandInfo>& Registry() {
  static std::vector<CommandInfo> commands;
  return commands;
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: veltroctl <command> [options] [arguments]\n\ncommands:\n");
  for (const CommandInfo& c : RegisteredCommands()) std::fprintf(out, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
  std::fprintf(out, "\n'veltroctl <command> --help' describes a command.\n");
}

}  // namespace

CommandRegistration::CommandRegistration(std::string name, std::string summary, CommandFunction run) {
  Registry().push_back({std::move(name), std::move(summary), run});
}

const std::vector<CommandInfo>& RegisteredCommands() { return Registry(); }

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    PrintUsage(words.empty() ? stderr : stdout);
    return words.empty() ? 1 : 0;
  }
  for (const CommandInfo& c : RegisteredCommands()) {
    if (c.name != words[0]) continue;
    try {
      return c.run(std::vector<std::string>(words.begin() + 1, words.end()));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "veltroctl: %s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "veltroctl: unknown command '%s'\n", words[0].c_str());
  PrintUsage(stderr);
  return 1;
}
