// Writes the seed inputs of the fuzz targets that take what a module sends
// (usbreports, cantunnel, driverreplies, discovery) from the traffic of the
// simulator: an LFC module answers the driver's identity, error-log and
// channel requests, and an output module with three modules on its CAN bus
// answers the discovery broadcast. Every input report the host receives is
// recorded as it arrives and written in each target's input format.
//
//   fuzz_make_seeds <corpus folder>      (fuzz/corpus)
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "device/drivers/identityrecords.h"
#include "device/drivers/lfcusb.h"
#include "device/link/can.h"
#include "device/link/hidbackend.h"
#include "device/link/usb.h"
#include "simbus.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One packet as PacketsOf rebuilds it: its code and the stream bytes after the length field,
// without the code and length themselves.
struct Packet {
  std::uint16_t code = 0;
  Bytes data;
};

// Records the input reports of a link before its reassembly sees them.
class Recorder {
 public:
  // Replaces the HID's current report handler with a wrapper that keeps a copy of each report and
  // then calls the handler it replaced, so reassembly still sees every report. The wrapper
  // captures `this`, so the recorder has to outlive the link's report delivery.
  explicit Recorder(TUSB& usb) {
    THID::ReportHandler assemble = usb.Hid().OnReport;
    usb.Hid().OnReport = [this, assemble](THID& hid, const std::uint8_t* report, int length) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        // Reports arrive on the link's read thread while Take runs on the caller's thread, hence
        // the lock.
        reports_.emplace_back(report, report + length);
      }
      assemble(hid, report, length);
    };
  }

  // The reports recorded since the last call.
  std::vector<Bytes> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    // Leaves an empty list behind, so each report is returned by exactly one call.
    return std::exchange(reports_, {});
  }

 private:
  std::mutex lock_;
  std::vector<Bytes> reports_;
};

// The packets that the reports carry, read from the wire format.
std::vector<Packet> PacketsOf(const std::vector<Bytes>& reports) {
  std::vector<Packet> packets;
  std::uint32_t tag = 0;
  std::size_t missing = 0;
  for (const Bytes& report : reports) {
    std::uint32_t reportTag = 0;
    (void)bytes::Get(std::span<const std::uint8_t>(report), 1, reportTag);
    std::size_t from = 5;
    // A tag change leaves an unfinished packet as it stands, short of its length.
    if (missing == 0 || reportTag != tag) {
      // When a field cannot be read, code or length stays 0, and that gives an empty packet.
      std::uint16_t code = 0, length = 0;
      (void)(bytes::Get(std::span<const std::uint8_t>(report), 5, code) &&
             bytes::Get(std::span<const std::uint8_t>(report), 7, length));
      packets.push_back({code, {}});
      tag = reportTag;
      missing = length >= 4 ? length - 4u : 0u;
      from = 9;
    }
    // Only the bytes still missing are taken, so padding after a packet's end is not read as data.
    const std::size_t take = std::min(missing, report.size() - from);
    packets.back().data.insert(packets.back().data.end(), report.begin() + static_cast<std::ptrdiff_t>(from),
                               report.begin() + static_cast<std::ptrdiff_t>(from + take));
    missing -= take;
  }
  return packets;
}

// Creates the target's folder first, so each subfolder of a fresh corpus is made with its first
// file.
void Write(const fs::path& file, const Bytes& contents) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  std::printf("%s (%zu bytes)\n", file.c_str(), contents.size());
}

// usbreports: each report behind its length byte.
Bytes ReportsInput(const std::vector<Bytes>& reports) {
  Bytes input;
  for (std::size_t i = 0; i < reports.size() && i < 32; ++i) {
    input.push_back(static_cast<std::uint8_t>(reports[i].size()));
    input.insert(input.end(), reports[i].begin(), reports[i].end());
  }
  return input;
}

// driverreplies: the request's number, then each reply behind its length.
Bytes RepliesInput(std::uint8_t request, const std::vector<Packet>& replies) {
  bytes::Writer input;
  input.Write(request);
  for (const Packet& reply : replies) {
    input.Write(static_cast<std::uint16_t>(reply.data.size()));
    input.WriteBytes(reply.data);
  }
  return input.Take();
}

bool IsTunnel(const Packet& packet) { return packet.code == CanTunnelCode || packet.code == CanTunnelTimedCode; }

