// Answers to the CAN discovery broadcast, as a gateway module tunnels them
// back (codes 0x2102 and 0x2103), through a whole device scan. The input is
// up to eight tunnel packets, each a code byte (bit 0: 0x2103), a 2-byte
// length and that many data bytes. Whatever the answers hold, the scan
// knows only modules of the kinds a CAN class names, one per kind and node
// 0 to 15, all behind the gateway.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "device/discovery/device.h"
#include "device/discovery/enumeratethread.h"
#include "device/link/usb.h"
#include "fakemodule.h"

namespace {

constexpr std::uint16_t kGatewayProduct = 0x0502;
constexpr std::size_t kMaxPackets = 8;

struct Session {
  std::mutex lock;
  std::vector<FakeReply> answers;
  FakeModule gateway{kGatewayProduct, [this](const vsim::Packet& request) {
                       std::lock_guard<std::mutex> guard(lock);
                       return request.code == CanTunnelCode ? answers : std::vector<FakeReply>{};
                     }};
  TDeviceList devices;

  void SetAnswers(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    answers.clear();
    std::size_t at = 0;
    while (at + 3 <= size && answers.size() < kMaxPackets) {
      const std::uint16_t code = (data[at] & 1) ? CanTunnelTimedCode : CanTunnelCode;
      std::size_t length = data[at + 1] | static_cast<std::size_t>(data[at + 2]) << 8;
      at += 3;
      length = std::min({length, size - at, vsim::kMaxReplyData});
      answers.push_back({code, std::vector<std::uint8_t>(data + at, data + at + length)});
      at += length;
    }
  }

  void CheckDevices() {
    std::vector<const TDeviceID*> seen;
    for (const TDevice* device : devices.Hold()) {
      const TDeviceID& id = device->Id();
      if (id.Transport == TransportCAN) {
        const bool namedByAClass = id.Kind == 1 || id.Kind == 2 || id.Kind == 3 || id.Kind == 8 || id.Kind == 9 ||
                                   id.Kind == 10;
        if (!namedByAClass || id.Address < 0 || id.Address > 15 || !id.Parent) std::abort();
      }
      for (const TDeviceID* earlier : seen)
        if (earlier->Equals(id)) std::abort();
      seen.push_back(&id);
    }
    if (seen.size() > 1 + 6 * 16) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Session& session = *new Session;  // its threads run until the process ends
  session.SetAnswers(data, size);
  TEnumerateThread scan(false, session.devices);
  scan.WaitFor();
  session.CheckDevices();
  return 0;
}
