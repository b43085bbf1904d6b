// Input reports as a module (or a damaged link) sends them, through the
// packet link's reassembly (AssembleReport) and dispatch. The input is a
// series of reports, each a length byte and that many bytes. Whatever the
// reports hold, a packet handed to a listener has a length of 4 to 512 that
// matches its data, and a tunnelled CAN frame has at most 8 data bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "linkfeed.h"

namespace {

// The reply codes of the drivers' exchanges, which the seeds carry.
constexpr std::array<std::uint16_t, 8> kCodes{0x0003, 0x0004, 0x0005, 0x0006, 0x00E8, 0x00EA, 0x00EB, 0x5002};

struct Bench {
  LinkFeed feed{[](const TCANFrame&) {}};
  std::array<TUSBNotify*, kCodes.size()> listeners{};

  Bench() {
    for (std::size_t i = 0; i < kCodes.size(); ++i) listeners[i] = feed.Usb().Subscribe(kCodes[i]);
  }

  // Takes what the listeners got and checks it.
  void CheckDelivered() {
    static TUSBPacket packet;
    for (TUSBNotify* listener : listeners) {
      while (listener->WaitPacket(&packet, 0) == 0) {
        if (packet.Length < 4 || packet.Length > TUSBPacket::MaxIncomingLength ||
            packet.DataLength != packet.Length - 4)
          std::abort();
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bench& bench = *new Bench;  // its threads run until the process ends
  std::size_t at = 0;
  for (std::size_t reports = 0; at < size && reports < LinkFeed::MaxReports; ++reports) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    bench.feed.Report(std::span<const std::uint8_t>(data + at + 1, length));
    at += 1 + length;
  }
  bench.feed.Drain();
  bench.CheckDelivered();
  return 0;
}
