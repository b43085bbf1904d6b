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

extern const char* const kSimUsage;
