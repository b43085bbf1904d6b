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

#include "commands.h"
#include "options.h"
#include "simbus.h"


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
    while (std::getline(std::cin, line)) {
      if (!RunSimCommand(*bus, line, std::cout, std::cerr)) ::kill(::getpid(), SIGTERM);
    }
  });
  commands.detach();

  int signal = 0;
  sigwait(&stopSignals, &signal);
  bus->Stop();
  std::cout << "veltro-sim: stopped" << std::endl;
  std::_Exit(0);  // the command thread may still block on standard input
}
