// A USB HID interface found by vendor and product id: opened while exactly
// one such interface is present, written as a sequence of output reports,
// read by a thread of its own that hands every input report to OnReport.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class THIDConnection;
class THIDReadThread;

class THID {
 public:
  // Called on the read thread with each input report (report id byte first).
  using ReportHandler = std::function<void(THID& hid, const std::uint8_t* report, int length)>;

  struct TDeviceIds {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    bool operator==(const TDeviceIds&) const = default;
  };

  // Each write of one report waits at most this long.
  static constexpr int WriteTimeoutMs = 100;

  THID();
  ~THID();
  THID(const THID&) = delete;
  THID& operator=(const THID&) = delete;

  // Paths of the present interfaces with these ids (0 matches any id), in
  // enumeration order.
  static std::vector<std::string> FindPaths(std::uint16_t vendorId, std::uint16_t productId);
  static bool GetAttributes(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId);
  static bool Matches(const std::string& path, std::uint16_t vendorId, std::uint16_t productId);
  // The ids of every present interface.
  static std::vector<TDeviceIds> ListDevices();

  // Opens the one interface with these ids, or keeps it open. With none or
  // several present the object is closed. Returns IsOpen().
  bool Open(std::uint16_t vendorId, std::uint16_t productId);
  bool OpenPath(const std::string& path);
  // Stops the read thread and closes the interface. Always returns; the
  // read thread is joined outside the object's lock, so a report handler
  // that waits for a lock held by a writer cannot block it. Not to be called
  // from OnReport.
  void Close();

  [[nodiscard]] bool IsOpen() const;
  [[nodiscard]] std::uint16_t VendorId() const;
  [[nodiscard]] std::uint16_t ProductId() const;
  [[nodiscard]] int InputReportSize() const;
  [[nodiscard]] int OutputReportSize() const;
  // Payload bytes of one output report (0 while closed).
  [[nodiscard]] int PayloadSize() const;

  // Sends `data` as output reports of PayloadSize() bytes each (the last one
  // padded with zeros). Returns the payload bytes sent; fewer than `len` when
  // a write failed, 0 while closed.
  int Write(const std::uint8_t* data, int len);

  // Set by the owner before Open.
  ReportHandler OnReport;

 private:
  void HandleReport(const std::uint8_t* report, int length);
  // True while the open interface still answers (its read thread has not
  // seen it go away).
  [[nodiscard]] bool ConnectionAlive() const;

  mutable std::recursive_mutex lock_;
  std::uint16_t vendorId_ = 0;
  std::uint16_t productId_ = 0;
  std::string path_;
  bool isOpen_ = false;
  int inputReportSize_ = 0;
  std::vector<std::uint8_t> outputReport_;
  std::unique_ptr<THIDConnection> connection_;
  std::unique_ptr<THIDReadThread> readThread_;
};
