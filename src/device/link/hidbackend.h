// The HID layer beneath THID: enumeration, capabilities and one open
// connection per interface. Two backends stand behind it: the system's HID
// devices (hidapi, hidraw) and the virtual HID bus, a folder of Unix-domain
// sockets that simulated modules serve. The bus is used whenever a bus folder
// is set (SetHIDBusFolder, else the environment variable VELTRO_HID_BUS); the
// choice is made again at every enumeration and open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct THIDDeviceInfo {
  std::string Path;
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
};

struct THIDCapabilities {
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  // Report lengths in bytes, report id byte included.
  int InputReportLength = 0;
  int OutputReportLength = 0;
};

// One open HID interface. ReadReport runs on one thread while WriteReport
// and InterruptRead may be called from others.
class THIDConnection {
 public:
  virtual ~THIDConnection() = default;

  [[nodiscard]] virtual THIDCapabilities Capabilities() const = 0;
  // Writes one whole output report (report id byte first), waiting at most
  // `timeoutMs` for the device to take it. True when all of it was written.
  virtual bool WriteReport(const std::uint8_t* report, int length, int timeoutMs) = 0;
  // Blocks until one input report arrived. Returns its length (report id byte
  // first; reports shorter than `length` are dropped, never returned), 0 once
  // InterruptRead was called, or -1 when the interface is gone.
  virtual int ReadReport(std::uint8_t* buffer, int length) = 0;
  // Makes the current and every later ReadReport return 0 at once.
  virtual void InterruptRead() = 0;
  // True once a read or write found the interface gone.
  [[nodiscard]] virtual bool Ended() const = 0;
};

class THIDBackend {
 public:
  virtual ~THIDBackend() = default;

  // The present interfaces, in a stable order.
  virtual std::vector<THIDDeviceInfo> Enumerate() = 0;
  // Vendor and product id of one interface; false when it cannot be reached.
  virtual bool GetAttributes(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) = 0;
  // Null when the interface cannot be opened.
  virtual std::unique_ptr<THIDConnection> Open(const std::string& path) = 0;
};

// The bus folder in use: the one set by SetHIDBusFolder, else the value of
// VELTRO_HID_BUS, else empty (the system's HID devices).
std::string HIDBusFolder();
// Overrides VELTRO_HID_BUS (programs' --bus option, tests). An empty folder
// removes the override.
void SetHIDBusFolder(const std::string& folder);

// The backend for the current bus folder setting.
std::unique_ptr<THIDBackend> MakeHIDBackend();
std::unique_ptr<THIDBackend> MakeHidapiBackend();
std::unique_ptr<THIDBackend> MakeVirtualHIDBusBackend(const std::string& folder);
