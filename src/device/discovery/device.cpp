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
    bootloaderId_ = std::make_unique<TDeviceID>(KindDO5Bootloader, TransportUSB, ProductIdOfKind(KindDO5Bootloader));
  }
  if (transport == TransportUSB) {
    usb_ = std::make_unique<TUSB>(static_cast<std::uint16_t>(address));
    if (IsGatewayKind(kind)) {
      ownCan_ = std::make_unique<TCAN>(usb_.get());
      can_ = ownCan_.get();
    }
  } else if (parent != nullptr) {
    can_ = parent->Can();
  }
  CreateDriver();
}

void TDevice::CreateDriver() {
  const std::uint8_t kind = id_->Kind;
  const int node = id_->Address;
  if (id_->IsUSB()) {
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

TDeviceList::~TDeviceList() { Clear(); }

int TDeviceList::Add(std::unique_ptr<TDevice> device) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  devices_.push_back(std::move(device));
  return static_cast<int>(devices_.size()) - 1;
}

int TDeviceList::IndexOf(const TDevice* device) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].get() == device) return static_cast<int>(i);
  }
  return -1;
}

TDevice* TDeviceList::Get(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[static_cast<std::size_t>(index)].get()
                                                                 : nullptr;
}

int TDeviceList::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int>(devices_.size());
}

// CAN modules are always added after their gateway, so destroying from the
// back never leaves a module whose gateway's link is gone.
void TDeviceList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  while (!devices_.empty()) devices_.pop_back();
}

TDevice* TDeviceList::FindEqual(const TDeviceID& id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& device : devices_) {
    if (device->Id().Equals(id)) return device.get();
  }
  return nullptr;
}

TDevice* TDeviceList::FindBest(const TDeviceID& id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TDevice* lastCan = nullptr;
  for (const auto& device : devices_) {
    if (!device->Connected() || !device->Id().Matches(id)) continue;
    if (device->Id().IsUSB()) return device.get();
    lastCan = device.get();
  }
  return lastCan;
}
