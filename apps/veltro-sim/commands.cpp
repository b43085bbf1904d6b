/*
 * Parses and carries out the simulator's text commands. RunSimCommand splits a line into verb,
 * module name and remaining words, answers the commands that need no module (quit, engine, status)
 * first, then looks the module up and dispatches; the helpers check their words and report
 * problems on err. Every error still returns true, so only quit ends the command loop.
 */
#include "commands.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "options.h"

namespace {

// "fail NAME ...": arms a command fault, or disarms them with "clear".
bool FailCommand(vsim::SimModule& module, const std::vector<std::string>& words, std::ostream& err) {
  // Only the single word "clear" disarms; anything else, including "clear" with more words, goes
  // to ParseCommandFault, whose invalid_argument becomes an error line.
  if (words.size() == 1 && words[0] == "clear") {
    module.ClearCommandFaults();
    return true;
  }
  try {
    module.FailCommand(ParseCommandFault(words));
    return true;
  } catch (const std::invalid_argument& e) {
    err << e.what() << std::endl;
    return false;
  }
}

// "engine [NAME] stop|run": stops the engine of one module (or of every
// module) at standstill, or lets it run its drive cycle again.
bool EngineCommand(vsim::SimBus& bus, const std::string& name, const std::string& action, std::ostream& err) {
  if (action != "stop" && action != "run") {
    err << "engine: expected stop or run" << std::endl;
    return false;
  }
  // Starts with every module; a name narrows it to that one or fails without touching any.
  std::vector<vsim::SimModule*> modules = bus.Modules();
  if (!name.empty()) {
    vsim::SimModule* module = bus.Find(name);
    if (module == nullptr) {
      err << "no module named \"" << name << "\"" << std::endl;
      return false;
    }
    modules = {module};
  }
  for (vsim::SimModule* module : modules) {
    // stop holds both engine values at zero until run resumes the engine.
    if (action == "stop")
      module->HoldEngine(0.0, 0.0);
    else
      module->ResumeEngine();
  }
  return true;
}

// "channel-length NAME ID BYTES|off": answers one channel with a reply of
// the wrong length.
bool ChannelLengthCommand(vsim::SimModule& module, const std::vector<std::string>& args, std::ostream& err) {
  try {
    if (args.size() != 2) throw std::invalid_argument("channel-length: expected ID BYTES|off");
    const unsigned id = ParseCommandNumber("channel-length: ID", args[0]);
    if (id > 255) throw std::invalid_argument("channel-length: ID must be 0..255");
    std::optional<int> bytes;
    // "off" passes an empty optional; e.g. args "40 3" set channel 40's reply to 3 bytes.
    if (args[1] != "off") bytes = static_cast<int>(ParseCommandNumber("channel-length: BYTES", args[1]));
    if (bytes && *bytes > 8) throw std::invalid_argument("channel-length: BYTES must be 0..8");
    module.SetChannelReplyLength(static_cast<std::uint8_t>(id), bytes);
    return true;
  } catch (const std::invalid_argument& e) {
    err << e.what() << std::endl;
    return false;
  }
}

}  // namespace

bool RunSimCommand(vsim::SimBus& bus, const std::string& line, std::ostream& out, std::ostream& err) {
  std::istringstream in(line);
  std::string verb, name;
  in >> verb >> name;
  std::vector<std::string> args;
  for (std::string word; in >> word;) args.push_back(word);
  const std::string arg1 = args.size() > 0 ? args[0] : "";
  const std::string arg2 = args.size() > 1 ? args[1] : "";
  if (verb.empty()) return true;
  if (verb == "quit") return false;
  if (verb == "engine") {
    // The module's name may be left out: "engine stop" is for every module.
    const bool all = args.empty();
    // With nothing after the name, the name slot holds the action: "engine stop" gives name
    // "stop", args empty, so all modules stop; "engine m1 run" uses m1 and run.
    if (EngineCommand(bus, all ? "" : name, all ? name : arg1, err)) out << "ok" << std::endl;
    return true;
  }
  if (verb == "status") {
    // Needs no module name, so it is answered before the lookup below.
    for (vsim::SimModule* m : bus.Modules()) {
      const vsim::Counters c = m->GetCounters();
      out << m->Config().name << ": " << (m->IsPlugged() ? "plugged" : "unplugged")
                << (m->InBootloader() ? ", boot loader" : "") << ", reports in " << c.reportsIn << ", out "
                << c.reportsOut << ", packets in " << c.packetsIn << ", out " << c.packetsOut
                << ", failed commands " << c.failedCommands << std::endl;
    }
    return true;
  }
  // Every other verb needs an existing module; an unknown name is reported and the loop continues.
  vsim::SimModule* module = bus.Find(name);
  if (module == nullptr) {
    err << "no module named \"" << name << "\"" << std::endl;
    return true;
  }
  if (verb == "plug") {
    if (!module->Plug()) err << name << ": cannot create the socket" << std::endl;
  } else if (verb == "unplug") {
    module->Unplug();
  } else if (verb == "silent" && (arg1 == "on" || arg1 == "off")) {
    vsim::Faults faults = module->GetFaults();
    faults.silent = arg1 == "on";
    module->SetFaults(faults);
  } else if (verb == "can-silent" && (arg2 == "on" || arg2 == "off") && !arg1.empty()) {
    module->SetCanNodeSilent(static_cast<std::uint8_t>(std::stoi(arg1)), arg2 == "on");
  } else if (verb == "fail") {
    if (!FailCommand(*module, args, err)) return true;
  } else if (verb == "channel-length") {
    if (!ChannelLengthCommand(*module, args, err)) return true;
  } else {
    err << "unknown command: " << line << std::endl;
    return true;
  }
  out << "ok" << std::endl;
  return true;
}
