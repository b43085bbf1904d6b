// Measures request/reply exchanges (subscribe, send, wait, unsubscribe)
// against an echo module on a temporary virtual HID bus, and the CPU time
// the process spends on them, the module's side included.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "busfixture.h"
#include "device/link/usb.h"
#include "testmodule.h"

namespace {

// The reply is matched by this code: each exchange subscribes to it before sending a request that
// carries it.
constexpr std::uint16_t kCode = 0x0010;
// A reply that never arrives holds its exchange for up to this long before it is counted as a
// failure.
constexpr int kReplyMs = 1000;

double CpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  // CLOCK_PROCESS_CPUTIME_ID sums every thread of the process. For example, 2 s and 500,000 ns
  // give 2000.5 ms.
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Result {
  int failures = 0;
  double wallMs = 0;
  double cpuMs = 0;
};

Result Run(TUSB& usb, int exchanges, int dataLength) {
  auto request = std::make_unique<TUSBPacket>();
  auto reply = std::make_unique<TUSBPacket>();
  request->Code = kCode;
  request->DataLength = dataLength;
  std::memset(request->Data, 0x5A, static_cast<std::size_t>(dataLength));
  Result result;
  const double cpuStart = CpuMs();
  const auto wallStart = std::chrono::steady_clock::now();
  for (int i = 0; i < exchanges; ++i) {
    // Subscribing before Send means the reply cannot arrive before a listener exists, so each
    // timed exchange also pays for a subscribe and an unsubscribe.
    TUSBNotify* listener = usb.Subscribe(kCode);
    // Short-circuit order: a failed Send skips the wait, and a reply counts only if its length
    // equals the request's.
    if (usb.Send(request.get()) != 0 || listener->WaitPacket(reply.get(), kReplyMs) != 0 ||
        reply->DataLength != dataLength) {
      ++result.failures;
    }
    // This runs on failure too, so no listener outlives its exchange.
    usb.Unsubscribe(listener);
  }
  result.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
  result.cpuMs = CpuMs() - cpuStart;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int exchanges = argc > 1 ? std::atoi(argv[1]) : 1000;
  TemporaryHidBus bus;
  TestModule module(bus.Folder(), {.name = "echo", .echo = true});
  if (!module.Plug()) {
    std::fprintf(stderr, "link_bench: cannot serve the bus folder %s\n", bus.Folder().c_str());
    return 1;
  }
  TUSB usb(0x0100);
  if (!Eventually([&] { return usb.Connect(); })) {
    std::fprintf(stderr, "link_bench: the echo module was not found on the bus\n");
    return 1;
  }
  // The warm-up result is discarded, so the first measured size does not carry first-use costs.
  Run(usb, 20, 8);  // warm-up

  std::printf("%-12s %10s %14s %16s %9s\n", "data bytes", "exchanges", "exchanges/s", "CPU ms/exchange", "failures");
  for (const int dataLength : {8, 56, 508}) {
    const Result r = Run(usb, exchanges, dataLength);
    // For example, 1000 exchanges in 250 ms of wall time print 4000 exchanges/s.
    std::printf("%-12d %10d %14.0f %16.4f %9d\n", dataLength, exchanges, exchanges / (r.wallMs / 1000.0),
                r.cpuMs / exchanges, r.failures);
  }

  // What an idle connected module costs: nothing is exchanged for a second.
  const double idleStart = CpuMs();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("idle CPU: %.3f ms per second\n", CpuMs() - idleStart);
  return 0;
}
