// One module known to the device manager, with its links and its driver.
//
// A USB module owns its packet link and, for the output modules that are
// gateways (kinds 1-3), the CAN link of its bus. A CAN module uses its
// gateway's CAN link. The objects stay when the module disconnects, so a
// module that comes back uses the same link and driver.
#pragma once

#include <atomic>
#include <memory>

#include "common/locklist.h"
#include "device/drivers/do5.h"
#include "device/discovery/deviceid.h"

class TUSB;
class TCAN;

class TDevice {
 public:
  // `parent` is the gateway of a CAN module (null on USB). Creates the id,
  // the links and the driver that the kind and transport call for.
  TDevice(TDevice* parent, std::int32_t address, std::uint8_t transport, std::uint8_t kind);
  ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  [[nodiscard]] bool Connected() const { return connected_; }
  void SetConnected(bool connected) { connected_ = connected; }

  [[nodiscard]] const TDeviceID& Id() const { return *id_; }
  // The id shared as the Parent of this module's CAN children.
  [[nodiscard]] const std::shared_ptr<const TDeviceID>& SharedId() const { return id_; }
  // The id under which this module's boot loader shows up on USB; null for
  // kinds without one.
  [[nodiscard]] const TDeviceID* BootloaderId() const { return bootloaderId_.get(); }
  // Null for kinds without a driver.
  [[nodiscard]] TZR5* Driver() const { return driver_.get(); }
  [[nodiscard]] TUSB* Usb() const { return usb_.get(); }
  [[nodiscard]] TCAN* Can() const { return can_; }

  // Scan bookkeeping, written by the scan thread.
  std::atomic<bool> Unseen{false};
  // Scans without an answer since the module last became connected (CAN).
  std::atomic<int> MissCount{0};

 private:
  void CreateDriver();

  std::shared_ptr<const TDeviceID> id_;
  std::unique_ptr<TDeviceID> bootloaderId_;
  std::unique_ptr<TUSB> usb_;
  std::unique_ptr<TCAN> ownCan_;  // a gateway's bus
  TCAN* can_ = nullptr;           // ownCan_, or the gateway's
  std::unique_ptr<TZR5> driver_;
  std::atomic<bool> connected_{false};
};

// Every known module, in the order first seen; owns them. A CAN module is
// always listed after its gateway, so Clear, which destroys the last first,
// never leaves a module whose gateway's link is gone.
class TDeviceList : public TLockList<std::unique_ptr<TDevice>> {
 public:
  // The first device whose id Equals `id`.
  TDevice* FindEqual(const TDeviceID& id);
  // Among the devices whose id Matches `id`: the first connected USB device,
  // else the last connected CAN device, else null.
  TDevice* FindBest(const TDeviceID& id);
};
