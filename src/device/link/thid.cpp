#include "device/link/thid.h"

#include <algorithm>
#include <cstring>

#include "device/link/hidbackend.h"
#include "device/link/hidreadthread.h"

namespace {

bool IdMatches(std::uint16_t asked, std::uint16_t present) { return asked == 0 || asked == present; }

}  // namespace

THID::THID() = default;

THID::~THID() { Close(); }

std::vector<std::string> THID::FindPaths(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<std::string> paths;
  for (const THIDDeviceInfo& device : MakeHIDBackend()->Enumerate()) {
    if (IdMatches(vendorId, device.VendorId) && IdMatches(productId, device.ProductId)) paths.push_back(device.Path);
  }
  return paths;
}

bool THID::GetAttributes(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) {
  return MakeHIDBackend()->GetAttributes(path, vendorId, productId);
}

bool THID::Matches(const std::string& path, std::uint16_t vendorId, std::uint16_t productId) {
  std::uint16_t presentVendor = 0;
  std::uint16_t presentProduct = 0;
  return GetAttributes(path, presentVendor, presentProduct) && IdMatches(vendorId, presentVendor) &&
         IdMatches(productId, presentProduct);
}

std::vector<THID::TDeviceIds> THID::ListDevices() {
  std::vector<TDeviceIds> ids;
  for (const THIDDeviceInfo& device : MakeHIDBackend()->Enumerate()) ids.push_back({device.VendorId, device.ProductId});
  return ids;
}

bool THID::Open(std::uint16_t vendorId, std::uint16_t productId) {
  const std::vector<std::string> paths = FindPaths(vendorId, productId);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The open interface is kept only while it is the one present and still
    // answers: a module unplugged and plugged back between two scans gets a
    // fresh connection instead of the dead one.
    if (paths.size() == 1 && isOpen_ && path_ == paths.front() && ConnectionAlive()) return true;
  }
  Close();
  if (paths.size() != 1) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  vendorId_ = vendorId;
  productId_ = productId;
  return OpenPath(paths.front());
}

bool THID::OpenPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (isOpen_) return true;
  std::unique_ptr<THIDConnection> connection = MakeHIDBackend()->Open(path);
  if (!connection) return false;
  const THIDCapabilities caps = connection->Capabilities();
  if (vendorId_ != 0 && caps.VendorId != vendorId_) return false;
  // A report must carry the id byte and at least the 4-byte packet tag.
  if (caps.InputReportLength < 2 || caps.OutputReportLength < 2) return false;
  vendorId_ = caps.VendorId;
  productId_ = caps.ProductId;

  auto readThread = std::make_unique<THIDReadThread>(*connection);
  readThread->SetBufferSize(caps.InputReportLength);
  readThread->OnData = [this](THIDReadThread&, const std::uint8_t* report, int length) { HandleReport(report, length); };
  path_ = path;
  inputReportSize_ = caps.InputReportLength;
  outputReport_.assign(static_cast<std::size_t>(caps.OutputReportLength), 0);
  connection_ = std::move(connection);
  readThread_ = std::move(readThread);
  readThread_->Start();
  isOpen_ = true;
  return true;
}

// The read thread may be waiting for a lock that a sender holds while it
// waits for ours, so the thread is stopped and joined after our lock is
// released; only the handles are taken away under it.
void THID::Close() {
  std::unique_ptr<THIDReadThread> readThread;
  std::unique_ptr<THIDConnection> connection;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    readThread = std::move(readThread_);
    connection = std::move(connection_);
    isOpen_ = false;
    path_.clear();
    inputReportSize_ = 0;
    outputReport_.clear();
    outputReport_.shrink_to_fit();
  }
  // The thread reads through the connection: it goes first.
  readThread.reset();
  connection.reset();
}

bool THID::IsOpen() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return isOpen_;
}

std::uint16_t THID::VendorId() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return vendorId_;
}

std::uint16_t THID::ProductId() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return productId_;
}

int THID::InputReportSize() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return inputReportSize_;
}

int THID::OutputReportSize() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int>(outputReport_.size());
}

int THID::PayloadSize() const { return std::max(OutputReportSize() - 1, 0); }

int THID::Write(const std::uint8_t* data, int len) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int size = static_cast<int>(outputReport_.size());
  if (size == 0 || !connection_ || !data) return 0;
  int sent = 0;
  while (sent < len) {
    const int n = std::min(size, len - sent + 1);
    std::fill(outputReport_.begin(), outputReport_.end(), 0);
    std::memcpy(outputReport_.data() + 1, data + sent, static_cast<std::size_t>(n - 1));
    if (!connection_->WriteReport(outputReport_.data(), size, WriteTimeoutMs)) break;
    sent += n - 1;
  }
  return sent;
}

void THID::HandleReport(const std::uint8_t* report, int length) {
  if (OnReport) OnReport(*this, report, length);
}

bool THID::ConnectionAlive() const {
  return connection_ && !connection_->Ended() && readThread_ && !readThread_->ConnectionEnded();
}
