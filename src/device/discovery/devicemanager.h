// The device manager: every module seen since start, the background scan
// that finds and connects them, the lists of connected identities, and the
// drivers by identity. Every caller reaches a module through DriverFor.
//
// Threads: StartScan, ScanFinished, the change listeners and the id lists'
// rebuild run on the owner's thread; the scan itself runs on a
// TEnumerateThread and hands its end to the owner's dispatcher. Drivers may
// be used from any thread.
#pragma once

#include <atomic>
#include <memory>

#include "device/discovery/device.h"
#include "device/discovery/deviceid.h"
#include "device/link/notifyeventlist.h"

class TZR5;
class TDispatcher;
class TEnumerateThread;

class TDevManager {
 public:
  // `dispatcher` runs calls on the owner's thread and outlives the manager.
  // No scan runs until StartScan.
  explicit TDevManager(TDispatcher& dispatcher);
  // Waits for a running scan, then destroys every device, link and driver.
  ~TDevManager();
  TDevManager(const TDevManager&) = delete;
  TDevManager& operator=(const TDevManager&) = delete;

  // Starts a scan unless one is running. Returns 0.
  int StartScan();
  [[nodiscard]] bool Scanning() const { return scanning_; }

  // Handlers called with the manager after a scan that changed the set of
  // connected modules, on the owner's thread, in the order added.
  void AddChangeListener(const TNotifyEvent& handler);
  void RemoveChangeListener(const TNotifyEvent& handler);

  bool IsConnected(const TDeviceID& id);
  // Driver of the device whose id Equals `id`; null when none.
  TZR5* DriverOf(const TDeviceID& id);
  // Driver of the best match for `id` (FindBest): a connected USB module
  // first, else the last connected CAN module; null when none.
  TZR5* DriverFor(const TDeviceID& id);
  // The boot loader's id of the best match for `id`; null when none.
  const TDeviceID* BootloaderIdOf(const TDeviceID& id);

  TDeviceList& Devices() { return devices_; }
  // Copies of the ids of every connected module, sorted by kind name.
  TDeviceIDList& ConnectedIds() { return connectedIds_; }
  // The same without ids that match an earlier one.
  TDeviceIDList& DistinctIds() { return distinctIds_; }

 private:
  // Runs on the owner's thread when a scan has ended.
  void ScanFinished();
  void RebuildConnectedLists();
  bool ConnectedSetChanged();

  TDispatcher& dispatcher_;
  TDeviceList devices_;
  TDeviceIDList connectedIds_;
  TDeviceIDList distinctIds_;
  std::unique_ptr<TDeviceIDList> previousIds_;
  TNotifyEventList changeListeners_;
  std::atomic<bool> scanning_{false};
  std::unique_ptr<TEnumerateThread> scanThread_;
  // Lets a scan's end that is still queued on the dispatcher find out that
  // the manager is gone.
  std::shared_ptr<TDevManager*> self_;
};
