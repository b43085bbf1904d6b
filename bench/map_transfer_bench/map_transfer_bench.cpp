// map_transfer_bench: a full map (tables filling the table area, the largest
// header block that fits) sent to, verified in and received from a simulated
// module whose link carries one report per millisecond in each direction, as
// full-speed USB does. "verify" is the read-back that follows every send of
// the map editor and veltroctl unless switched off. A receive reads every
// block until two reads agree, so it takes at least twice the exchanges of
// reading the map once; "receive / verify" compares it with the verify's
// single read of what was written.
//
// For each operation it prints the wall time, the exchanges (request
// packets) and reports each way, and the ratio of the time to the bound the
// reports themselves set: one millisecond per report, each reply starting
// only after its request, so bound = (reports to the module + reports from
// it) x 1 ms. The simulator lets the first report of a burst go without
// waiting for a millisecond of its own, so a ratio a little below 1 is
// possible there; on a real full-speed link every report takes a frame.
//
//   map_transfer_bench [--runs N]     (default 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "map/transfer/zrmapmanager.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "simbus.h"

namespace {

using Clock = std::chrono::steady_clock;

TZRAxis* AddAxis(TZRDeviceMap& deviceMap, std::uint8_t axisId, int count, double first, double step) {
  auto axis = std::make_unique<TZRAxis>();
  axis->Position = 1;
  axis->Address = deviceMap.Axes.Count();
  axis->Image[0] = static_cast<std::uint8_t>(count);
  axis->Image[1] = axisId;
  for (int i = 0; i < count; ++i) axis->SetValue(i, first + step * i);
  return deviceMap.Axes.Items(deviceMap.Axes.Add(std::move(axis)));
}

// Position 1 of the tuner map: five fuel tables over one 96-point RPM axis
// and TPS axes of 96, 96, 32, 16 and 16 points (24,576 bytes of values, the
// whole table area), and 82 headers: 82 x 16 + 728 bytes of axes = 2,040
// bytes, the whole header area after its descriptor.
void BuildFullMap(TZRMap& map) {
  TZRDeviceMap& tuner = *map.TunerMap();
  tuner.Layout.Bytes = {2, 2, 6, 0, 1, 0, 0, 1, 1, 0, 0};
  TZRAxis* rpm = AddAxis(tuner, ZRAxisRpm, 96, 500, 100);
  TZRPosition* position = tuner.Positions.FindOrAdd(1);
  std::vector<TZRTableData*> tables;
  for (int columns : {96, 96, 32, 16, 16}) {
    TZRAxis* tps = AddAxis(tuner, ZRAxisTps, columns, 0, 100.0 / columns);
    auto table = std::make_unique<TZRTableData>();
    table->ModuleId = ZRModuleTuner;
    table->SetKind(ZRKindFuel);
    table->SetColumnAxis(tps);
    table->SetRowAxis(rpm);
    table->SetLayout(&tuner.Layout);
    table->Position = 1;
    table->Address = static_cast<std::int32_t>(tables.size());
    for (std::int32_t i = 0; i < table->Size(); ++i)
      table->MutableData()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + tables.size());
    tables.push_back(position->Tables.Items(position->Tables.Add(std::move(table))));
  }
  for (int h = 0; h < 82; ++h) {
    TZRTableData* table = tables[static_cast<std::size_t>(h) % tables.size()];
    auto header = std::make_unique<TZRHeader>();
    header->Record = {0xC1, ZRKindFuel, static_cast<std::uint8_t>(1u << (h % 6)),
                      static_cast<std::uint8_t>(208 + h % 2)};
    header->Position = 1;
    header->ColumnAxis = table->ColumnAxis();
    header->RowAxis = table->RowAxis();
    header->Table = table;
    tuner.ApplyHeaderFlags(*table, *header);
    tuner.Headers.Add(std::move(header));
  }
}

bool SameValues(const TZRDeviceMap& a, const TZRDeviceMap& b) {
  if (a.Headers.Count() != b.Headers.Count()) return false;
  for (int i = 0; i < a.Headers.Count(); ++i) {
    const TZRTableData* x = a.Headers.Items(i)->Table;
    const TZRTableData* y = b.Headers.Items(i)->Table;
    if (x == nullptr || y == nullptr || x->Size() != y->Size()) return false;
    if (std::memcmp(x->Data().data(), y->Data().data(), x->Data().size()) != 0) return false;
  }
  return true;
}

