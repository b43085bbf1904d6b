/*
 * Sorts a command's words into flags, value options and positionals in one pass. The first unknown
 * option, or a value option at the end with no value, stops the pass with error_ set. Has, Value
 * and Values then read the stored results.
 */
#include "commandline.h"

#include <cerrno>
#include <cstdlib>

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags,
                         const std::set<std::string>& valueOptions) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-' || word == "-") {
      positionals_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const auto eq = word.find('=');
    const std::string name = word.substr(0, eq);
    // A flag written with "=value" falls through to the next test, so it counts as unknown unless
    // the same name is also a value option.
    if (flags.count(name) && eq == std::string::npos) {
      flagsSeen_.insert(name);
    } else if (valueOptions.count(name)) {
      if (eq != std::string::npos) {
        values_[name].push_back(word.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        // The next word is taken even when it starts with '-', so "--position --json" gives
        // --position the value "--json".
        values_[name].push_back(args[++i]);
      } else {
        error_ = "option " + name + " needs a value";
        return;
      }
    } else {
      error_ = "unknown option " + word;
      return;
    }
  }
}

bool CommandLine::Has(const std::string& option) const {
  return flagsSeen_.count(option) || values_.count(option);
}

std::optional<std::string> CommandLine::Value(const std::string& option) const {
  const auto it = values_.find(option);
  // An option given more than once answers with its last value.
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

const std::vector<std::string>& CommandLine::Values(const std::string& option) const {
  static const std::vector<std::string> none;
  const auto it = values_.find(option);
  return it == values_.end() ? none : it->second;
}

std::optional<long long> CommandLine::ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Base 0 also reads a leading 0 as octal, so "010" gives 8. An out-of-range value (ERANGE) or
  // any trailing character gives none.
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

std::string WithStatus(const std::string& sentence, int status) {
  return sentence + " (status " + std::to_string(status) + ")";
}
