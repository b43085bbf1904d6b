/*
 * Turns veltro-sim's command-line words into SimOptions, and the words of a "fail" command into a
 * CommandFault. An Arguments cursor walks the words once. Module options append ModuleConfig
 * entries in order, and --can and --map act on the entry appended last, so their place on the
 * command line matters. --state and a --map given before any module are held aside and applied
 * after the loop, once a default module has been added if none was named. Bad input ends in
 * std::invalid_argument with a one-line message, and --help skips the checks that follow the loop.
 */
#include "options.h"

#include <charconv>
#include <stdexcept>

// Lists the options ParseSimOptions accepts and the fail words ParseCommandFault reads, so a
// change to either parser belongs here too.
const char* const kSimUsage =
    "usage: veltro-sim --bus DIR [options]\n"
    "Serves simulated modules on the virtual HID bus folder DIR.\n"
    "\n"
    "Modules (default: one LFC named \"lfc\"):\n"
    "  --lfc NAME            an LFC module\n"
    "  --gateway NAME        a DO5 output module on USB, gateway to a CAN bus\n"
    "  --can LIST            CAN modules of the last gateway, KIND:NODE separated by commas;\n"
    "                        KIND is do5, af2 or dualaf2, NODE 0..15 (e.g. af2:1,dualaf2:2,do5:3)\n"
    "  --state FILE          keep the first module's memory in FILE between runs\n"
    "                        (further modules use FILE.NAME)\n"
    "  --map FILE            start the module named before it (or the first) with the map\n"
    "                        of the map file FILE\n"
    "Faults, for every module:\n"
    "  --latency-us N        deliver every input report N microseconds late\n"
    "  --pace                one report per millisecond in each direction (full-speed USB)\n"
    "  --drop RATE           lose input reports with probability RATE (0..1)\n"
    "  --corrupt RATE        alter one byte of input reports with probability RATE (0..1)\n"
    "  --silent              take requests but never answer\n"
    "  --seed N              seed of the drop and corruption draws\n"
    "\n"
    "Commands on standard input: plug NAME, unplug NAME, silent NAME on|off,\n"
    "can-silent NAME NODE on|off, status, quit,\n"
    "  engine [NAME] stop|run        stop the engine of NAME (or of every module) at\n"
    "                                standstill, or let it run its drive cycle again\n"
    "  channel-length NAME ID N|off  answer live channel ID with N bytes (0..8) instead\n"
    "                                of its size, or with its size again\n"
    "and command faults:\n"
    "  fail NAME CODE N status S     the Nth request of command CODE (from now on) is\n"
    "                                answered with status byte S and not carried out\n"
    "  fail NAME CODE N silent       ... is taken but never answered\n"
    "  fail NAME CODE N unplug       ... is carried out, then the module leaves the bus\n"
    "                                (\"plug NAME\" brings it back)\n"
    "  fail NAME clear               disarms the faults of NAME that have not fired\n"
    "  CODE is a USB packet code (0x0023 erase sector, 0x0101 write boot-area page,\n"
    "  0x0022 write flash, 0x0021 exit boot loader, 0x0004 write memory); a fault\n"
    "  followed by \"node NODE\" takes CODE as the CAN command of frames to that node.\n";

namespace {

// Read-once cursor over the argument words; it keeps a reference, so the vector must outlive it.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}
  [[nodiscard]] bool Done() const { return at_ >= args_.size(); }
  std::string Next() { return args_[at_++]; }
  // Takes the next word whatever it looks like, so "--bus --lfc" sets the bus to "--lfc"; an
  // option as the last word throws with the option's name.
  std::string Value(const std::string& option) {
    if (Done()) throw std::invalid_argument(option + " needs a value");
    return Next();
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t at_ = 0;
};

// The whole text must parse: "12x" stops at 'x' and throws, and empty text, a leading '+' or
// space, a '-' for unsigned T and out-of-range values all report an error from from_chars.
template <typename T>
T Number(const std::string& option, const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(option + ": not a number: \"" + text + "\"");
  }
  return value;
}

double Rate(const std::string& option, const std::string& text) {
  const double rate = Number<double>(option, text);
  // Written as a negated range test so that a NaN, which from_chars accepts as "nan", fails too:
  // every comparison with NaN is false.
  if (!(rate >= 0.0 && rate <= 1.0)) throw std::invalid_argument(option + ": the rate must lie in 0..1");
  return rate;
}

// Splits on commas, for example "af2:1,do5:3" gives items "af2:1" and "do5:3". An empty list or a
// trailing comma yields an empty item, which throws for its missing colon. Duplicate node numbers
// are kept as given.
std::vector<vsim::CanNodeConfig> CanNodes(const std::string& list) {
  std::vector<vsim::CanNodeConfig> nodes;
  std::size_t from = 0;
  // Uses <= so the item after the last comma is read; after it, from becomes size + 1 and the loop
  // ends.
  while (from <= list.size()) {
    // find gives npos when no comma is left; min clamps that to the end of the list.
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string item = list.substr(from, comma - from);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("--can: expected KIND:NODE, got \"" + item + "\"");
    const std::string kind = item.substr(0, colon);
    vsim::CanNodeConfig node;
    if (kind == "do5") {
      node.kind = vsim::kKindDo5;
    } else if (kind == "af2") {
      node.kind = vsim::kKindAf2;
    } else if (kind == "dualaf2") {
      node.kind = vsim::kKindDualAf2;
    } else {
      throw std::invalid_argument("--can: unknown module kind \"" + kind + "\"");
    }
    // An empty node part, as in "af2:", is not a number and throws.
    const int number = Number<int>("--can", item.substr(colon + 1));
    if (number < 0 || number > 15) throw std::invalid_argument("--can: node number must be 0..15");
    // The range was checked above, so the narrowing cast keeps the value.
    node.node = static_cast<std::uint8_t>(number);
    nodes.push_back(node);
    from = comma + 1;
  }
  return nodes;
}

