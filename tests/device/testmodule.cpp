#include "testmodule.h"

#include <algorithm>
#include <thread>

#include "common/bytes.h"

namespace {

constexpr std::size_t kStreamOffset = 5;

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<Report> MakeInputReports(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data,
                                     int reportLength) {
  bytes::Writer stream;
  stream.Write(code);
  stream.Write(static_cast<std::uint16_t>(data.size() + 4));
  stream.WriteBytes(data);
  const std::size_t chunk = static_cast<std::size_t>(reportLength) - kStreamOffset;
  std::vector<Report> reports;
  for (std::size_t offset = 0; offset < stream.Size(); offset += chunk) {
    Report report(static_cast<std::size_t>(reportLength), 0);
    (void)bytes::Put(std::span<std::uint8_t>(report), 1, tag);
    const std::size_t n = std::min(chunk, stream.Size() - offset);
    std::copy_n(stream.Data().begin() + static_cast<std::ptrdiff_t>(offset), n, report.begin() + kStreamOffset);
    reports.push_back(std::move(report));
  }
  return reports;
}

TestModule::TestModule(const std::string& folder, Options options)
    : options_(options),
      device_(vhid::DeviceConfig{folder, options.name, options.vendorId, options.productId, 65, 65},
              [this](std::span<const std::uint8_t> report) { OnOutput(report); }) {}

TestModule::~TestModule() { device_.Unplug(); }

void TestModule::SendPacket(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data) {
  for (const Report& report : MakeInputReports(tag, code, data)) device_.SendInputReport(report);
}

void TestModule::SendReport(std::span<const std::uint8_t> report) { device_.SendInputReport(report); }

void TestModule::OnOutput(std::span<const std::uint8_t> report) {
  std::vector<ModulePacket> complete;
  {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.emplace_back(report.begin(), report.end());
    std::uint32_t tag = 0;
    (void)bytes::Get(report, 1, tag);
    std::size_t at = kStreamOffset;
    if (!inPacket_ || tag != assembling_.tag) {
      std::uint16_t length = 0;
      assembling_ = {tag, 0, {}};
      (void)bytes::Get(report, 5, assembling_.code);
      (void)bytes::Get(report, 7, length);
      expected_ = length >= 4 ? length - 4u : 0u;
      inPacket_ = true;
      at += 4;
    }
    const std::size_t n = std::min(expected_, report.size() - at);
    assembling_.data.insert(assembling_.data.end(), report.begin() + static_cast<std::ptrdiff_t>(at),
                            report.begin() + static_cast<std::ptrdiff_t>(at + n));
    expected_ -= n;
    if (expected_ == 0) {
      packets_.push_back(assembling_);
      complete.push_back(assembling_);
      inPacket_ = false;
    }
  }
  changed_.notify_all();
  if (!options_.echo) return;
  for (const ModulePacket& packet : complete) SendPacket(packet.tag ^ 0x5A5A5A5Au, packet.code, packet.data);
}

std::vector<Report> TestModule::OutputReports() {
  std::lock_guard<std::mutex> guard(lock_);
  return reports_;
}

std::vector<ModulePacket> TestModule::Packets() {
  std::lock_guard<std::mutex> guard(lock_);
  return packets_;
}

bool TestModule::WaitForOutputReports(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return reports_.size() >= count; });
}

bool TestModule::WaitForPackets(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return packets_.size() >= count; });
}

bool TestModule::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
  return Eventually([&] { return device_.ConnectionCount() == count; }, timeout);
}
