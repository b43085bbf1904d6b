// live_bench: one connected module, 12 channels subscribed and polled at the
// 50 ms period, read by a consumer every 50 ms like a gauge. Prints the polls
// per second the module answered and the process CPU time per second of
// wall time.
//
// The simulated module runs in a child process, so the figures are the host
// stack's alone: link threads, polling thread and consumer.
//
//   live_bench [--seconds N]     (default 20)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "simbus.h"

namespace {

using Clock = std::chrono::steady_clock;

// Engine RPM, map position, TPS volts, percent and rate, system power, error
// count, and output 0's pulse widths, duty cycle, adjustment and flags.
constexpr std::uint32_t kChannels[] = {28, 27, 117, 197, 198, 120, 195, 33, 40, 42, 46, 47};

// The child serves the bus and answers each byte on `requests` with its
// request counter (8 bytes) on `replies`; it ends when `requests` closes.
[[noreturn]] void ServeModule(const std::string& folder, int requests, int replies) {
  vsim::SimBus bus(folder);
  vsim::SimModule& module = bus.AddModule({});
  char command = 0;
  while (read(requests, &command, 1) == 1) {
    const std::uint64_t count = module.GetCounters().packetsIn;
    if (write(replies, &count, sizeof count) != sizeof count) break;
  }
  bus.Stop();
  _exit(0);
}

struct ModuleProcess {
  pid_t pid = -1;
  int requests = -1;
  int replies = -1;

  std::uint64_t Requests() const {
    std::uint64_t count = 0;
    if (write(requests, "c", 1) != 1 || read(replies, &count, sizeof count) != sizeof count) {
      std::fprintf(stderr, "live_bench: the module process stopped\n");
      std::exit(1);
    }
    return count;
  }
};

ModuleProcess StartModule(const std::string& folder) {
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
    std::perror("live_bench: pipe");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("live_bench: fork");
    std::exit(1);
  }
  if (pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    ServeModule(folder, toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  ModuleProcess module{pid, toChild[1], fromChild[0]};
  (void)module.Requests();  // answers once the module is plugged
  return module;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[2]));

  char folderTemplate[] = "/tmp/veltro-live-bench-XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    std::perror("live_bench: mkdtemp");
    return 1;
  }
  const std::string folder = folderTemplate;
  ModuleProcess module = StartModule(folder);  // before any thread of ours exists
  SetHIDBusFolder(folder);

  int status = 0;
  {
    TCallQueue calls;
    TDevManager devices(calls);
    TChanManager channels(&devices, LookupMatching);
    devices.StartScan();
    while (devices.Scanning()) calls.WaitAndRun(10);
    const auto ids = devices.ConnectedIds().Snapshot();
    if (ids.empty() || !channels.DeviceOf(ids.front())) {
      std::fprintf(stderr, "live_bench: the simulated module was not found\n");
      status = 1;
    } else {
      const TDeviceID id = ids.front();
      for (const std::uint32_t channel : kChannels) channels.Subscribe(id, channel);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // polling settles

      const std::uint64_t requestsBefore = module.Requests();
      const double cpuBefore = CpuSeconds();
      const auto start = Clock::now();
      const auto end = start + std::chrono::seconds(seconds);
      double sum = 0.0;
      int missing = 0;
      for (auto next = start; next < end; next += std::chrono::milliseconds(50)) {
        std::this_thread::sleep_until(next);
        if (!channels.IsUpdating(id)) ++missing;
        for (const std::uint32_t channel : kChannels) sum += channels.GetValue(id, channel);
      }
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = CpuSeconds() - cpuBefore;
      const std::uint64_t polls = module.Requests() - requestsBefore;

      for (const std::uint32_t channel : kChannels) channels.Unsubscribe(id, channel);
      std::printf("live_bench: 1 module, %zu channels, %d s\n", std::size(kChannels), seconds);
      std::printf("  polls per second:          %.2f (target 20)\n", double(polls) / wall);
      std::printf("  CPU time per wall second:  %.3f %% of one core (target below 1 %%)\n", cpu / wall * 100.0);
      std::printf("  consumer reads not updating: %d (checksum %.0f)\n", missing, sum);
    }
  }
  close(module.requests);
  waitpid(module.pid, nullptr, 0);
  rmdir(folder.c_str());
  return status;
}
