// The --math NAME=FORMULA options of the log commands: formula channels
// (logmath/logformula.h) added to a read log as columns after its own, in
// order, so that a formula may name the ones before it as {NAME}.
#pragma once

#include <string>
#include <vector>

class TDataLogReader;

enum TMathOptionStatus : int {
  MathOptionsAdded = 0,
  MathOptionMalformed,  // not NAME=FORMULA, or an empty name
  MathOptionRefused,    // the name is taken, or the formula is refused
};

// Adds a column per option to `log` (read from `path`); on failure the
// reason is printed on stderr (with the place in the formula, counted from
// 1) and the columns added so far stay. `formulas` gets each channel's
// formula text.
TMathOptionStatus AddMathChannels(TDataLogReader& log, const std::string& path,
                                  const std::vector<std::string>& options, std::vector<std::string>& formulas);
