// The host side of the virtual HID bus: each `*.sock` file in the bus folder
// is one HID interface, served by a simulated module. A connection starts
// with the device's 12-byte hello ("VHID", vendor id, product id, input and
// output report lengths, u16 little-endian); then output reports go to the
// device and input reports come back, each of exactly its length.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "device/link/hidbackend.h"

namespace {

// Hello layout: 4 magic bytes, then four u16 fields.
constexpr int kHelloSize = 12;
// A device that has not sent its whole hello within 200 ms counts as absent.
constexpr int kHelloTimeoutMs = 200;

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds and clamps a past deadline to 0: 30.7 ms left gives 30.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Owns a file descriptor.
class Fd {
 public:
  // -1 marks an empty holder.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  // The source is left at -1, so only one holder ever closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without the self check, Reset would close the descriptor about to be kept.
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  // Resetting twice closes once, since the holder is marked empty.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Connects to the interface at `path` without blocking.
Fd ConnectSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path plus its terminating zero must fit in sun_path.
  if (path.size() >= sizeof(addr.sun_path)) return Fd();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so connect never waits for the listener.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return Fd();
  // A full listen backlog (EAGAIN) counts as an interface that does not
  // accept connections.
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return Fd();
  return fd;
}

// Reads exactly `out.size()` bytes before the deadline.
bool ReadExactly(int fd, std::span<std::uint8_t> out, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < out.size()) {
    // Reads without blocking and waits in poll only when nothing is available, for at most the
    // time left.
    const ssize_t n = ::recv(fd, out.data() + got, out.size() - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    // n == 0 means the peer closed before all bytes arrived; EINTR and would-block go on waiting.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    const int left = RemainingMs(deadline);
    // Past the deadline the read fails even with part of the bytes received.
    if (left == 0) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, left);
  }
  return true;
}

// Connects and reads the hello; an invalid hello means no interface.
Fd ConnectWithHello(const std::string& path, THIDCapabilities& caps) {
  // Each call makes its own connection; callers that only need the ids drop it when the returned
  // Fd is destroyed.
  Fd fd = ConnectSocket(path);
  if (!fd.Valid()) return Fd();
  std::uint8_t hello[kHelloSize];
  if (!ReadExactly(fd.Get(), hello, Clock::now() + std::chrono::milliseconds(kHelloTimeoutMs))) return Fd();
  // The magic is compared before the four fields are decoded from the remaining 8 bytes.
  if (std::memcmp(hello, "VHID", 4) != 0) return Fd();
  bytes::Reader reader(std::span<const std::uint8_t>(hello + 4, kHelloSize - 4));
  caps.VendorId = reader.Read<std::uint16_t>();
  caps.ProductId = reader.Read<std::uint16_t>();
  caps.InputReportLength = reader.Read<std::uint16_t>();
  caps.OutputReportLength = reader.Read<std::uint16_t>();
  if (!reader.Ok()) return Fd();
  return fd;
}

// Writes are serialised by writeLock_; reads collect the byte stream in received_ and hand it out
// in exact report lengths.
class VirtualHIDConnection : public THIDConnection {
 public:
  VirtualHIDConnection(Fd socket, Fd wake, THIDCapabilities caps)
      : socket_(std::move(socket)), wake_(std::move(wake)), caps_(caps) {}

  [[nodiscard]] THIDCapabilities Capabilities() const override { return caps_; }

  // Sends the whole report or fails; the time-out bounds the total wait over all partial sends.
  bool WriteReport(const std::uint8_t* report, int length, int timeoutMs) override {
    std::lock_guard<std::mutex> guard(writeLock_);
    if (broken_) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int sent = 0;
    while (sent < length) {
      const ssize_t n = ::send(socket_.Get(), report + sent, static_cast<std::size_t>(length - sent),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<int>(n);
        continue;
      }
      // An interrupted send is retried at once.
      if (n < 0 && errno == EINTR) continue;
      // A closed peer sets ended_ so Ended reports it.
      if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ended_ = true;
      pollfd p{socket_.Get(), POLLOUT, 0};
      const bool canWait = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      // Gives up when the error is not "would block", the deadline has passed, or poll returns no
      // writability in time.
      if (!canWait || RemainingMs(deadline) == 0 || ::poll(&p, 1, RemainingMs(deadline)) <= 0) {
        // Part of a report on the wire would shift every later report: the
        // stream is unusable from here on.
        if (sent > 0) MarkBroken();
        return false;
      }
    }
    return true;
  }

