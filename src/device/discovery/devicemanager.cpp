/*
 * Keeps the manager's view of modules in step with background scans. StartScan copies the
 * connected ids into previousIds_, then starts a TEnumerateThread over devices_. When that thread
 * ends, it posts ScanFinished to the dispatcher. ScanFinished rebuilds connectedIds_ and
 * distinctIds_ from the connected devices, and fires the change listeners only when the connected
 * set differs from the copy. scanning_ stays true from StartScan until ScanFinished, which blocks
 * a second scan in between.
 */
#include "device/discovery/devicemanager.h"

#include "device/discovery/dispatcher.h"
#include "device/discovery/enumeratethread.h"

TDevManager::TDevManager(TDispatcher& dispatcher)
    : dispatcher_(dispatcher), previousIds_(std::make_unique<TDeviceIDList>()),
      self_(std::make_shared<TDevManager*>(this)) {}

TDevManager::~TDevManager() {
  // self_ goes first, so a ScanFinished still queued on the dispatcher finds its weak pointer
  // expired. Resetting scanThread_ then joins a running scan before devices_, which that scan
  // walks, is cleared.
  self_.reset();
  scanThread_.reset();
  devices_.Clear();
}

int TDevManager::StartScan() {
  if (scanning_) return 0;
  // connectedIds_ changes only in ScanFinished, so this copy is the set from the previous scan,
  // kept for ConnectedSetChanged.
  previousIds_ = std::make_unique<TDeviceIDList>(connectedIds_);
  scanThread_.reset();
  scanThread_ = std::make_unique<TEnumerateThread>(true, devices_);
  std::weak_ptr<TDevManager*> self = self_;
  TDispatcher& dispatcher = dispatcher_;
  // This runs on the scan thread, so it only posts. The posted call holds a weak pointer and does
  // nothing once the manager is destroyed.
  scanThread_->OnTerminate = [self, &dispatcher] {
    dispatcher.Post([self] {
      if (const auto manager = self.lock()) (*manager)->ScanFinished();
    });
  };
  scanning_ = true;
  scanThread_->Start();
  return 0;
}

void TDevManager::ScanFinished() {
  RebuildConnectedLists();
  if (ConnectedSetChanged()) changeListeners_.Fire(this);
  scanning_ = false;
}

// All three locks are held for the whole rebuild, so no reader sees an id list cleared or half
// filled. They are released in the reverse order of taking.
void TDevManager::RebuildConnectedLists() {
  connectedIds_.LockList();
  distinctIds_.LockList();
  devices_.LockList();
  connectedIds_.Clear();
  distinctIds_.Clear();
  for (int i = 0; i < devices_.Count(); ++i) {
    const TDevice* device = devices_.Get(i);
    if (!device->Connected()) continue;
    connectedIds_.Add(device->Id());
    bool seen = false;
    // Keeps the first id of each Matches group, in devices_ order. A CAN id is dropped when a USB
    // id of the same kind and identity came earlier.
    for (int j = 0; j < distinctIds_.Count() && !seen; ++j) seen = distinctIds_.Get(j)->Matches(device->Id());
    if (!seen) distinctIds_.Add(device->Id());
  }
  connectedIds_.SortByName();
  distinctIds_.SortByName();
  devices_.UnlockList();
  distinctIds_.UnlockList();
  connectedIds_.UnlockList();
}

// Presence is compared, not counts. Before [A, A] and now [A] gives false, while adding or
// removing any distinct id gives true.
bool TDevManager::ConnectedSetChanged() {
  const std::vector<TDeviceID> now = connectedIds_.Snapshot();
  const std::vector<TDeviceID> before = previousIds_->Snapshot();
  const auto hasPartner = [](const TDeviceID& id, const std::vector<TDeviceID>& others) {
    for (const TDeviceID& other : others) {
      if (id.Equals(other)) return true;
    }
    return false;
  };
  for (const TDeviceID& id : now) {
    if (!hasPartner(id, before)) return true;
  }
  for (const TDeviceID& id : before) {
    if (!hasPartner(id, now)) return true;
  }
  return false;
}

void TDevManager::AddChangeListener(const TNotifyEvent& handler) { changeListeners_.Add(handler); }

void TDevManager::RemoveChangeListener(const TNotifyEvent& handler) { changeListeners_.Remove(handler); }

bool TDevManager::IsConnected(const TDeviceID& id) {
  const TDevice* device = devices_.FindBest(id);
  return device != nullptr && device->Connected();
}

TZR5* TDevManager::DriverOf(const TDeviceID& id) {
  const TDevice* device = devices_.FindEqual(id);
  return device != nullptr ? device->Driver() : nullptr;
}

TZR5* TDevManager::DriverFor(const TDeviceID& id) {
  const TDevice* device = devices_.FindBest(id);
  return device != nullptr ? device->Driver() : nullptr;
}

const TDeviceID* TDevManager::BootloaderIdOf(const TDeviceID& id) {
  const TDevice* device = devices_.FindBest(id);
  return device != nullptr ? device->BootloaderId() : nullptr;
}
