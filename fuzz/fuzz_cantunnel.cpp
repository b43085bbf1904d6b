// Tunnel packets of a gateway module (codes 0x2102 and 0x2103), unpacked
// into CAN frames (UnpackCanFrames). The first input byte chooses the code,
// the rest is the packet's data. Every frame has at most 8 data bytes, and
// a packet cannot yield more frames than it holds entries of 5 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "linkfeed.h"

namespace {

int frames = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LinkFeed& feed = *new LinkFeed([](const TCANFrame&) { ++frames; });  // threads run until the end
  if (size == 0) return 0;
  const std::uint16_t code = (data[0] & 1) ? CanTunnelTimedCode : CanTunnelCode;
  const std::size_t length = std::min<std::size_t>(size - 1, TUSBPacket::MaxIncomingLength - 4);
  frames = 0;
  feed.Packet(0x00C0FFEE, code, std::span<const std::uint8_t>(data + 1, length));
  feed.Drain();
  if (frames > static_cast<int>(length / 5)) std::abort();
  return 0;
}