  // Returns length with a full report, 0 when interrupted, -1 when the connection ends: with
  // length 64 and 100 bytes buffered, the first 64 are returned and 36 wait.
  int ReadReport(std::uint8_t* buffer, int length) override {
    while (true) {
      if (interrupted_) return 0;
      // A length of 0 or less is never served from the buffer.
      if (static_cast<int>(received_.size()) >= length && length > 0) {
        std::memcpy(buffer, received_.data(), static_cast<std::size_t>(length));
        received_.erase(received_.begin(), received_.begin() + length);
        return length;
      }
      // Polling the eventfd as well lets InterruptRead wake a read blocked here.
      pollfd fds[2] = {{socket_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return End();
      }
      // An interrupt takes precedence over data that arrived at the same time.
      if (interrupted_ || fds[1].revents) return 0;
      std::uint8_t chunk[4096];
      // One receive takes up to 4096 bytes; a report split across receives is joined in received_.
      const ssize_t n = ::recv(socket_.Get(), chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n == 0) return End();
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return End();
      }
      received_.insert(received_.end(), chunk, chunk + n);
    }
  }

  [[nodiscard]] bool Ended() const override { return ended_; }

  // The eventfd counter is never read back, so after an interrupt every later poll returns at once
  // and reads keep returning 0.
  void InterruptRead() override {
    interrupted_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof(one));
  }

 private:
  // Marks the connection ended and returns the read error value.
  int End() {
    ended_ = true;
    return -1;
  }

  // Shutting down both directions makes later reads see end of stream, and broken_ refuses later
  // writes.
  void MarkBroken() {
    broken_ = true;
    ::shutdown(socket_.Get(), SHUT_RDWR);
  }

  Fd socket_;
  Fd wake_;
  THIDCapabilities caps_;
  std::mutex writeLock_;
  bool broken_ = false;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> ended_{false};
  std::vector<std::uint8_t> received_;
};

class VirtualHIDBusBackend : public THIDBackend {
 public:
  explicit VirtualHIDBusBackend(std::string folder) : folder_(std::move(folder)) {}

  // Probes each socket file and keeps those whose hello is valid; each probe connection closes
  // right away.
  std::vector<THIDDeviceInfo> Enumerate() override {
    std::vector<THIDDeviceInfo> devices;
    for (const std::string& path : SocketPaths()) {
      THIDCapabilities caps;
      if (ConnectWithHello(path, caps).Valid()) devices.push_back({path, caps.VendorId, caps.ProductId});
    }
    return devices;
  }

  bool GetAttributes(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) override {
    THIDCapabilities caps;
    if (!ConnectWithHello(path, caps).Valid()) return false;
    vendorId = caps.VendorId;
    productId = caps.ProductId;
    return true;
  }

  std::unique_ptr<THIDConnection> Open(const std::string& path) override {
    THIDCapabilities caps;
    Fd socket = ConnectWithHello(path, caps);
    // On failure both descriptors are closed by their Fd holders.
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!socket.Valid() || !wake.Valid()) return nullptr;
    return std::make_unique<VirtualHIDConnection>(std::move(socket), std::move(wake), caps);
  }

 private:
  // The socket files of the folder, in name order.
  [[nodiscard]] std::vector<std::string> SocketPaths() const {
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code form turns a missing folder into an empty list instead of an exception.
    std::filesystem::directory_iterator it(folder_, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (it->path().extension() == ".sock") paths.push_back(it->path().string());
    }
    // Sorted because directory iteration order is unspecified.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::string folder_;
};

}  // namespace

std::unique_ptr<THIDBackend> MakeVirtualHIDBusBackend(const std::string& folder) {
  return std::make_unique<VirtualHIDBusBackend>(folder);
}
