// Puts the map of a map file into a simulated module's memory, laid out as
// the module keeps a map written to it: tables packed from address 0, the
// header-block descriptor at 0x6000, the header records at 0x6008, the
// axes packed behind them, and the position notes.
#pragma once

#include <cstdint>
#include <string>

#include "modulememory.h"

namespace vsim {

// Returns an empty text on success, else the reason (the module's memory
// is then unchanged).
std::string InstallMapFile(ModuleMemory& memory, std::uint8_t kind, const std::string& path);

}  // namespace vsim
