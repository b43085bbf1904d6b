// veltro-sim: serves simulated modules on a virtual HID bus folder until
// interrupted (SIGINT, SIGTERM) or told "quit" on standard input.

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "options.h"
#include "simbus.h"

namespace {

// "fail NAME ...": arms a command fault, or disarms them with "clear".
bool FailCommand(vsim::SimModule& module, const std::vector<std::string>& words) {
  if (words.size() == 1 && words[0] == "clear") {
    module.ClearCommandFaults();
    return true;
  }
  try {
    module.FailCommand(ParseCommandFault(words));
    return true;
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << std::endl;
    return false;
  }
}

// "engine [NAME] stop|run": stops the engine of one module (or of every
// module) at standstill, or lets it run its drive cycle again.
bool EngineCommand(vsim::SimBus& bus, const std::string& name, const std::string& action) {
  if (action != "stop" && action != "run") {
    std::cerr << "engine: expected stop or run" << std::endl;
    return false;
  }
  std::vector<vsim::SimModule*> modules = bus.Modules();
  if (!name.empty()) {
    vsim::SimModule* module = bus.Find(name);
    if (module == nullptr) {
      std::cerr << "no module named \"" << name << "\"" << std::endl;
      return false;
    }
    modules = {module};
  }
  for (vsim::SimModule* module : modules) {
    if (action == "stop")
      module->HoldEngine(0.0, 0.0);
    else
      module->ResumeEngine();
  }
  return true;
}

// "channel-length NAME ID BYTES|off": answers one channel with a reply of
// the wrong length.
bool ChannelLengthCommand(vsim::SimModule& module, const std::vector<std::string>& args) {
  try {
    if (args.size() != 2) throw std::invalid_argument("channel-length: expected ID BYTES|off");
    const unsigned id = ParseCommandNumber("channel-length: ID", args[0]);
    if (id > 255) throw std::invalid_argument("channel-length: ID must be 0..255");
    std::optional<int> bytes;
    if (args[1] != "off") bytes = static_cast<int>(ParseCommandNumber("channel-length: BYTES", args[1]));
    if (bytes && *bytes > 8) throw std::invalid_argument("channel-length: BYTES must be 0..8");
    module.SetChannelReplyLength(static_cast<std::uint8_t>(id), bytes);
    return true;
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << std::endl;
    return false;
  }
}

void Command(vsim::SimBus& bus, const std::string& line) {
  std::istringstream in(line);
  std::string verb, name;
  in >> verb >> name;
  std::vector<std::string> args;
  for (std::string word; in >> word;) args.push_back(word);
  const std::string arg1 = args.size() > 0 ? args[0] : "";
  const std::string arg2 = args.size() > 1 ? args[1] : "";
  if (verb.empty()) return;
  if (verb == "quit") {
    ::kill(::getpid(), SIGTERM);
    return;
  }
  if (verb == "engine") {
    // The module's name may be left out: "engine stop" is for every module.
    const bool all = args.empty();
    if (EngineCommand(bus, all ? "" : name, all ? name : arg1)) std::cout << "ok" << std::endl;
    return;
  }
  if (verb == "status") {
    for (vsim::SimModule* m : bus.Modules()) {
      const vsim::Counters c = m->GetCounters();
      std::cout << m->Config().name << ": " << (m->IsPlugged() ? "plugged" : "unplugged")
                << (m->InBootloader() ? ", boot loader" : "") << ", reports in " << c.reportsIn << ", out "
                << c.reportsOut << ", packets in " << c.packetsIn << ", out " << c.packetsOut
                << ", failed commands " << c.failedCommands << std::endl;
    }
    return;
  }
  vsim::SimModule* module = bus.Find(name);
  if (module == nullptr) {
    std::cerr << "no module named \"" << name << "\"" << std::endl;
    return;
  }
  if (verb == "plug") {
    if (!module->Plug()) std::cerr << name << ": cannot create the socket" << std::endl;
  } else if (verb == "unplug") {
    module->Unplug();
  } else if (verb == "silent" && (arg1 == "on" || arg1 == "off")) {
    vsim::Faults faults = module->GetFaults();
    faults.silent = arg1 == "on";
    module->SetFaults(faults);
  } else if (verb == "can-silent" && (arg2 == "on" || arg2 == "off") && !arg1.empty()) {
    module->SetCanNodeSilent(static_cast<std::uint8_t>(std::stoi(arg1)), arg2 == "on");
  } else if (verb == "fail") {
    if (!FailCommand(*module, args)) return;
  } else if (verb == "channel-length") {
    if (!ChannelLengthCommand(*module, args)) return;
  } else {
    std::cerr << "unknown command: " << line << std::endl;
    return;
  }
  std::cout << "ok" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  try {
    options = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "veltro-sim: " << e.what() << " (see --help)" << std::endl;
    return 1;
  }
  if (options.help) {
    std::cout << kSimUsage;
    return 0;
  }

  // Every thread inherits the blocked signals; the main thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<vsim::SimBus> bus;
  try {
    bus = std::make_unique<vsim::SimBus>(options.bus);
    for (const vsim::ModuleConfig& config : options.modules) bus->AddModule(config).SetFaults(options.faults);
  } catch (const std::exception& e) {
    std::cerr << "veltro-sim: " << e.what() << std::endl;
    return 1;
  }
  std::cout << "veltro-sim: serving " << bus->Folder() << std::endl;
  for (vsim::SimModule* m : bus->Modules()) std::cout << m->Describe() << std::endl;
  std::cout << "ready" << std::endl;

  // Commands on standard input; end of input only ends the commands.
  std::thread commands([&bus] {
    std::string line;
    while (std::getline(std::cin, line)) Command(*bus, line);
  });
  commands.detach();

  int signal = 0;
  sigwait(&stopSignals, &signal);
  bus->Stop();
  std::cout << "veltro-sim: stopped" << std::endl;
  std::_Exit(0);  // the command thread may still block on standard input
}
