/*
 * Builds each module's id, links and driver from its kind and transport, and finds modules in the
 * list. The constructor shares the parent's id as Parent. It creates a USB link for USB modules
 * and an owned CAN link for gateway kinds, while CAN modules borrow their parent's link.
 * CreateDriver then picks a driver by kind, and the destructor frees the driver before the links
 * it uses.
 */
#include "device/discovery/device.h"

#include "device/drivers/af2.h"
#include "device/link/can.h"
#include "device/drivers/do5can.h"
#include "device/drivers/do5can2ndfuel.h"
#include "device/drivers/do5canignition.h"
#include "device/drivers/do5usb.h"
#include "device/drivers/dualaf2.h"
#include "device/drivers/lfcusb.h"
#include "device/link/usb.h"

namespace {

bool IsGatewayKind(std::uint8_t kind) { return kind == KindDO5 || kind == KindDO5SFM || kind == KindDO5Ignition; }

bool HasBootloader(std::uint8_t kind) { return IsGatewayKind(kind) || kind == KindDO5Tester || kind == KindLFC; }

}  // namespace

TDevice::TDevice(TDevice* parent, std::int32_t address, std::uint8_t transport, std::uint8_t kind)
    : id_(std::make_shared<const TDeviceID>(kind, transport, address, parent != nullptr ? parent->SharedId() : nullptr)) {
  if (HasBootloader(kind)) {
    // Kinds with a boot loader get a separate USB id for it, with the boot loader's product id as
    // its address.
    bootloaderId_ = std::make_unique<TDeviceID>(KindDO5Bootloader, TransportUSB, ProductIdOfKind(KindDO5Bootloader));
  }
  if (transport == TransportUSB) {
    usb_ = std::make_unique<TUSB>(static_cast<std::uint16_t>(address));
    if (IsGatewayKind(kind)) {
      ownCan_ = std::make_unique<TCAN>(usb_.get());
      can_ = ownCan_.get();
    }
  } else if (parent != nullptr) {
    // A CAN module without a parent gets no link, so CreateDriver leaves it without a driver.
    can_ = parent->Can();
  }
  CreateDriver();
}

void TDevice::CreateDriver() {
  const std::uint8_t kind = id_->Kind;
  const int node = id_->Address;
  if (id_->IsUSB()) {
    // USB kinds from KindDO5 up to KindDO5Tester share one USB driver; other USB kinds except
    // KindLFC get none.
    if (kind >= KindDO5 && kind <= KindDO5Tester) driver_ = std::make_unique<TZR5USB>(usb_.get());
    if (kind == KindLFC) driver_ = std::make_unique<TLFCUSB>(usb_.get());
    return;
  }
  if (can_ == nullptr) return;
  switch (kind) {
    case KindDO5:
      driver_ = std::make_unique<TZR5CAN>(can_, node);
      break;
    case KindDO5SFM:
      driver_ = std::make_unique<TZR5CAN2ndFuel>(can_, node);
      break;
    case KindDO5Ignition:
      driver_ = std::make_unique<TZR5CANIgnition>(can_, node);
      break;
    case KindAF2:
      driver_ = std::make_unique<TAF2>(can_, node);
      break;
    case KindDualAF2:
      driver_ = std::make_unique<TDualAF2>(can_, node);
      break;
    default:
      break;
  }
}

// The driver goes first: it uses the links.
TDevice::~TDevice() {
  driver_.reset();
  ownCan_.reset();
  usb_.reset();
}

TDevice* TDeviceList::FindEqual(const TDeviceID& id) {
  return FindFirst([&](const TDevice& device) { return device.Id().Equals(id); });
}

TDevice* TDeviceList::FindBest(const TDeviceID& id) {
  TDevice* lastCan = nullptr;
  // The first connected USB match is returned at once. CAN matches keep overwriting lastCan, so
  // the last one in list order wins.
  for (TDevice* device : Hold()) {
    if (!device->Connected() || !device->Id().Matches(id)) continue;
    if (device->Id().IsUSB()) return device;
    lastCan = device;
  }
  return lastCan;
}