// Tries up to 100 times, 50 ms apart, and returns on the first success. After the last failure it
// returns with nothing reported.
void Connect(TUSB& usb) {
  for (int attempt = 0; attempt < 100 && !usb.Connect(); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Each request runs on its own, and the reports it brings in become two seeds named after it. The
// reassembled replies, headed by the request's number, go under driverreplies, and the raw reports
// go under usbreports.
void LfcSeeds(const fs::path& corpus) {
  TUSB usb(vsim::kProductLfc);
  Recorder recorder(usb);
  Connect(usb);
  TLFCUSB driver(&usb);
  struct Request {
    std::uint8_t number;
    const char* name;
    std::function<void()> run;
  };
  const Request requests[] = {
      {0, "error-log", [&] { std::array<std::uint8_t, 44> record{}; driver.ReadErrorCodes(record.data()); }},
      {1, "hardware-info", [&] { identity::HardwareInfo info; identity::ReadHardwareInfo(driver, info); }},
      {2, "firmware-info", [&] { identity::FirmwareInfo info; identity::ReadFirmwareInfo(driver, info); }},
      {3, "serial-number", [&] { std::string serial; identity::ReadSerialNumber(driver, serial); }},
      {4, "model-info", [&] { identity::ModelInfo info; identity::ReadModelInfo(driver, info); }},
      {5, "guid", [&] { std::array<std::uint32_t, 4> guid{}; identity::ReadGuid(driver, guid); }},
      {6, "channels", [&] {
         const std::array<std::uint8_t, 6> ids{0, 1, 2, 3, 4, 5};
         std::array<std::uint8_t, 64> reply{};
         driver.ReadChannels(static_cast<int>(ids.size()), ids.data(), 12, reply.data());
       }},
  };
  // Drops the reports that came in while connecting and setting up the driver, so the first seed
  // holds only its own request's replies.
  recorder.Take();
  for (const Request& request : requests) {
    request.run();
    const std::vector<Bytes> reports = recorder.Take();
    Write(corpus / "driverreplies" / (std::string(request.name) + ".bin"), RepliesInput(request.number, PacketsOf(reports)));
    Write(corpus / "usbreports" / (std::string(request.name) + ".bin"), ReportsInput(reports));
  }
  // A memory read of several reports: the module's map header block.
  std::array<std::uint8_t, 200> memory{};
  driver.ReadMemory(0x8000, memory.data(), static_cast<int>(memory.size()));
  Write(corpus / "usbreports" / "memory-read.bin", ReportsInput(recorder.Take()));
}

// A frame whose id is 0 once the extended flag is masked off is answered by every non-silent node
// of the simulated CAN bus (see CanBus::Transmit), so one broadcast brings an answer from each of
// the gateway's nodes.
void GatewaySeeds(const fs::path& corpus) {
  TUSB usb(vsim::kProductDo5);
  Recorder recorder(usb);
  TCAN can(&usb);
  Connect(usb);
  recorder.Take();
  TCANNotify* listener = can.Subscribe(0, 0);
  TCANFrame broadcast;
  broadcast.Id = TCANFrame::ExtendedFlag;
  can.Send(&broadcast, 1);
  // No signal marks the last answer, so the answers get a fixed 300 ms; any that come later are
  // missing from the seeds.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  can.Unsubscribe(listener);
  const std::vector<Bytes> reports = recorder.Take();
  Write(corpus / "usbreports" / "discovery-answers.bin", ReportsInput(reports));

  bytes::Writer discovery;
  int n = 0;
  for (const Packet& packet : PacketsOf(reports)) {
    // Only tunnel packets carry CAN frames. Each one becomes a cantunnel seed of its own (timed
    // flag, then payload) and an entry of the discovery seed (timed flag, u16 length, payload).
    if (!IsTunnel(packet)) continue;
    const std::uint8_t timed = packet.code == CanTunnelTimedCode ? 1 : 0;
    bytes::Writer tunnel;
    tunnel.Write(timed);
    tunnel.WriteBytes(packet.data);
    // Files are numbered from 1 in arrival order.
    Write(corpus / "cantunnel" / ("discovery-answer-" + std::to_string(++n) + ".bin"), tunnel.Take());
    discovery.Write(timed);
    discovery.Write(static_cast<std::uint16_t>(packet.data.size()));
    discovery.WriteBytes(packet.data);
  }
  Write(corpus / "discovery" / "three-modules.bin", discovery.Take());
}

}  // namespace

// Builds one temporary simulated bus with a module of default config and a DO5 gateway carrying an
// AF2 as node 0, a dual AF2 as node 1 and a DO5 as node 2. It points the HID backend at the bus
// folder before either seed set opens a link.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  auto bus = vsim::SimBus::CreateTemporary();
  bus->AddModule({});
  vsim::ModuleConfig gateway;
  gateway.name = "gateway";
  gateway.kind = vsim::kKindDo5;
  gateway.canNodes = {{vsim::kKindAf2, 0}, {vsim::kKindDualAf2, 1}, {vsim::kKindDo5, 2}};
  bus->AddModule(gateway);
  SetHIDBusFolder(bus->Folder());
  LfcSeeds(argv[1]);
  GatewaySeeds(argv[1]);
  return 0;
}
