// The system's HID devices through hidapi (hidraw on Linux).
#include <hidapi/hidapi.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "device/link/boundedwriter.h"
#include "device/link/hidbackend.h"
#include "device/link/hiddescriptor.h"

namespace {

// Reads block for at most this long, so that an interrupt is seen promptly.
constexpr int kReadSliceMs = 100;
// The modules' report length, used when the descriptor cannot be read.
constexpr int kDefaultReportLength = 65;

// hidapi's enumeration and opening share library state.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

bool InitLibrary() {
  static const bool ok = hid_init() == 0;
  return ok;
}

// The report lengths of a hidraw node, from the descriptor the kernel
// publishes for it.
THIDReportLengths ReadReportLengths(const std::string& path) {
  THIDReportLengths lengths{kDefaultReportLength, kDefaultReportLength, false};
  const std::string::size_type slash = path.rfind('/');
  const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
  std::ifstream file("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
  if (!file) return lengths;
  const std::vector<std::uint8_t> descriptor((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  THIDReportLengths parsed;
  if (ParseHIDReportLengths(descriptor, parsed) && parsed.Input > 1 && parsed.Output > 1) lengths = parsed;
  return lengths;
}

class HidapiConnection : public THIDConnection {
 public:
  HidapiConnection(hid_device* device, THIDCapabilities caps, bool numbered)
      : device_(device),
        caps_(caps),
        numbered_(numbered),
        writer_(std::make_unique<TBoundedWriter>(
            [this](const std::uint8_t* report, std::size_t length) { return WriteNow(report, length); })) {}
  // The writer goes first: a write still under way must end before the
  // device is closed.
  ~HidapiConnection() override {
    writer_.reset();
    hid_close(device_);
  }
  HidapiConnection(const HidapiConnection&) = delete;
  HidapiConnection& operator=(const HidapiConnection&) = delete;

  [[nodiscard]] THIDCapabilities Capabilities() const override { return caps_; }

  // hid_write blocks until the device took the report or the system gave up
  // on it (seconds), on every system: it runs on the writer's thread, and
  // the caller waits no longer than `timeoutMs`.
  bool WriteReport(const std::uint8_t* report, int length, int timeoutMs) override {
    return length > 0 && writer_->Write(report, static_cast<std::size_t>(length), timeoutMs);
  }

  int ReadReport(std::uint8_t* buffer, int length) override {
    // Unnumbered reports arrive without the id byte; the byte 0 stands
    // first, as the system's HID reads deliver it.
    const int skip = numbered_ ? 0 : 1;
    while (!interrupted_) {
      if (skip) buffer[0] = 0;
      const int n = hid_read_timeout(device_, buffer + skip, static_cast<std::size_t>(length - skip), kReadSliceMs);
      if (n < 0) {
        ended_ = true;
        return -1;
      }
      if (n + skip == length) return length;
    }
    return 0;
  }

  void InterruptRead() override { interrupted_ = true; }
  [[nodiscard]] bool Ended() const override { return ended_; }

 private:
  bool WriteNow(const std::uint8_t* report, std::size_t length) {
    const int written = hid_write(device_, report, length);
    if (written < 0) ended_ = true;
    return written >= 0 && static_cast<std::size_t>(written) == length;
  }

  hid_device* device_;
  THIDCapabilities caps_;
  bool numbered_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> ended_{false};
  std::unique_ptr<TBoundedWriter> writer_;
};

class HidapiBackend : public THIDBackend {
 public:
  std::vector<THIDDeviceInfo> Enumerate() override {
    std::vector<THIDDeviceInfo> devices;
    std::lock_guard<std::mutex> guard(LibraryLock());
    if (!InitLibrary()) return devices;
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info; info = info->next) {
      devices.push_back({info->path ? info->path : "", info->vendor_id, info->product_id});
    }
    hid_free_enumeration(list);
    return devices;
  }

  bool GetAttributes(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) override {
    for (const THIDDeviceInfo& device : Enumerate()) {
      if (device.Path != path) continue;
      vendorId = device.VendorId;
      productId = device.ProductId;
      return true;
    }
    return false;
  }

  std::unique_ptr<THIDConnection> Open(const std::string& path) override {
    THIDCapabilities caps;
    if (!GetAttributes(path, caps.VendorId, caps.ProductId)) return nullptr;
    const THIDReportLengths lengths = ReadReportLengths(path);
    caps.InputReportLength = lengths.Input;
    caps.OutputReportLength = lengths.Output;
    std::lock_guard<std::mutex> guard(LibraryLock());
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return nullptr;
    return std::make_unique<HidapiConnection>(device, caps, lengths.Numbered);
  }
};

}  // namespace

std::unique_ptr<THIDBackend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }
