// The modules of `veltro --demo`: an LFC simulated in this process on a
// virtual HID bus in a temporary folder, its engine running a drive cycle,
// its dial trim knobs apart, and beside it a DO5 gateway whose AF2
// wide-band module reads the LFC's exhaust. The host stack is pointed at the bus for the
// module's life; the folder goes with it. With `engineStopped` the engine
// stands still (no RPM, "Engine Running" clear), so that the module can be
// updated as on a parked vehicle.
#pragma once

#include <memory>

namespace vsim {
class SimBus;
}  // namespace vsim

class TDemoModule {
 public:
  explicit TDemoModule(bool engineStopped = false);
  ~TDemoModule();
  TDemoModule(const TDemoModule&) = delete;
  TDemoModule& operator=(const TDemoModule&) = delete;

 private:
  std::unique_ptr<vsim::SimBus> bus_;
};
