#include "logmath/logformula.h"

#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "channels/logging/datalogreader.h"
#include "logmath/logseries.h"

namespace {

// How deep rate and smooth may stand in each other: each level is a
// program evaluated over the whole log (and a frame of the rewriter).
constexpr int kMaxTimeFunctionDepth = 8;

// muparser's names for the columns a formula reads: "_c0", "_c1"...
constexpr std::string_view kVariablePrefix = "_c";

std::string VariableName(std::size_t input) { return std::string(kVariablePrefix) + std::to_string(input); }

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A name the formula's text may not use: it would reach a column by the
// back door.
bool IsVariableName(std::string_view name) {
  return name.size() > kVariablePrefix.size() && name.starts_with(kVariablePrefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kVariablePrefix.size()), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The place of `name` in `names`: exactly, else in another case; -1 when
// it is not there.
int FindName(const std::vector<std::string>& names, std::string_view name) {
  if (const auto exact = std::find(names.begin(), names.end(), name); exact != names.end())
    return static_cast<int>(exact - names.begin());
  const std::string wanted = Lower(name);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (Lower(names[i]) == wanted) return static_cast<int>(i);
  return -1;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::size_t LeadingSpaces(std::string_view text) {
  std::size_t spaces = 0;
  while (spaces < text.size() && std::isspace(static_cast<unsigned char>(text[spaces]))) ++spaces;
  return spaces;
}

// Where the brace opened at `open` closes; npos when it does not.
std::size_t BraceEnd(std::string_view text, std::size_t open) { return text.find('}', open + 1); }

// The call's argument texts between the parenthesis at `open` and its
// match (commas inside parentheses or braces belong to an argument), and
// where each starts; false when the parenthesis is not closed.
struct TArgument {
  std::size_t Start = 0;
  std::string_view Text;
};
bool SplitCall(std::string_view text, std::size_t open, std::vector<TArgument>& arguments, std::size_t& close) {
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      const std::size_t end = BraceEnd(text, i);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      arguments.push_back({start, text.substr(start, i - start)});
      close = i;
      return true;
    } else if (c == ',' && depth == 1) {
      arguments.push_back({start, text.substr(start, i - start)});
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

// A formula as muparser reads it: the channels and the time functions
// replaced by variables, each character's place in the user's text kept.
struct TLogFormula::TProgram {
  enum class Kind { Channel, Rate, Smooth };
  struct TInput {
    Kind Of = Kind::Channel;
    int Column = -1;                    // Channel: the log's column; -1 when checked without a log
    std::unique_ptr<TProgram> Argument;  // Rate, Smooth
    double Seconds = 0.0;               // Smooth
    std::string Text;                   // as the user wrote it, for messages
  };
  std::string Expression;
  std::vector<std::size_t> Origin;  // the user's byte of each of Expression's
  std::vector<TInput> Inputs;       // variable i is VariableName(i)

  void Append(std::string_view text, std::size_t origin) {
    Expression += text;
    Origin.insert(Origin.end(), text.size(), origin);
  }
};

namespace {

using TProgram = TLogFormula::TProgram;

// Fills a program from a formula's text; `offset` is where the text stands
// in the user's whole formula. False with `error` set when it is refused.
class TRewriter {
 public:
  // `names`: the columns a formula may name (a log's, in column order), or
  // null to take any name.
  TRewriter(const TDataLogReader* log, const std::vector<std::string>* names, TLogFormulaError& error, int& decimals)
      : log_(log), names_(names), error_(error), decimals_(decimals) {}

  bool Rewrite(std::string_view text, std::size_t offset, TProgram& program) {
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '{') {
        if (!Channel(text, offset, i, program)) return false;
      } else if (c == '}') {
        return Refuse(offset + i, TCoreText("a \"}\" without its \"{\""));
      } else if (IsNameStart(c)) {
        if (!Name(text, offset, i, program)) return false;
      } else {
        program.Append(text.substr(i, 1), offset + i);
        ++i;
      }
    }
    return Check(program, offset + text.size());
  }

 private:
  bool Refuse(std::size_t position, TCoreText reason) {
    error_ = {position, std::move(reason)};
    return false;
  }

  bool Channel(std::string_view text, std::size_t offset, std::size_t& i, TProgram& program) {
    const std::size_t close = BraceEnd(text, i);
    if (close == std::string_view::npos) return Refuse(offset + i, TCoreText("a \"{\" without its \"}\""));
    const std::string_view name = Trimmed(text.substr(i + 1, close - i - 1));
    if (name.empty()) return Refuse(offset + i, TCoreText("no channel is named in the braces"));
    TProgram::TInput input;
    input.Text = std::string(text.substr(i, close + 1 - i));
    if (names_ != nullptr) {
      input.Column = FindName(*names_, name);
      if (input.Column < 0)
        return Refuse(offset + i, TCoreText("the log has no channel \"%1\"", {std::string(name)}));
    }
    if (log_ != nullptr)
      decimals_ = std::max(decimals_, log_->Columns()[static_cast<std::size_t>(input.Column)].Decimals);
    program.Append(VariableName(program.Inputs.size()), offset + i);
    program.Inputs.push_back(std::move(input));
    i = close + 1;
    return true;
  }

  bool Name(std::string_view text, std::size_t offset, std::size_t& i, TProgram& program) {
    std::size_t end = i;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const std::string_view name = text.substr(i, end - i);
    if (IsVariableName(name)) return Refuse(offset + i, TCoreText("unknown name \"%1\"", {std::string(name)}));
    std::size_t open = end;
    while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
    const bool call = open < text.size() && text[open] == '(';
    if (call && (name == "rate" || name == "smooth")) return TimeFunction(text, offset, i, open, program);
    program.Append(name, offset + i);
    i = end;
    return true;
  }

  // rate(formula) or smooth(formula, seconds) at `i`, its parenthesis at
  // `open`: the argument becomes a program of its own.
  bool TimeFunction(std::string_view text, std::size_t offset, std::size_t& i, std::size_t open,
                    TProgram& program) {
    const bool rate = text[i] == 'r';
    if (depth_ == kMaxTimeFunctionDepth)
      return Refuse(offset + i, TCoreText("rate and smooth stand at most %1 deep in each other",
                                          {std::to_string(kMaxTimeFunctionDepth)}));
    std::vector<TArgument> arguments;
    std::size_t close = 0;
    if (!SplitCall(text, open, arguments, close))
      return Refuse(offset + i, TCoreText("\"%1(\" without its \")\"", {rate ? "rate" : "smooth"}));
    TProgram::TInput input;
    input.Of = rate ? TProgram::Kind::Rate : TProgram::Kind::Smooth;
    input.Text = std::string(text.substr(i, close + 1 - i));
    if (rate && arguments.size() != 1)
      return Refuse(offset + i, TCoreText("rate takes one argument: rate({channel})"));
    if (!rate && arguments.size() != 2)
      return Refuse(offset + i, TCoreText("smooth takes two arguments: smooth({channel}, seconds)"));
    if (!rate && !Seconds(arguments[1], offset, input.Seconds)) return false;
    input.Argument = std::make_unique<TProgram>();
    if (Trimmed(arguments[0].Text).empty())
      return Refuse(offset + arguments[0].Start, TCoreText("the formula is empty"));
    ++depth_;
    const bool rewritten = Rewrite(arguments[0].Text, offset + arguments[0].Start, *input.Argument);
    --depth_;
    if (!rewritten) return false;
    program.Append(VariableName(program.Inputs.size()), offset + i);
    program.Inputs.push_back(std::move(input));
    i = close + 1;
    return true;
  }

  bool Seconds(const TArgument& argument, std::size_t offset, double& seconds) {
    const std::string_view text = Trimmed(argument.Text);
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || status != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0.0)
      return Refuse(offset + argument.Start + LeadingSpaces(argument.Text),
                    TCoreText("smooth takes a time in seconds above 0"));
    return true;
  }

  // Lets muparser read the expression, every column a placeholder value.
  bool Check(const TProgram& program, std::size_t end) {
    std::vector<double> placeholders(program.Inputs.size(), 1.0);
    try {
      mu::Parser parser;
      for (std::size_t input = 0; input < program.Inputs.size(); ++input)
        parser.DefineVar(VariableName(input), &placeholders[input]);
      parser.SetExpr(program.Expression);
      parser.Eval();
      if (parser.GetNumResults() != 1) return Refuse(TopLevelComma(program, end), TCoreText("a formula gives one value"));
    } catch (const mu::Parser::exception_type& failure) {
      const int at = failure.GetPos();
      const std::size_t position =
          at >= 0 && static_cast<std::size_t>(at) < program.Origin.size() ? program.Origin[static_cast<std::size_t>(at)] : end;
      return Refuse(position, Reason(failure, program));
    }
    return true;
  }

  static std::size_t TopLevelComma(const TProgram& program, std::size_t end) {
    int depth = 0;
    for (std::size_t i = 0; i < program.Expression.size(); ++i) {
      const char c = program.Expression[i];
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (c == ',' && depth == 0) return program.Origin[i];
    }
    return end;
  }

  // muparser's token as the user wrote it.
  static std::string UserToken(const std::string& token, const TProgram& program) {
    const std::string_view name = Trimmed(token);
    if (IsVariableName(name)) {
      const auto input = static_cast<std::size_t>(std::atoi(name.data() + kVariablePrefix.size()));
      if (input < program.Inputs.size()) return program.Inputs[input].Text;
    }
    return std::string(name);
  }

  static TCoreText Reason(const mu::Parser::exception_type& failure, const TProgram& program) {
    const std::string token = UserToken(failure.GetToken(), program);
    switch (failure.GetCode()) {
      case mu::ecUNASSIGNABLE_TOKEN:
        return TCoreText("unknown name \"%1\"", {token});
      case mu::ecUNEXPECTED_OPERATOR:
      case mu::ecUNEXPECTED_ARG_SEP:
      case mu::ecUNEXPECTED_ARG:
      case mu::ecUNEXPECTED_VAL:
      case mu::ecUNEXPECTED_VAR:
      case mu::ecUNEXPECTED_PARENS:
      case mu::ecUNEXPECTED_FUN:
      case mu::ecUNEXPECTED_CONDITIONAL:
      case mu::ecMISPLACED_COLON:
        return TCoreText("unexpected \"%1\"", {token});
      case mu::ecUNEXPECTED_EOF:
      case mu::ecMISSING_ELSE_CLAUSE:
        return TCoreText("the formula ends too early");
      case mu::ecMISSING_PARENS:
        return TCoreText("a parenthesis is not closed");
      case mu::ecTOO_MANY_PARAMS:
      case mu::ecTOO_FEW_PARAMS:
        return TCoreText("wrong number of arguments for %1", {token});
      case mu::ecEMPTY_EXPRESSION:
        return TCoreText("the formula is empty");
      default:
        return TCoreText("the formula cannot be read: %1", {failure.GetMsg()});
    }
  }

  const TDataLogReader* log_;
  const std::vector<std::string>* names_;
  TLogFormulaError& error_;
  int& decimals_;
  int depth_ = 0;  // of the time function being read
};

std::vector<double> Run(const TProgram& program, const TDataLogReader& log, const std::vector<double>& times) {
  const std::size_t rows = times.size();
  std::vector<std::vector<double>> columns;
  columns.reserve(program.Inputs.size());
  for (const TProgram::TInput& input : program.Inputs) {
    switch (input.Of) {
      case TProgram::Kind::Channel:
        columns.push_back(SeriesValues(log, input.Column));
        break;
      case TProgram::Kind::Rate:
        columns.push_back(SeriesRate(times, Run(*input.Argument, log, times)));
        break;
      case TProgram::Kind::Smooth:
        columns.push_back(SeriesSmooth(times, Run(*input.Argument, log, times), input.Seconds));
        break;
    }
  }
  // One row's values in fixed places that the parsed formula reads: the
  // rows go through muparser's compiled form one after another.
  std::vector<double> row(columns.size());
  std::vector<double> values(rows, std::numeric_limits<double>::quiet_NaN());
  try {
    mu::Parser parser;
    for (std::size_t input = 0; input < columns.size(); ++input) parser.DefineVar(VariableName(input), &row[input]);
    parser.SetExpr(program.Expression);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t input = 0; input < columns.size(); ++input) row[input] = columns[input][r];
      values[r] = parser.Eval();
    }
  } catch (const mu::Parser::exception_type&) {
    // Compile read the same expression; nothing is left to fail here.
  }
  return values;
}

}  // namespace

