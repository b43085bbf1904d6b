// Parsing of a command's words into options and positional arguments.
// Options may stand before or after positional arguments, as in git;
// "--" ends the options. Value options take the next word or "--opt=value".
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// How a command reports a failing status: the sentence for the user, then
// the number for support ("the module did not answer in time (status -5)").
std::string WithStatus(const std::string& sentence, int status);

class CommandLine {
 public:
  // `flags` are options without a value (e.g. "--json"), `valueOptions`
  // options that take one (e.g. "--position"). A value option given more
  // than once keeps every value, in order.
  CommandLine(const std::vector<std::string>& args, const std::set<std::string>& flags,
              const std::set<std::string>& valueOptions);

  // Empty when the words parsed; otherwise a one-line reason.
  [[nodiscard]] const std::string& Error() const { return error_; }

  [[nodiscard]] bool Has(const std::string& option) const;
  [[nodiscard]] std::optional<std::string> Value(const std::string& option) const;
  [[nodiscard]] const std::vector<std::string>& Values(const std::string& option) const;
  [[nodiscard]] const std::vector<std::string>& Positionals() const { return positionals_; }

  // Parses `text` as a whole decimal (or 0x-prefixed hex) integer.
  static std::optional<long long> ParseInteger(const std::string& text);

 private:
  std::set<std::string> flagsSeen_;
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positionals_;
  std::string error_;
};
