#include "channels/devices/channelmanager.h"

#include "channels/devices/channeldeviceaf2.h"
#include "channels/devices/channeldevicedo5.h"
#include "channels/devices/channeldevicedualaf2.h"
#include "channels/devices/channeldevicelfc.h"
#include "device/discovery/devicemanager.h"

TChanManager::TChanManager(TDevManager* devManager, std::uint8_t lookupMode)
    : DevManager(devManager), LookupMode(lookupMode) {
  if (DevManager) DevManager->AddChangeListener(TNotifyEvent::Of<&TChanManager::DevicesChanged>(this));
}

TChanManager::~TChanManager() {
  if (DevManager) DevManager->RemoveChangeListener(TNotifyEvent::Of<&TChanManager::DevicesChanged>(this));
  Devices.Clear();
}

void TChanManager::Subscribe(const TDeviceID& deviceID, std::uint32_t channelId) {
  Devices.Lock();
  if (auto* device = Devices.FindByDeviceID(deviceID)) device->Subscribe(channelId);
  Devices.Unlock();
}

void TChanManager::Unsubscribe(const TDeviceID& deviceID, std::uint32_t channelId) {
  Devices.Lock();
  if (auto* device = Devices.FindByDeviceID(deviceID)) device->Unsubscribe(channelId);
  Devices.Unlock();
}

double TChanManager::GetValue(const TDeviceID& deviceID, std::uint32_t channelId) {
  auto* device = Devices.FindByDeviceID(deviceID);
  return device ? device->GetValue(channelId) : 0.0;
}

bool TChanManager::IsUpdating(const TDeviceID& deviceID) {
  auto* device = Devices.FindByDeviceID(deviceID);
  return device && device->Updating;
}

bool TChanManager::HasValue(const TDeviceID& deviceID, std::uint32_t channelId) {
  auto* device = Devices.FindByDeviceID(deviceID);
  return device && device->HasValue(channelId);
}

std::unique_ptr<TChannelDevice> TChanManager::MakeDevice(const TDeviceID& id) {
  switch (id.Kind) {
    case KindDO5:
    case KindDO5SFM:
    case KindDO5Ignition:
      return std::make_unique<TChannelDeviceDO5>(DevManager, LookupMode, id);
    case KindLFC:
      return std::make_unique<TChannelDeviceLFC>(DevManager, LookupMode, id);
    case KindAF2:
      return std::make_unique<TChannelDeviceAF2>(DevManager, LookupMode, id);
    case KindDualAF2:
      return std::make_unique<TChannelDeviceDualAF2>(DevManager, LookupMode, id);
    default:
      return nullptr;
  }
}

void TChanManager::DevicesChanged(void* /*sender*/) {
  if (!DevManager) return;
  TDeviceIDList* ids = nullptr;
  if (LookupMode == LookupExact) {
    ids = &DevManager->ConnectedIds();
  } else if (LookupMode == LookupMatching) {
    ids = &DevManager->DistinctIds();
  } else {
    return;
  }
  ids->LockList();
  for (int i = 0; i < ids->Count(); ++i) {
    const TDeviceID* id = ids->Get(i);
    if (Devices.FindByDeviceID(*id)) continue;
    if (auto device = MakeDevice(*id)) {
      device->Start();
      Devices.Add(std::move(device));
    }
  }
  ids->UnlockList();
}
