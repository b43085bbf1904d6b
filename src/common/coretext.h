// A text made below the windows: an English template with %1..%9 and the
// arguments that fill it. The window translates the template through the
// string table and then fills in the arguments, so a text of the core reads
// in the window's language; the command line prints English().
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TCoreText {
  std::string text;
  std::vector<std::string> args;

  TCoreText() = default;
  explicit TCoreText(std::string templateText, std::vector<std::string> arguments = {})
      : text(std::move(templateText)), args(std::move(arguments)) {}

  [[nodiscard]] bool Empty() const { return text.empty(); }
  // The template with %1..%9 replaced by the arguments; any other "%" stays.
  [[nodiscard]] std::string English() const { return Fill(text, args); }

  // Fills `pattern` as English() does; the window passes its translation.
  static std::string Fill(const std::string& pattern, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (c == '%' && i + 1 < pattern.size()) {
        const char next = pattern[i + 1];
        if (next >= '1' && next <= '9') {
          const std::size_t index = static_cast<std::size_t>(next - '1');
          if (index < arguments.size()) out += arguments[index];
          ++i;
          continue;
        }
      }
      out += c;
    }
    return out;
  }
};

// Marks a literal that a table keeps and a TCoreText takes as its template
// later, so that scripts/untranslated finds it; the literal unchanged.
constexpr const char* CoreTemplate(const char* text) { return text; }
