/*
 * Implements a small test host that talks to a simulated device over a Unix stream socket. The
 * constructor connects and must read a 12-byte hello beginning with "VHID" within 500 ms; only
 * then is fd_ set, so on a failed connection WriteReport, ReadReport and everything built on them
 * report failure. All traffic moves in 65-byte reports. SendPacket splits a packet, headed by its
 * code and length, into chunks of up to 60 bytes, each behind a zero byte and a 4-byte tag.
 * ReadPacket joins reports back into packets, and Exchange waits for the reply carrying the
 * request's code while parking other packets in kept_ for later ReadPacket calls. SendFrames and
 * ReadFrames carry CAN frames inside packets 0x2102 and 0x2103.
 */
#include "rawclient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "common/bytes.h"

namespace simtest {

namespace {

// Size of every report in both directions: byte 0, a 4-byte tag and 60 stream bytes, 1 + 4 + 60 =
// 65.
constexpr std::size_t kReport = 65;

// Loops because a stream socket may deliver fewer bytes per recv than asked. One deadline covers
// all reads, so timeout bounds the whole call. Returns false on timeout, poll error, peer close
// (recv returns 0) or recv error; out may then hold a partial read.
bool ReadExactly(int fd, std::uint8_t* out, std::size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t got = 0;
  while (got < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The left <= 0 test comes first because poll with a negative timeout would wait without
    // limit.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Builds a 6-byte request body: the 32-bit address followed by the 16-bit count.
std::vector<std::uint8_t> AddressCount(std::uint32_t address, std::uint16_t count) {
  bytes::Writer w;
  w.Write(address);
  w.Write(count);
  return w.Take();
}

// v starts at 0 and the result of Get is discarded.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t offset) {
  std::uint32_t v = 0;
  (void)bytes::Get(b, offset, v);
  return v;
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t offset) {
  std::uint16_t v = 0;
  (void)bytes::Get(b, offset, v);
  return v;
}

RawClient::RawClient(const std::string& socketPath) {
  // SOCK_CLOEXEC keeps the socket from being inherited by processes the test starts.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies one byte less than the buffer; because addr was zeroed, the path stays terminated, and
  // longer paths are cut short.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
  std::uint8_t hello[12];
  // Any failure leaves fd_ at -1 so that Connected() is false: no socket, refused connect, no full
  // hello within 500 ms, or the wrong first four bytes.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      !ReadExactly(fd, hello, sizeof(hello), 500ms) || std::memcmp(hello, "VHID", 4) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  fd_ = fd;
  const std::span<const std::uint8_t> h(hello);
  // The hello's 16-bit fields at offsets 4, 6, 8 and 10 fill vendor id, product id, input length
  // and output length in that order.
  hello_ = {U16(h, 4), U16(h, 6), U16(h, 8), U16(h, 10)};
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::WriteReport(std::span<const std::uint8_t> report) {
  // A short send counts as failure. MSG_NOSIGNAL turns a closed peer into an error return instead
  // of SIGPIPE.
  return fd_ >= 0 && ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(report.size());
}

std::optional<std::vector<std::uint8_t>> RawClient::ReadReport(std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> report(kReport);
  if (fd_ < 0 || !ReadExactly(fd_, report.data(), report.size(), timeout)) return std::nullopt;
  return report;
}

// Once the socket is readable, a peeked read of 0 bytes means end of file. If data is waiting, the
// result is false and MSG_PEEK leaves that data for later reads.
bool RawClient::WaitClosed(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  std::uint8_t byte;
  return ::recv(fd_, &byte, 1, MSG_PEEK) == 0;
}

// The stream is a 16-bit code, a 16-bit length equal to the data size plus 4, then the data. For
// example, 100 data bytes make a 104-byte stream, sent as two reports carrying 60 and 44 bytes;
// every report carries the same tag.
bool RawClient::SendPacket(std::uint16_t code, std::span<const std::uint8_t> data, std::uint32_t tag) {
  bytes::Writer stream;
  stream.Write(code);
  stream.Write(static_cast<std::uint16_t>(data.size() + 4));
  stream.WriteBytes(data);
  for (std::size_t offset = 0; offset < stream.Size(); offset += 60) {
    std::vector<std::uint8_t> report(kReport, 0xEE);  // padding has no meaning
    report[0] = 0;
    (void)bytes::Put(std::span<std::uint8_t>(report), 1, tag);
    const std::size_t n = std::min<std::size_t>(60, stream.Size() - offset);
    std::memcpy(report.data() + 5, stream.Data().data() + offset, n);
    if (!WriteReport(report)) return false;
  }
  return true;
}

// Packets set aside by Exchange are returned first, oldest first, without reading the socket.
std::optional<RawPacket> RawClient::ReadPacket(std::chrono::milliseconds timeout) {
  if (!kept_.empty()) {
    RawPacket p = std::move(kept_.front());
    kept_.erase(kept_.begin());
    return p;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<RawPacket> pending;
  std::uint32_t tag = 0;
  std::size_t expected = 0;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::vector<std::uint8_t>> report = ReadReport(std::max(left, 0ms));
    if (!report) return std::nullopt;
    const std::span<const std::uint8_t> r(*report);
    std::size_t from = 5;
    // A report starts a new packet when nothing is pending or its tag differs from the pending
    // one. Its stream header then sits at offsets 5 to 8 and data begins at 9. A report with the
    // same tag continues from offset 5.
    if (!pending || U32(r, 1) != tag) {
      const std::uint16_t length = U16(r, 7);
      // A length below 4 or above 512 is taken as no packet start; the report is skipped and
      // reading goes on until the deadline.
      if (length < 4 || length > 512) continue;
      pending = RawPacket{U16(r, 5), {}};
      tag = U32(r, 1);
      expected = length - 4u;
      from = 9;
    }
    // Takes only what the packet still needs, so the padding after the last byte is ignored. For
    // 100 data bytes, the first report gives 56 (offsets 9 to 64) and the second gives the
    // remaining 44. A length of 4 completes on its first report with no data.
    const std::size_t n = std::min(expected - pending->data.size(), kReport - from);
    pending->data.insert(pending->data.end(), r.begin() + static_cast<std::ptrdiff_t>(from),
                         r.begin() + static_cast<std::ptrdiff_t>(from + n));
    if (pending->data.size() == expected) return pending;
  }
}

// Sends with the default tag, then reads packets until one carries the same code or the deadline
// passes.
std::optional<RawPacket> RawClient::Exchange(std::uint16_t code, std::span<const std::uint8_t> data,
                                             std::chrono::milliseconds timeout) {
  if (!SendPacket(code, data)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<RawPacket> others;
  std::optional<RawPacket> reply;
  while (!reply) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::optional<RawPacket> p = ReadPacket(left);
    if (!p) break;
    if (p->code == code) {
      reply = std::move(p);
    } else {
      others.push_back(std::move(*p));
    }
  }
  // Non-matching packets are appended to kept_ even when no reply came, so later ReadPacket calls
  // still see them in arrival order.
  kept_.insert(kept_.end(), others.begin(), others.end());
  return reply;
}

// Each frame is a 1-byte data length (cast to 8 bits), the 32-bit id, then its data bytes.
bool RawClient::SendFrames(const std::vector<RawFrame>& frames) {
  bytes::Writer w;
  for (const RawFrame& f : frames) {
    w.Write(static_cast<std::uint8_t>(f.data.size()));
    w.Write(f.id);
    w.WriteBytes(f.data);
  }
  return SendPacket(0x2102, w.Data());
}

// Packets of codes other than 0x2103 read here are discarded, not kept.
std::vector<RawFrame> RawClient::ReadFrames(std::size_t count, std::uint32_t mask, std::uint32_t filter,
                                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<RawFrame> frames;
  while (frames.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::optional<RawPacket> p = ReadPacket(left);
    if (!p) break;
    if (p->code != 0x2103) continue;
    bytes::Reader r(p->data);
    // A 0x2103 packet starts with a 32-bit base time. Each frame then holds a time byte, a flags
    // byte whose low four bits give the data length, and the 32-bit id.
    const auto base = r.Read<std::uint32_t>();
    while (r.Ok() && r.Remaining() >= 6) {
      const auto time = r.Read<std::uint8_t>();
      const auto flags = r.Read<std::uint8_t>();
      // The time byte replaces the low byte of the base: base 0x1234 with time 0x56 gives 0x1256.
      RawFrame f{r.Read<std::uint32_t>(), {}, (base & ~0xFFu) | time};
      // A length above 8 reads no data, leaving the frame empty.
      if ((flags & 0x0F) <= 8) r.ReadBytes(flags & 0x0Fu, f.data);
      // Matching frames beyond count in the same packet are dropped.
      if (((f.id ^ filter) & mask) == 0 && frames.size() < count) frames.push_back(std::move(f));
    }
  }
  return frames;
}

}  // namespace simtest
