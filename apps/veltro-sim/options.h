// Command line of veltro-sim.
#pragma once

#include <string>
#include <vector>

#include "simbus.h"

struct SimOptions {
  std::string bus;
  std::vector<vsim::ModuleConfig> modules;
  vsim::Faults faults;
  bool help = false;
};

// Parses the arguments (without the program name). Throws
// std::invalid_argument with a one-line message on bad input.
SimOptions ParseSimOptions(const std::vector<std::string>& args);

// Parses the words of a "fail" command after the module name:
// CODE N status S | CODE N silent | CODE N unplug, each optionally followed
// by "node NODE". Throws std::invalid_argument with a one-line message.
vsim::CommandFault ParseCommandFault(const std::vector<std::string>& words);

// A decimal number, or a hexadecimal one after "0x", as the commands take
// them. Throws std::invalid_argument naming `what`.
unsigned ParseCommandNumber(const std::string& what, const std::string& text);

extern const char* const kSimUsage;
