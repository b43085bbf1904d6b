#include "demomodule.h"

#include "device/link/hidbackend.h"
#include "simbus.h"

TDemoModule::TDemoModule(bool engineStopped) : bus_(vsim::SimBus::CreateTemporary()) {
  SetHIDBusFolder(bus_->Folder());
  // The engine model sweeps from idle to near wide-open throttle and back,
  // so the gauges move and the traced cell walks the table.
  vsim::SimModule& module = bus_->AddModule({});
  module.SetTrimKnobs(1.6, 2.5, 3.4);
  if (engineStopped) module.HoldEngine(0.0, 0.0);
  // A DO5 gateway with a wide-band AF2 on its CAN bus, in the LFC's
  // exhaust: a log of the LFC's channels with the AF2's air/fuel ratio
  // beside them gives fuel suggestions for the LFC's map.
  bus_->AddModule(vsim::WidebandGatewayConfig(module.Config().name));
}

TDemoModule::~TDemoModule() {
  SetHIDBusFolder("");
  bus_.reset();
}
