// The commands veltro-sim takes on its standard input, one per line: plug,
// unplug, silent, can-silent, status, quit, engine, channel-length and the
// command faults ("fail"). See kSimUsage.
#pragma once

#include <ostream>
#include <string>

#include "simbus.h"

// Carries out one command line on `bus`: "ok" (or the status lines) to
// `out`, complaints to `err`. False for "quit".
bool RunSimCommand(vsim::SimBus& bus, const std::string& line, std::ostream& out, std::ostream& err);
