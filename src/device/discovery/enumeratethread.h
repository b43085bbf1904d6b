// One device scan on a thread of its own: finds the modules on USB,
// connects or disconnects them, and discovers the modules on the CAN bus of
// every connected gateway.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

class TDevice;
class TDeviceList;

class TEnumerateThread {
 public:
  // How long CAN discovery listens for answers to its broadcast.
  static constexpr int DiscoveryListenMs = 100;
  // Scans a CAN module may miss and stay connected.
  static constexpr int MissesAllowed = 4;

  // The scan runs once Start is called (at once unless `suspended`).
  TEnumerateThread(bool suspended, TDeviceList& devices);
  // Waits for the scan to end.
  ~TEnumerateThread();
  TEnumerateThread(const TEnumerateThread&) = delete;
  TEnumerateThread& operator=(const TEnumerateThread&) = delete;

  void Start();
  // Waits until the scan has ended (returns at once when never started).
  void WaitFor();

  // Called on the scan thread when the scan has ended; set before Start.
  std::function<void()> OnTerminate;

 private:
  void Execute();
  void AddNewUsbModules();
  void ConnectUsbModule(TDevice& device);
  void DiscoverCanModules(TDevice& gateway);
  void ClassifyAnswer(TDevice& gateway, std::uint32_t identifier);
  void CountMisses(TDevice& gateway);
  // Calls `action` for each device (other than `gateway`) behind it.
  void ForEachChild(const TDevice& gateway, const std::function<void(TDevice&)>& action);

  TDeviceList& devices_;
  std::thread thread_;
};
