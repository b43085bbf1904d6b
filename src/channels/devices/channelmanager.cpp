/*
 * Keeps one channel device per module the device manager reports, creating each when the device
 * list changes: either directly in DevicesChanged, or in a background maker thread fed by a queue.
 * Queued modules keep the channel ids subscribed before their device exists; Create replays them,
 * sets OnSample and starts the device. Locks are always taken device list first, then queue; the
 * maker drops the queue lock before Create. Sample listeners are called from the devices' polling
 * threads.
 */
#include "channels/devices/channelmanager.h"

#include "channels/devices/channeldeviceaf2.h"
#include "channels/devices/channeldevicedo5.h"
#include "channels/devices/channeldevicedualaf2.h"
#include "channels/devices/channeldevicelfc.h"
#include "device/discovery/devicemanager.h"

#include <algorithm>

TChanManager::TChanManager(TDevManager* devManager, std::uint8_t lookupMode, TDeviceCreation creation)
    : DevManager(devManager), LookupMode(lookupMode), creation_(creation) {
  if (creation_ == TDeviceCreation::InBackground) maker_ = std::thread([this] { MakerLoop(); });
  if (DevManager) DevManager->AddChangeListener(TNotifyEvent::Of<&TChanManager::DevicesChanged>(this));
}

TChanManager::~TChanManager() {
  // The listener is removed first so no queuing starts during teardown. The maker is stopped and
  // joined before the devices are cleared, as Create adds to that list.
  if (DevManager) DevManager->RemoveChangeListener(TNotifyEvent::Of<&TChanManager::DevicesChanged>(this));
  if (maker_.joinable()) {
    {
      std::lock_guard lock(makingLock_);
      // Set under the queue lock so the maker's wait cannot miss it.
      stopping_ = true;
    }
    wake_.notify_all();
    maker_.join();
  }
  Devices.Clear();
}

void TChanManager::Subscribe(const TDeviceID& deviceID, std::uint32_t channelId) {
  Devices.Lock();
  if (auto* device = Devices.FindByDeviceID(deviceID)) {
    device->Subscribe(channelId);
  } else {
    std::lock_guard lock(makingLock_);
    // Not built yet: the id is kept with the queued entry and subscribed when Create makes the
    // device; with no entry it is dropped.
    if (const int index = MakingIndex(deviceID); index >= 0)
      making_[static_cast<std::size_t>(index)].Subscribed.push_back(channelId);
  }
  Devices.Unlock();
}

void TChanManager::Unsubscribe(const TDeviceID& deviceID, std::uint32_t channelId) {
  Devices.Lock();
  if (auto* device = Devices.FindByDeviceID(deviceID)) {
    device->Unsubscribe(channelId);
  } else {
    std::lock_guard lock(makingLock_);
    if (const int index = MakingIndex(deviceID); index >= 0) {
      std::vector<std::uint32_t>& subscribed = making_[static_cast<std::size_t>(index)].Subscribed;
      // Removes one occurrence, matching one duplicate Subscribe.
      if (const auto it = std::find(subscribed.begin(), subscribed.end(), channelId); it != subscribed.end())
        subscribed.erase(it);
    }
  }
  Devices.Unlock();
}

int TChanManager::MakingIndex(const TDeviceID& id) const {
  for (std::size_t i = 0; i < making_.size(); ++i) {
    const TDeviceID& made = making_[i].Id;
    // The caller holds makingLock_. Any lookup mode other than exact compares with Matches.
    if (LookupMode == LookupExact ? made.Equals(id) : made.Matches(id)) return static_cast<int>(i);
  }
  return -1;
}

bool TChanManager::Making() const {
  std::lock_guard lock(makingLock_);
  return !making_.empty();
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
    // Other kinds give null; Create still removes their queue entry, so the next DevicesChanged
    // queues them again.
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
    if (creation_ == TDeviceCreation::OnOwnerThread) {
      Create(*id);
      continue;
    }
    // Under the list's lock: a device that the maker lists meanwhile is
    // either found or still queued, never queued twice.
    Devices.Lock();
    if (!Devices.FindByDeviceID(*id)) {
      std::lock_guard lock(makingLock_);
      if (MakingIndex(*id) < 0) making_.push_back({*id, {}});
    }
    Devices.Unlock();
  }
  ids->UnlockList();
  // Woken once per change, even when nothing was queued; the maker rechecks the queue.
  wake_.notify_one();
}

void TChanManager::Create(const TDeviceID& id) {
  // Built before taking the list lock, so the module reads in the constructors do not hold up
  // Subscribe and Unsubscribe.
  std::unique_ptr<TChannelDevice> device = MakeDevice(id);
  Devices.Lock();
  std::vector<std::uint32_t> subscribed;
  {
    std::lock_guard lock(makingLock_);
    // Under the list lock, subscriptions made while the id was queued are in its entry and later
    // ones find the device, so none is lost.
    if (const int index = MakingIndex(id); index >= 0) {
      subscribed = std::move(making_[static_cast<std::size_t>(index)].Subscribed);
      making_.erase(making_.begin() + index);
    }
  }
  if (device) {
    // Set before Start, as the polling thread calls it; it runs SampleTaken for this device.
    device->OnSample = [this, sampled = device.get()] { SampleTaken(*sampled); };
    for (const std::uint32_t channel : subscribed) device->Subscribe(channel);
    device->Start();
    Devices.Add(std::move(device));
  }
  Devices.Unlock();
}

void TChanManager::MakerLoop() {
  for (;;) {
    TDeviceID next;
    {
      std::unique_lock lock(makingLock_);
      wake_.wait(lock, [this] { return stopping_ || !making_.empty(); });
      if (stopping_) return;
      // Copied, not popped: Create removes the entry. Pending entries are abandoned once stopping_
      // is set.
      next = making_.front().Id;
    }
    Create(next);
  }
}

TChanManager::TListenerId TChanManager::AddSampleListener(TSampleListener listener) {
  std::lock_guard lock(listenerLock_);
  // The id returned is the key RemoveSampleListener needs.
  sampleListeners_.emplace_back(++lastListenerId_, std::move(listener));
  return lastListenerId_;
}

void TChanManager::RemoveSampleListener(TListenerId id) {
  std::lock_guard lock(listenerLock_);
  std::erase_if(sampleListeners_, [id](const auto& entry) { return entry.first == id; });
}

void TChanManager::SampleTaken(TChannelDevice& device) {
  std::lock_guard lock(listenerLock_);
  // Runs on the device's polling thread with listenerLock_ held, so RemoveSampleListener waits for
  // a notification in progress to end.
  for (const auto& [id, listener] : sampleListeners_) listener(device);
}