TLogFormula::TLogFormula() = default;
TLogFormula::~TLogFormula() = default;
TLogFormula::TLogFormula(TLogFormula&&) noexcept = default;
TLogFormula& TLogFormula::operator=(TLogFormula&&) noexcept = default;

bool TLogFormula::Compile(std::string_view text, const TDataLogReader& log) {
  std::vector<std::string> names;
  names.reserve(log.Columns().size());
  for (const TDataLogColumn& column : log.Columns()) names.push_back(column.Name);
  return Build(text, &log, &names);
}

bool TLogFormula::Check(std::string_view text, const std::vector<std::string>& names) {
  return Build(text, nullptr, names.empty() ? nullptr : &names);
}

bool TLogFormula::Build(std::string_view text, const TDataLogReader* log, const std::vector<std::string>* names) {
  program_.reset();
  error_ = {};
  decimals_ = 2;
  if (Trimmed(text).empty()) {
    error_ = {0, TCoreText("the formula is empty")};
    return false;
  }
  auto program = std::make_unique<TProgram>();
  TRewriter rewriter(log, names, error_, decimals_);
  if (!rewriter.Rewrite(text, 0, *program)) return false;
  // Checked without a log, the formula has no columns to read.
  if (log != nullptr) program_ = std::move(program);
  return true;
}

std::vector<double> TLogFormula::Evaluate(const TDataLogReader& log) const {
  if (program_ == nullptr) return {};
  return Run(*program_, log, SeriesTimes(log));
}

std::string LogFormulaErrorText(const TLogFormulaError& error) {
  return "at character " + std::to_string(error.Position + 1) + ": " + error.Reason.English();
}
