// A module on the virtual HID bus for link tests and the link benchmark. It
// speaks the packet stream from the device side, written from the wire
// format independently of the host code: it records every output report,
// reassembles them into packets, sends packets as input reports and, as an
// echo device, answers every packet with a packet of the same code and data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bus/virtualhiddevice.h"

using Report = std::vector<std::uint8_t>;

struct ModulePacket {
  std::uint32_t tag = 0;
  std::uint16_t code = 0;
  std::vector<std::uint8_t> data;
};

// Retries `condition` for up to `timeout`. For opening and connecting in
// tests: a module that the scheduler keeps from saying hello within the bus's
// 200 ms counts as absent, which a loaded test machine can cause.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The input reports that carry one packet: 60 stream bytes per report.
std::vector<Report> MakeInputReports(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data,
                                     int reportLength = 65);

class TestModule {
 public:
  struct Options {
    std::string name = "module";
    std::uint16_t vendorId = 0xF055;
    std::uint16_t productId = 0x0100;
    bool echo = false;
  };

  TestModule(const std::string& folder, Options options);
  ~TestModule();

  bool Plug() { return device_.Plug(); }
  void Unplug() { device_.Unplug(); }
  vhid::VirtualHidDevice& Device() { return device_; }

  void SendPacket(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data);
  void SendReport(std::span<const std::uint8_t> report);

  std::vector<Report> OutputReports();
  std::vector<ModulePacket> Packets();
  // Wait up to `timeout` for at least `count` reports or packets.
  bool WaitForOutputReports(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool WaitForPackets(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until the host holds this many connections (its THID open).
  bool WaitForConnections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void OnOutput(std::span<const std::uint8_t> report);

  Options options_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::vector<ModulePacket> packets_;
  ModulePacket assembling_;
  std::size_t expected_ = 0;  // data bytes still missing from `assembling_`
  bool inPacket_ = false;
  vhid::VirtualHidDevice device_;
};
