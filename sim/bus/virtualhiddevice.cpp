/*
 * Serves one simulated HID interface over a Unix stream socket. Plug binds the socket and starts
 * Run, a thread that polls a wake pipe, the listening socket and every connection: new hosts get
 * the hello, and bytes from hosts are cut into whole output reports for the handler.
 * SendInputReport may run on any thread and writes each report to every connection under
 * connectionsLock_, which also guards Run's changes to the list. Unplug wakes Run through the
 * pipe, joins it, and only then closes the descriptors.
 */
#include "virtualhiddevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/bytes.h"

namespace vhid {

namespace {

// A host that stops reading fills its socket buffer; a write that cannot go
// on for this long gives that host up instead of stalling the whole device.
constexpr int kSendTimeoutMs = 1000;

// Writes all of `data`, retrying on interruption. False when the peer is
// gone or stopped reading.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  // A send that fails, returns 0 or runs past the SO_SNDTIMEO timeout ends the write with false;
  // after a partial send the loop sends the rest.
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The four magic bytes come first, then vendor id, product id, input and output report lengths as
// u16 at offsets 4, 6, 8 and 10.
std::vector<std::uint8_t> MakeHello(const DeviceConfig& config) {
  std::vector<std::uint8_t> hello(kHelloSize, 0);
  const std::span<std::uint8_t> out(hello);
  std::copy(std::begin(kHelloMagic), std::end(kHelloMagic), hello.begin());
  (void)bytes::Put(out, 4, config.vendorId);
  (void)bytes::Put(out, 6, config.productId);
  (void)bytes::Put(out, 8, config.inputReportLength);
  (void)bytes::Put(out, 10, config.outputReportLength);
  return hello;
}

VirtualHidDevice::VirtualHidDevice(DeviceConfig config, OutputHandler onOutput)
    : config_(std::move(config)), onOutput_(std::move(onOutput)) {}

VirtualHidDevice::~VirtualHidDevice() { Unplug(); }

std::string VirtualHidDevice::SocketPath() const { return config_.folder + "/" + config_.name + ".sock"; }

bool VirtualHidDevice::Plug() {
  if (plugged_) return true;
  const std::string path = SocketPath();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, hence the >=.
  if (path.size() >= sizeof(addr.sun_path)) {
    lastError_ = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    lastError_ = std::string("socket: ") + std::strerror(errno);
    CloseAll();
    return false;
  }
  ::unlink(path.c_str());
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 16) != 0) {
    lastError_ = "bind " + path + ": " + std::strerror(errno);
    CloseAll();
    return false;
  }
  // Set before the thread starts, since Run's loop ends as soon as it reads false.
  plugged_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void VirtualHidDevice::Unplug() {
  // The exchange lets only one caller through, so the destructor does nothing after an explicit
  // Unplug.
  if (!plugged_.exchange(false)) return;
  // Remove the file first so that no new host finds the interface.
  ::unlink(SocketPath().c_str());
  const std::uint8_t wake = 1;
  (void)!::write(wakePipe_[1], &wake, 1);
  if (thread_.joinable()) thread_.join();
  CloseAll();
}

// Also cleans up after a failed Plug. Each descriptor is reset to -1, so a second call closes
// nothing twice.
void VirtualHidDevice::CloseAll() {
  std::lock_guard<std::mutex> guard(connectionsLock_);
  for (Connection& c : connections_) ::close(c.fd);
  connections_.clear();
  for (int* fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int VirtualHidDevice::SendInputReport(std::span<const std::uint8_t> report) {
  // With an input report length of 65, a 3-byte report is sent as those 3 bytes followed by 62
  // zeros.
  std::vector<std::uint8_t> full(config_.inputReportLength, 0);
  std::memcpy(full.data(), report.data(), std::min(report.size(), full.size()));
  std::lock_guard<std::mutex> guard(connectionsLock_);
  int delivered = 0;
  for (Connection& c : connections_) {
    // Entries that Run has closed but not yet erased are skipped.
    if (c.fd < 0) continue;
    if (WriteAll(c.fd, full.data(), full.size())) {
      ++delivered;
    } else {
      // Part of a report may be on the wire: the connection cannot go on.
      // Shutting it down lets the I/O thread see it end and drop it.
      ::shutdown(c.fd, SHUT_RDWR);
    }
  }
  return delivered;
}

std::size_t VirtualHidDevice::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(connectionsLock_);
  return connections_.size();
}

void VirtualHidDevice::AcceptConnection() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // The timeout is set before the hello, so the hello write is bounded too, and WriteAll fails for
  // a host that stops reading.
  const timeval sendTimeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
  const std::vector<std::uint8_t> hello = MakeHello(config_);
  std::lock_guard<std::mutex> guard(connectionsLock_);
  if (!WriteAll(fd, hello.data(), hello.size())) {
    ::close(fd);
    return;
  }
  // A host joins the list only after its whole hello has gone out, so it never gets an input
  // report first.
  connections_.push_back({fd, {}});
}

bool VirtualHidDevice::ReadFrom(Connection& connection) {
  std::uint8_t buffer[4096];
  // MSG_DONTWAIT keeps a wakeup with nothing to read from blocking the thread. EINTR and EAGAIN
  // keep the connection; other errors and a 0-byte read (peer closed) end it.
  const ssize_t n = ::recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) return false;
  connection.pending.insert(connection.pending.end(), buffer, buffer + n);
  const std::size_t size = config_.outputReportLength;
  std::size_t used = 0;
  // Only whole reports go to the handler. With length 65, 30 pending bytes plus 80 read give one
  // report, and 45 bytes are kept for the next read.
  while (connection.pending.size() - used >= size) {
    if (onOutput_) onOutput_(std::span<const std::uint8_t>(connection.pending.data() + used, size));
    used += size;
  }
  connection.pending.erase(connection.pending.begin(), connection.pending.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

void VirtualHidDevice::Run() {
  while (plugged_) {
    // The poll list is rebuilt on each pass: wake pipe at 0, listener at 1, and the connections
    // from 2 in list order.
    std::vector<pollfd> fds{{wakePipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> guard(connectionsLock_);
      for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    // A connection accepted here is appended behind the ones polled in this pass, so index i - 2
    // still names the right connection.
    if (fds[1].revents & POLLIN) AcceptConnection();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // Output handlers run without the connections lock so that they can
      // answer with SendInputReport. Only this thread adds or removes
      // connections, so the index stays valid.
      Connection* connection = nullptr;
      {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        connection = &connections_[i - 2];
      }
      if (!ReadFrom(*connection)) {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        ::close(connection->fd);
        // Marked rather than erased, so the indexes of the remaining entries stay valid until the
        // loop ends.
        connection->fd = -1;
      }
    }
    std::lock_guard<std::mutex> guard(connectionsLock_);
    std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
  }
}

}  // namespace vhid
