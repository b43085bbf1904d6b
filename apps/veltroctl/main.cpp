// veltroctl: the command-line tool for map files, modules and update files.
#include <algorithm>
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

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Number of leading words of `line` that name `command`, or 0 when the
// command does not match.
std::size_t MatchLength(const CommandInfo& command, const std::vector<std::string>& line) {
  const std::vector<std::string> name = SplitWords(command.name);
  if (name.size() > line.size()) return 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != line[i]) return 0;
  }
  return name.size();
}

// Lists the commands whose name starts with `prefix` (all when empty).
void PrintUsage(std::FILE* out, const std::vector<std::string>& prefix) {
  std::fprintf(out, "usage: veltroctl <command> [options] [arguments]\n\ncommands:\n");
  for (const CommandInfo& c : RegisteredCommands()) {
    const std::vector<std::string> name = SplitWords(c.name);
    if (prefix.size() > name.size() || !std::equal(prefix.begin(), prefix.end(), name.begin())) continue;
    std::fprintf(out, "  %-16s %s\n", c.name.c_str(), c.summary.c_str());
  }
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
    PrintUsage(words.empty() ? stderr : stdout, {});
    return words.empty() ? 1 : 0;
  }
  // The longest registered name that the line starts with wins, so that
  // "device info" and "devices" are distinct commands.
  const CommandInfo* best = nullptr;
  std::size_t bestLength = 0;
  for (const CommandInfo& c : RegisteredCommands()) {
    const std::size_t length = MatchLength(c, words);
    if (length > bestLength) {
      best = &c;
      bestLength = length;
    }
  }
  if (best == nullptr) {
    const bool isGroup = !words[0].starts_with("-");
    std::fprintf(stderr, "veltroctl: unknown command '%s'\n", words[0].c_str());
    PrintUsage(stderr, isGroup ? std::vector<std::string>{words[0]} : std::vector<std::string>{});
    return 1;
  }
  try {
    return best->run(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(bestLength), words.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veltroctl: %s\n", e.what());
    return 1;
  }
}
