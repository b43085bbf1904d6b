// Device side of the virtual HID bus: serves one Unix-domain socket in the
// bus folder as one HID interface.
//
// Wire format: on every connection the device first sends a 12-byte hello
// ("VHID", vendor id, product id, input report length, output report length,
// each u16 little-endian). Then the host writes output reports of exactly the
// output report length and the device writes input reports of exactly the
// input report length; every input report goes to every open connection.
// Unplugging closes all connections and removes the socket file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vhid {

inline constexpr char kHelloMagic[4] = {'V', 'H', 'I', 'D'};
inline constexpr std::size_t kHelloSize = 12;

struct DeviceConfig {
  std::string folder;  // the bus folder
  std::string name;    // socket file name without ".sock"
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t inputReportLength = 65;
  std::uint16_t outputReportLength = 65;
};

// Builds the hello a device sends first on each connection.
std::vector<std::uint8_t> MakeHello(const DeviceConfig& config);

class VirtualHidDevice {
 public:
  // Called on the device's I/O thread with each complete output report
  // (report id byte first). It may call SendInputReport, but not Unplug.
  using OutputHandler = std::function<void(std::span<const std::uint8_t> report)>;

  VirtualHidDevice(DeviceConfig config, OutputHandler onOutput);
  ~VirtualHidDevice();
  VirtualHidDevice(const VirtualHidDevice&) = delete;
  VirtualHidDevice& operator=(const VirtualHidDevice&) = delete;

  // Creates the socket file and starts accepting hosts. False when the
  // socket cannot be created (the reason is in `LastError`).
  bool Plug();
  // Closes every connection, removes the socket file and stops the I/O
  // thread. Harmless when not plugged.
  void Unplug();
  [[nodiscard]] bool IsPlugged() const { return plugged_; }

  // Sends one input report to every open connection, padded with zeros or
  // cut to the input report length. Returns the number of connections that
  // took it. Safe from any thread.
  int SendInputReport(std::span<const std::uint8_t> report);

  [[nodiscard]] std::size_t ConnectionCount() const;
  [[nodiscard]] std::string SocketPath() const;
  [[nodiscard]] const DeviceConfig& Config() const { return config_; }
  [[nodiscard]] const std::string& LastError() const { return lastError_; }

 private:
  struct Connection {
    int fd = -1;
    std::vector<std::uint8_t> pending;  // bytes of an incomplete output report
  };

  void Run();
  void AcceptConnection();
  // Reads what is available; false when the connection has ended.
  bool ReadFrom(Connection& connection);
  void CloseAll();

  DeviceConfig config_;
  OutputHandler onOutput_;
  std::string lastError_;
  std::atomic<bool> plugged_{false};
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;
  // Guards `connections_` against SendInputReport from other threads.
  mutable std::mutex connectionsLock_;
  std::vector<Connection> connections_;
};

}  // namespace vhid
