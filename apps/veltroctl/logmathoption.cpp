/*
 * Adds each --math NAME=FORMULA to the log as a computed column, in order. The loop stops at the
 * first bad option, printing a message on stderr and returning its status. Columns added before
 * that option stay in the log.
 */
#include "logmathoption.h"

#include <cstdio>

#include "channels/logging/datalogreader.h"
#include "logmath/logformula.h"

namespace {

TMathOptionStatus Say(const std::string& path, const std::string& text, TMathOptionStatus status) {
  std::fprintf(stderr, "veltroctl: %s: %s\n", path.c_str(), text.c_str());
  return status;
}

}  // namespace

TMathOptionStatus AddMathChannels(TDataLogReader& log, const std::string& path,
                                  const std::vector<std::string>& options, std::vector<std::string>& formulas) {
  for (const std::string& option : options) {
    const std::size_t equals = option.find('=');
    // A missing '=' or a leading '=' is malformed; the formula itself may contain '='.
    if (equals == std::string::npos || equals == 0)
      return Say(path, "--math takes NAME=FORMULA, not \"" + option + "\"", MathOptionMalformed);
    const std::string name = option.substr(0, equals);
    const std::string text = option.substr(equals + 1);
    if (log.FindColumn(name) >= 0)
      return Say(path, "formula channel \"" + name + "\": the log has a channel of that name", MathOptionRefused);
    TLogFormula formula;
    if (!formula.Compile(text, log))
      return Say(path, "formula channel \"" + name + "\" " + LogFormulaErrorText(formula.Error()),
                 MathOptionRefused);
    // formulas keeps each source text in the same order as the columns added.
    log.AddComputedColumn({name, -1, formula.Decimals()}, formula.Evaluate(log));
    formulas.push_back(text);
  }
  return MathOptionsAdded;
}
