/*
 * Owns the simulated modules of one bus folder. AddModule checks that the name is new and that any
 * vehicleOf names a module already added, creates the module with a pointer to that older module,
 * plugs it and keeps it only when plugging succeeds. Teardown goes newest first, stopping and then
 * destroying, so a module that shares a vehicle is gone before the module it points to.
 */
#include "simbus.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "usbmodule.h"

namespace vsim {

ModuleConfig WidebandGatewayConfig(std::string vehicleOf) {
  ModuleConfig gateway;
  gateway.name = "gateway";
  gateway.kind = kKindDo5;
  gateway.canNodes = {{kKindAf2, 0}};
  gateway.vehicleOf = std::move(vehicleOf);
  return gateway;
}

SimBus::SimBus(std::string folder) : folder_(std::move(folder)) {
  std::error_code error;
  // The error is ignored and the directory test decides, so an existing folder is accepted.
  std::filesystem::create_directories(folder_, error);
  if (!std::filesystem::is_directory(folder_)) throw std::runtime_error(folder_ + ": cannot create the bus folder");
}

std::unique_ptr<SimBus> SimBus::CreateTemporary() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veltro-bus-XXXXXX").string();
  // mkdtemp creates the folder and replaces the XXXXXX in pattern in place.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary bus folder");
  auto bus = std::make_unique<SimBus>(pattern);
  bus->removeFolder_ = true;
  return bus;
}

SimBus::~SimBus() {
  Stop();
  while (!modules_.empty()) modules_.pop_back();
  if (removeFolder_) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

SimModule& SimBus::AddModule(ModuleConfig config) {
  if (Find(config.name) != nullptr) throw std::runtime_error("a module named \"" + config.name + "\" is already on the bus");
  UsbModule* vehicle = nullptr;
  if (!config.vehicleOf.empty()) {
    // The cast holds because AddModule is the only place that adds modules, and it adds only
    // UsbModule.
    vehicle = static_cast<UsbModule*>(Find(config.vehicleOf));
    if (vehicle == nullptr) throw std::runtime_error("no module named \"" + config.vehicleOf + "\" to share a vehicle with");
  }
  auto module = std::make_unique<UsbModule>(folder_, std::move(config), vehicle);
  // On failure the new module is destroyed with its unique_ptr and the bus keeps no entry for it.
  if (!module->Plug()) throw std::runtime_error("cannot create the socket of module \"" + module->Config().name + "\"");
  modules_.push_back(std::move(module));
  return *modules_.back();
}

SimModule* SimBus::Find(const std::string& name) {
  for (const auto& m : modules_) {
    if (m->Config().name == name) return m.get();
  }
  return nullptr;
}

std::vector<SimModule*> SimBus::Modules() {
  std::vector<SimModule*> list;
  for (const auto& m : modules_) list.push_back(m.get());
  return list;
}

// Newest first, as they are destroyed: a module that shares another's
// vehicle stops before it.
void SimBus::Stop() {
  for (auto m = modules_.rbegin(); m != modules_.rend(); ++m) static_cast<UsbModule*>(m->get())->Stop();
}

}  // namespace vsim