// A decimal number, or a hexadecimal one after "0x".
template <typename T>
T CodeNumber(const std::string& what, const std::string& text) {
  // from_chars in base 16 does not take the "0x" prefix, so it is stripped first, for example
  // "0x0023" parses its digits "0023" as 35. "0x" alone leaves no digits and throws, and a value
  // too large for T, such as "0x100" for a status byte, throws through result_out_of_range.
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string digits = hex ? text.substr(2) : text;
  T value{};
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::invalid_argument(what + ": not a number: \"" + text + "\"");
  }
  return value;
}

}  // namespace

// Gives command code that is outside this file the same decimal-or-hex reading the fail words use.
unsigned ParseCommandNumber(const std::string& what, const std::string& text) {
  return CodeNumber<unsigned>(what, text);
}

// words[0] is CODE, words[1] is N and words[2] the mode. For example "0x0022 2 status 5 node 3"
// gives code 0x22, occurrence 2, status 5 and CAN node 3. The status branch sets only status and
// leaves mode at its CommandFault default.
vsim::CommandFault ParseCommandFault(const std::vector<std::string>& words) {
  if (words.size() < 3) throw std::invalid_argument("fail: expected CODE N status S|silent|unplug");
  vsim::CommandFault fault;
  fault.code = CodeNumber<std::uint16_t>("fail: CODE", words[0]);
  fault.occurrence = CodeNumber<std::uint32_t>("fail: N", words[1]);
  if (fault.occurrence == 0) throw std::invalid_argument("fail: N counts from 1");
  std::size_t next = 3;
  // "status" without S leaves three words, fails this test and throws in the final branch.
  if (words[2] == "status" && words.size() > 3) {
    fault.status = CodeNumber<std::uint8_t>("fail: status", words[3]);
    next = 4;
  } else if (words[2] == "silent") {
    fault.mode = vsim::CommandFault::Mode::Silent;
  } else if (words[2] == "unplug") {
    fault.mode = vsim::CommandFault::Mode::Unplug;
  } else {
    throw std::invalid_argument("fail: expected status S, silent or unplug after N");
  }
  // "node NODE" counts only as exactly the last two words. Any other leftover throws with its
  // first word, and canNode otherwise keeps its default.
  if (next + 2 == words.size() && words[next] == "node") {
    const auto node = CodeNumber<unsigned>("fail: node", words[next + 1]);
    if (node > 15) throw std::invalid_argument("fail: node number must be 0..15");
    fault.canNode = static_cast<std::uint8_t>(node);
  } else if (next != words.size()) {
    throw std::invalid_argument("fail: unexpected \"" + words[next] + "\"");
  }
  return fault;
}

SimOptions ParseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  std::string state;
  std::string mapFile;
  // Holds a reference to args, which lives for the whole call.
  Arguments a(args);
  while (!a.Done()) {
    const std::string option = a.Next();
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--bus") {
      options.bus = a.Value(option);
    } else if (option == "--lfc" || option == "--gateway") {
      vsim::ModuleConfig config;
      config.name = a.Value(option);
      config.kind = option == "--lfc" ? vsim::kKindLfc : vsim::kKindDo5;
      options.modules.push_back(config);
    } else if (option == "--can") {
      // Only --gateway creates a DO5 entry here, so this requires that the module named last is a
      // gateway. A second --can for it replaces its list.
      if (options.modules.empty() || options.modules.back().kind != vsim::kKindDo5) {
        throw std::invalid_argument("--can must follow --gateway NAME");
      }
      options.modules.back().canNodes = CanNodes(a.Value(option));
    } else if (option == "--state") {
      state = a.Value(option);
    } else if (option == "--map") {
      // The map goes to the module named last, or to the first one.
      if (options.modules.empty()) {
        mapFile = a.Value(option);
      } else {
        options.modules.back().mapFile = a.Value(option);
      }
    } else if (option == "--latency-us") {
      // The latency is a count of microseconds and so cannot be negative; Number rejects a '-'.
      options.faults.latency = std::chrono::microseconds(Number<unsigned>(option, a.Value(option)));
    } else if (option == "--pace") {
      options.faults.pacing = true;
    } else if (option == "--drop") {
      // Repeated fault options overwrite each other, so the last one wins.
      options.faults.dropRate = Rate(option, a.Value(option));
    } else if (option == "--corrupt") {
      options.faults.corruptRate = Rate(option, a.Value(option));
    } else if (option == "--silent") {
      options.faults.silent = true;
    } else if (option == "--seed") {
      options.faults.seed = Number<std::uint32_t>(option, a.Value(option));
    } else {
      throw std::invalid_argument("unknown option \"" + option + "\"");
    }
  }
  // Returning here lets "--help" alone succeed without --bus.
  if (options.help) return options;
  if (options.bus.empty()) throw std::invalid_argument("--bus DIR is required");
  // With no module options, a single default-constructed ModuleConfig stands for the default
  // module.
  if (options.modules.empty()) options.modules.emplace_back();
  // This runs after the loop, so with "--map a --lfc x --map b" the early "a" replaces x's "b".
  if (!mapFile.empty()) options.modules.front().mapFile = mapFile;
  // The first module gets FILE and the others FILE.NAME: with "--state s.bin", modules lfc and gw
  // get s.bin and s.bin.gw. An empty state makes the loop skip every module.
  for (std::size_t i = 0; i < options.modules.size() && !state.empty(); ++i) {
    options.modules[i].stateFile = i == 0 ? state : state + "." + options.modules[i].name;
  }
  return options;
}