struct Figures {
  double ms = 0;
  std::uint64_t exchanges = 0, reportsToModule = 0, reportsFromModule = 0;
  [[nodiscard]] double BoundMs() const { return static_cast<double>(reportsToModule + reportsFromModule); }
};

template <typename Operation>
Figures Measure(vsim::SimModule& module, Operation operation, int& status) {
  const vsim::Counters before = module.GetCounters();
  const Clock::time_point start = Clock::now();
  status = operation();
  Figures figures;
  figures.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const vsim::Counters after = module.GetCounters();
  figures.exchanges = after.packetsIn - before.packetsIn;
  figures.reportsToModule = after.reportsIn - before.reportsIn;
  figures.reportsFromModule = after.reportsOut - before.reportsOut;
  return figures;
}

void Print(const char* what, const Figures& f) {
  std::printf(
      "%-8s %8.1f ms  %4llu exchanges  %5llu reports to the module  %5llu from it  bound %6.0f ms  ratio "
      "%.3f\n",
      what, f.ms, static_cast<unsigned long long>(f.exchanges),
      static_cast<unsigned long long>(f.reportsToModule),
      static_cast<unsigned long long>(f.reportsFromModule), f.BoundMs(), f.ms / f.BoundMs());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));

  auto bus = vsim::SimBus::CreateTemporary();
  SetHIDBusFolder(bus->Folder());
  vsim::SimModule& module = bus->AddModule({});
  TCallQueue calls;
  TDevManager devices(calls);
  devices.StartScan();
  for (int i = 0; i < 200 && devices.Scanning(); ++i) calls.WaitAndRun(50);
  const TDeviceID lfc(KindLFC, TransportUSB, 0x0506);
  if (!devices.IsConnected(lfc)) {
    std::fprintf(stderr, "map_transfer_bench: the simulated module was not found\n");
    return 1;
  }

  TZRMap map;
  BuildFullMap(map);
  const TZRDeviceMap& tuner = *map.TunerMap();
  std::printf(
      "map: %d tables, %lld bytes of values (table area %u); %d headers, header block %lld bytes (area %u)\n",
      tuner.TableCount(), static_cast<long long>(TZRMapTransferDevice::TableAreaUse(tuner)),
      TZRMapTransferDevice::TableAreaEnd - TZRMapTransferDevice::TableAreaStart + 1, tuner.Headers.Count(),
      static_cast<long long>(TZRMapTransferDevice::HeaderAreaUse(tuner)),
      TZRMapTransferDevice::HeaderAreaEnd - TZRMapTransferDevice::HeaderAreaStart + 1);
  module.SetFaults({.pacing = true});
  std::printf("link: one report per millisecond in each direction\n");

  TZRMapManager manager;
  Figures bestSend, bestVerify, bestReceive;
  for (int run = 1; run <= runs; ++run) {
    int status = 0;
    const Figures send = Measure(
        module, [&] { return manager.SendMap(map, devices, lfc); }, status);
    if (status != 0) return std::fprintf(stderr, "map_transfer_bench: send failed (%d)\n", status), 1;
    const Figures verify = Measure(
        module, [&] { return manager.VerifyMap(map, devices, lfc); }, status);
    if (status != 0) return std::fprintf(stderr, "map_transfer_bench: verify failed (%d)\n", status), 1;
    TZRMap received;
    const Figures receive = Measure(
        module, [&] { return manager.ReceiveMap(received, devices, lfc); }, status);
    if (status != 0) return std::fprintf(stderr, "map_transfer_bench: receive failed (%d)\n", status), 1;
    if (!SameValues(tuner, *received.TunerMap())) {
      return std::fprintf(stderr, "map_transfer_bench: the received map differs from the sent one\n"), 1;
    }
    std::printf("run %d\n", run);
    Print("send", send);
    Print("verify", verify);
    Print("receive", receive);
    if (run == 1 || send.ms < bestSend.ms) bestSend = send;
    if (run == 1 || verify.ms < bestVerify.ms) bestVerify = verify;
    if (run == 1 || receive.ms < bestReceive.ms) bestReceive = receive;
  }
  std::printf("best of %d (received map verified against the sent one)\n", runs);
  Print("send", bestSend);
  Print("verify", bestVerify);
  Print("receive", bestReceive);
  std::printf("receive / verify: %.2f x the time, %.2f x the exchanges\n", bestReceive.ms / bestVerify.ms,
              static_cast<double>(bestReceive.exchanges) / static_cast<double>(bestVerify.exchanges));
  SetHIDBusFolder("");
  return 0;
}
