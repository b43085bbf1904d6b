// Live values end to end: channel devices and the channel manager over the
// real drivers and link, against simulated modules on the virtual HID bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channels/devices/channeldevicelfc.h"
#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/drivers/do5.h"
#include "device/errors/do5errorcodemanager.h"
#include "device/link/hidbackend.h"
#include "simbus.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kReadChannels = 0x0005;  // the module's "read channels" request

class LiveSimTest : public ::testing::Test {
 protected:
  LiveSimTest() : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    devices_ = std::make_unique<TDevManager>(calls_);
  }
  ~LiveSimTest() override {
    channels_.reset();
    devices_.reset();
    SetHIDBusFolder("");
  }

  void Scan() {
    devices_->StartScan();
    while (devices_->Scanning()) calls_.WaitAndRun(10);
  }

  // Scans until `found` holds, ten scans at most. A loaded machine may keep a
  // module from saying hello within the bus's 200 ms, or a CAN module from
  // answering within a scan's listening time; the next scan finds it.
  bool ScanUntil(const std::function<bool()>& found) {
    for (int i = 0; i < 10; ++i) {
      Scan();
      if (found()) return true;
    }
    return false;
  }

  bool ScanUntilConnected(const TDeviceID& id) {
    return ScanUntil([&] { return devices_->IsConnected(id); });
  }

  // Polls `condition` every millisecond for up to `limit`.
  static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  static bool Valid(TChannelDevice& device, std::uint32_t id) {
    auto hold = device.Channels.Hold();
    return device.Channels.FindById(id)->Valid;
  }

  static double Raw(TChannelDevice& device, std::uint32_t id) {
    auto hold = device.Channels.Hold();
    return device.Channels.FindById(id)->TRawChannel::GetValue();
  }

  // The first connected id of `kind`.
  TDeviceID ConnectedOfKind(std::uint8_t kind) {
    for (const TDeviceID& id : devices_->ConnectedIds().Snapshot())
      if (id.Kind == kind) return id;
    ADD_FAILURE() << "no module of kind " << int(kind);
    return {};
  }

  std::unique_ptr<vsim::SimBus> bus_;
  TCallQueue calls_;
  std::unique_ptr<TDevManager> devices_;
  std::unique_ptr<TChanManager> channels_;
};

TEST_F(LiveSimTest, SixtyActiveChannelsAreReadInTwoGroups) {
  vsim::SimModule& lfc = bus_->AddModule({});
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  TChannelDeviceLFC device(devices_.get(), LookupExact, ConnectedOfKind(KindLFC));
  device.Start();
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < device.Channels.Count() && ids.size() < 60; ++i)
    if (device.Channels.Get(i)->Polled) ids.push_back(device.Channels.Get(i)->Id);
  ASSERT_EQ(ids.size(), 60u);
  // Distinct values that fit every kind; the last eight travel in the second exchange.
  for (std::size_t i = 0; i < ids.size(); ++i) lfc.SetLive(static_cast<std::uint8_t>(ids[i]), 10 + std::int64_t(i));
  const auto requestsBefore = lfc.GetCounters().packetsIn;  // nothing was active: nothing asked yet
  {
    auto hold = device.Channels.Hold();  // all 60 become active in one step
    for (const std::uint32_t id : ids) device.Subscribe(id);
  }

  ASSERT_TRUE(WaitFor([&] { return Valid(device, ids.front()) && Valid(device, ids.back()); }));
  // Every cycle since, the one under way too, asks 52 ids and then 8.
  std::vector<std::vector<std::uint8_t>> asked;
  for (const vsim::LoggedRequest& request : lfc.Requests(requestsBefore)) {
    EXPECT_EQ(request.code, kReadChannels);
    asked.push_back(request.data);
  }
  ASSERT_GE(asked.size(), 2u);
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].size(), i % 2 == 0 ? 52u : 8u) << i;
  std::vector<std::uint32_t> cycle(asked[0].begin(), asked[0].end());
  cycle.insert(cycle.end(), asked[1].begin(), asked[1].end());
  std::sort(cycle.begin(), cycle.end());
  std::vector<std::uint32_t> sortedIds = ids;
  std::sort(sortedIds.begin(), sortedIds.end());
  EXPECT_EQ(cycle, sortedIds) << "one cycle asks each active channel once";
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Raw(device, ids[i]), 10.0 + double(i)) << ids[i];
  EXPECT_TRUE(device.Updating);
  for (const std::uint32_t id : ids) EXPECT_TRUE(Valid(device, id)) << id;
}

// Each poll reaches every sample listener once, naming the channel device
// that polled, after all its exchanges: two channels that count their reads,
// asked in the two groups of 60 channels, hold the same count whenever a
// listener looks. A listener removed is not called afterwards.
TEST_F(LiveSimTest, SampleListenersHearEachPollOnceItsGroupsAreAllIn) {
  vsim::SimModule& lfc = bus_->AddModule({});
  channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  TChannelDevice* device = channels_->DeviceOf(ConnectedOfKind(KindLFC));
  ASSERT_NE(device, nullptr);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < device->Channels.Count() && ids.size() < 60; ++i)
    if (device->Channels.Get(i)->Polled) ids.push_back(device->Channels.Get(i)->Id);
  ASSERT_EQ(ids.size(), 60u);
  lfc.CountLive(static_cast<std::uint8_t>(ids.front()));
  lfc.CountLive(static_cast<std::uint8_t>(ids.back()));

  std::atomic<int> heard{0}, halfPolls{0}, others{0}, heardRemoved{0};
  std::atomic<bool> removed{false};
  const auto counting = channels_->AddSampleListener([&](TChannelDevice& polled) {
    if (&polled != device) {
      ++others;
      return;
    }
    if (Raw(polled, ids.front()) != Raw(polled, ids.back())) ++halfPolls;
    ++heard;
  });
  const auto leaving = channels_->AddSampleListener([&](TChannelDevice&) { heardRemoved += removed ? 1 : 0; });
  {
    auto hold = device->Channels.Hold();  // all 60 become active in one step
    for (const std::uint32_t id : ids) device->Subscribe(id);
  }
  ASSERT_TRUE(WaitFor([&] { return heard >= 10; }));
  channels_->RemoveSampleListener(leaving);
  removed = true;
  const int before = heard;
  ASSERT_TRUE(WaitFor([&] { return heard >= before + 5; }));
  channels_->RemoveSampleListener(counting);

  EXPECT_EQ(halfPolls, 0) << "a sample with one group of its poll in and the other not";
  EXPECT_EQ(heardRemoved, 0);
  EXPECT_EQ(others, 0);
  EXPECT_GE(Raw(*device, ids.front()), heard) << "one sample per poll at most";
}

TEST_F(LiveSimTest, SilentModuleKeepsValuesForThreeCyclesAndClearsThemAtTheFourth) {
  vsim::SimModule& lfc = bus_->AddModule({});
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  TChannelDeviceLFC device(devices_.get(), LookupExact, ConnectedOfKind(KindLFC));
  device.Start();
  lfc.SetLive(28, 2500);
  device.Subscribe(28);
  ASSERT_TRUE(WaitFor([&] { return Valid(device, 28); }));
  // Until now every request was answered; a silent module takes requests
  // and answers none. A request taken as the module falls silent may still
  // be answered: it is not among the failed ones.
  lfc.SetFaults({.silent = true});
  auto failedRequests = [&] {
    const vsim::Counters counters = lfc.GetCounters();
    return counters.packetsIn - counters.packetsOut;
  };

  // The fourth request is under way: three failed cycles lie behind.
  ASSERT_TRUE(WaitFor([&] { return failedRequests() >= 4; }));
  EXPECT_TRUE(Valid(device, 28));
  EXPECT_TRUE(device.Updating);
  EXPECT_EQ(device.GetValue(28), 2500.0);

  // The fourth failed cycle clears the values before the thread sends its
  // fifth request, however soon that follows.
  ASSERT_TRUE(WaitFor([&] { return failedRequests() >= 5; }));
  EXPECT_FALSE(device.Updating);
  EXPECT_FALSE(Valid(device, 28));
  EXPECT_EQ(device.GetValue(28), 0.0);

  lfc.SetFaults({});
  EXPECT_TRUE(WaitFor([&] { return device.Updating && Valid(device, 28); })) << "answers again";
}

// One channel answered with the wrong length ("TPS Rate Of Change (%)" with
// one byte instead of two) loses its own value only; the others go on, and
// the channel returns once the module answers it right again.
TEST_F(LiveSimTest, ChannelAnsweredWithTheWrongLengthIsDroppedAlone) {
  vsim::SimModule& lfc = bus_->AddModule({});
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  TChannelDeviceLFC device(devices_.get(), LookupExact, ConnectedOfKind(KindLFC));
  device.Start();
  lfc.SetLive(28, 2500);
  lfc.SetLive(197, 455);
  lfc.SetLive(198, 12);
  lfc.SetChannelReplyLength(198, 1);
  {
    auto hold = device.Channels.Hold();
    for (const std::uint32_t id : {28u, 198u, 197u}) device.Subscribe(id);
  }
  ASSERT_TRUE(WaitFor([&] { return Valid(device, 28) && Valid(device, 197); }));
  EXPECT_EQ(Raw(device, 28), 2500.0);
  EXPECT_EQ(Raw(device, 197), 455.0);
  EXPECT_FALSE(Valid(device, 198));
  EXPECT_TRUE(device.Updating);
  // Later polls keep the others current without the dropped channel.
  lfc.SetLive(28, 3100);
  ASSERT_TRUE(WaitFor([&] { return Raw(device, 28) == 3100.0; }));
  EXPECT_FALSE(Valid(device, 198));

  lfc.SetChannelReplyLength(198, std::nullopt);
  EXPECT_TRUE(WaitFor([&] { return Valid(device, 198) && Raw(device, 198) == 12.0; })) << "polled again";
  EXPECT_TRUE(Valid(device, 28));
}

TEST_F(LiveSimTest, ADeviceMadeInTheBackgroundTakesTheSubscriptionsMadeBeforeIt) {
  vsim::SimModule& lfc = bus_->AddModule({});
  lfc.SetLive(28, 2222);
  // Late replies: the channel device's configuration read takes several of
  // them, while the owner's thread goes on.
  vsim::Faults slow;
  slow.latency = std::chrono::milliseconds(200);
  lfc.SetFaults(slow);
  channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching, TDeviceCreation::InBackground);
  const TDeviceID id(KindLFC, TransportUSB, 0x0506);
  ASSERT_TRUE(ScanUntilConnected(id));
  ASSERT_TRUE(channels_->Making());
  channels_->Subscribe(id, 28);
  channels_->Subscribe(id, 197);
  channels_->Unsubscribe(id, 197);
  EXPECT_EQ(channels_->DeviceOf(id), nullptr);
  EXPECT_FALSE(channels_->IsUpdating(id));

  ASSERT_TRUE(WaitFor([&] { return channels_->IsUpdating(id) && channels_->GetValue(id, 28) == 2222.0; }, 20000ms));
  TChannelDevice* device = channels_->DeviceOf(id);
  EXPECT_EQ(device->Channels.FindById(28)->SubscriberCount, 1);
  EXPECT_EQ(device->Channels.FindById(197)->SubscriberCount, 0);
  EXPECT_EQ(channels_->Devices.Count(), 1);
}

TEST_F(LiveSimTest, UnplugAndReplugResumesWithoutSubscribingAgain) {
  vsim::SimModule& lfc = bus_->AddModule({});
  channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  const TDeviceID id = ConnectedOfKind(KindLFC);
  ASSERT_EQ(channels_->Devices.Count(), 1);
  lfc.SetLive(28, 1234);
  channels_->Subscribe(id, 28);
  channels_->Subscribe(id, 264);  // computed from two polled channels
  ASSERT_TRUE(WaitFor([&] { return channels_->IsUpdating(id) && channels_->GetValue(id, 28) == 1234.0; }));

  lfc.Unplug();
  Scan();
  EXPECT_TRUE(WaitFor([&] { return !channels_->IsUpdating(id); }));

  lfc.SetLive(28, 4321);
  ASSERT_TRUE(lfc.Plug());
  ASSERT_TRUE(ScanUntilConnected(id));
  EXPECT_TRUE(WaitFor([&] { return channels_->IsUpdating(id) && channels_->GetValue(id, 28) == 4321.0; }));
  EXPECT_EQ(channels_->Devices.Count(), 1);
  TChannelDevice* device = channels_->DeviceOf(id);
  EXPECT_EQ(device->Channels.FindById(28)->SubscriberCount, 1);
  EXPECT_TRUE(channels_->HasValue(id, 264));
}

TEST_F(LiveSimTest, WidebandStatusFramesBehindTheGatewayGiveConvertedValues) {
  vsim::ModuleConfig gateway;
  gateway.name = "do5";
  gateway.kind = vsim::kKindDo5;
  gateway.canNodes = {{vsim::kKindAf2, 3}, {vsim::kKindDualAf2, 4}, {vsim::kKindAf2, 5}};
  vsim::SimModule& do5 = bus_->AddModule(gateway);
  //                                   lambda    analog    period    flags
  do5.SetCanStatusFrame(3, std::array<std::uint8_t, 8>{0xE8, 0x03, 0xF4, 0x01, 0x53, 0x07, 0x21, 0x00});
  //                                   lambda 1  lambda 2  unused    flags 1, 2
  do5.SetCanStatusFrame(4, std::array<std::uint8_t, 8>{0xE8, 0x03, 0x01, 0x80, 0x00, 0x00, 0x01, 0x20});
  channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  // The gateway and three wideband modules; two AF2 at different nodes are two devices.
  ScanUntil([&] { return channels_->Devices.Count() >= 4; });
  ASSERT_EQ(channels_->Devices.Count(), 4);

  const TDeviceID af2(KindAF2, TransportCAN, 3);
  const TDeviceID dual(KindDualAF2, TransportCAN, 4);
  ASSERT_TRUE(WaitFor([&] { return channels_->IsUpdating(af2) && channels_->IsUpdating(dual); }));
  // The module's engine record gives 2 pulses per two revolutions, and its
  // calibration maps 100..900 input ticks to 0..1000.
  const std::pair<std::uint32_t, double> af2Values[] = {
      {3, 1000.0}, {7, 1.0}, {8, 14.71}, {2, 500.0}, {6, 500.0}, {9, 500.0 / 1023 * 5},
      {1, 1875.0}, {5, 6000.0}, {10, 1.0}, {11, 0.0}, {15, 1.0},
  };
  for (const auto& [channel, value] : af2Values) EXPECT_NEAR(channels_->GetValue(af2, channel), value, 1e-9) << channel;
  const std::pair<std::uint32_t, double> dualValues[] = {
      {1, 1000.0}, {2, 1.0}, {3, 14.71}, {11, 32769.0}, {12, 32.77}, {13, 32.77 * 14.71},
      {5, 1.0},    {6, 0.0}, {15, 0.0},  {20, 1.0},
  };
  for (const auto& [channel, value] : dualValues) EXPECT_NEAR(channels_->GetValue(dual, channel), value, 1e-9) << channel;

  do5.SetCanNodeSilent(3, true);
  EXPECT_TRUE(WaitFor([&] { return !channels_->IsUpdating(af2); })) << "no status frame clears at once";
  EXPECT_EQ(channels_->GetValue(af2, 7), 0.0);
  EXPECT_TRUE(channels_->IsUpdating(dual));
}

TEST_F(LiveSimTest, ManagerMakesDevicesOnlyForKindsWithLiveDataAndKnownModes) {
  vsim::ModuleConfig config;
  config.switchDelay = 20ms;
  bus_->AddModule(config);
  channels_ = std::make_unique<TChanManager>(devices_.get(), 2);
  TChanManager exact(devices_.get(), LookupExact);
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  const TDeviceID id = ConnectedOfKind(KindLFC);
  EXPECT_EQ(channels_->Devices.Count(), 0) << "an unknown lookup mode makes no channel device";
  channels_->Subscribe(id, 28);
  EXPECT_EQ(channels_->GetValue(id, 28), 0.0);
  EXPECT_FALSE(channels_->IsUpdating(id));
  EXPECT_EQ(exact.Devices.Count(), 1);

  // The module restarts into its boot application (kind 4): no live data.
  auto* driver = devices_->DriverFor(id);
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->EnterBootloader(), 0);
  ASSERT_TRUE(WaitFor([&] {
    Scan();
    return devices_->IsConnected(TDeviceID(KindDO5Bootloader, TransportUSB, 0x0503));
  }));
  EXPECT_EQ(exact.Devices.Count(), 1);
  EXPECT_EQ(exact.Devices.FindByDeviceID(TDeviceID(KindDO5Bootloader, TransportUSB, 0x0503)), nullptr);
}

TEST_F(LiveSimTest, ErrorLogIsListedNewestFirst) {
  vsim::SimModule& lfc = bus_->AddModule({});
  lfc.SetErrorLog({{0x80000005, 12345}, {0xC0000D4C, 500}});
  ASSERT_TRUE(ScanUntilConnected(TDeviceID(KindLFC, TransportUSB, 0x0506)));
  const TDeviceID id = ConnectedOfKind(KindLFC);
  TZR5ErrorCodeManager manager(devices_.get(), &id);
  ASSERT_EQ(manager.Refresh(), 0);
  ASSERT_EQ(manager.Codes.Count(), 2);
  EXPECT_EQ(manager.Codes.Get(0)->Code(), 3404);
  EXPECT_EQ(manager.Codes.Get(0)->SeverityText().English(), "Fatal");
  EXPECT_EQ(manager.Codes.Get(1)->Timestamp(), 12345u);

  lfc.Unplug();
  Scan();
  EXPECT_EQ(manager.Refresh(), DriverNoLink);
  EXPECT_EQ(manager.Codes.Count(), 0);
}

// Live polling of the modules behind a gateway while the gateway is
// unplugged and plugged back in, twice: every module's values go missing
// (not updating) while the gateway is away and come back after it returns,
// without subscribing again, and stopping the polling at the end does not
// hang. Exact lookup gives each module behind the gateway a channel device
// of its own, polled over the CAN link (matching lookup would merge the DO5
// with the gateway, a module of the same kind and identity).
TEST_F(LiveSimTest, ModulesBehindAnUnpluggedGatewayLoseTheirValuesUntilItReturns) {
  struct Case {
    const char* module;
    vsim::CanNodeConfig node;
    std::uint32_t channel;
  };
  const Case cases[] = {
      {"AF2, status frames", {vsim::kKindAf2, 3}, 7},
      {"Dual AF2, status frames", {vsim::kKindDualAf2, 4}, 2},
      {"DO5 output module, polled", {vsim::kKindDo5, 5}, 28},
  };
  vsim::ModuleConfig config;
  config.name = "gateway";
  config.kind = vsim::kKindDo5;
  for (const Case& c : cases) config.canNodes.push_back(c.node);
  vsim::SimModule& gateway = bus_->AddModule(config);
  channels_ = std::make_unique<TChanManager>(devices_.get(), LookupExact);
  // The id of a module behind the gateway names the gateway too.
  const auto connectedId = [&](const Case& c) -> std::optional<TDeviceID> {
    for (const TDeviceID& id : devices_->ConnectedIds().Snapshot()) {
      if (id.Kind == c.node.kind && id.IsCAN() && id.Address == c.node.node) return id;
    }
    return std::nullopt;
  };
  const auto allFound = [&] {
    for (const Case& c : cases) {
      const auto id = connectedId(c);
      if (!id || channels_->DeviceOf(*id) == nullptr) return false;
    }
    return true;
  };
  ASSERT_TRUE(ScanUntil(allFound));
  std::vector<TDeviceID> ids;
  for (const Case& c : cases) ids.push_back(*connectedId(c));
  const auto delivering = [&](std::size_t i) {
    return channels_->IsUpdating(ids[i]) && channels_->HasValue(ids[i], cases[i].channel);
  };
  for (std::size_t i = 0; i < ids.size(); ++i) channels_->Subscribe(ids[i], cases[i].channel);
  for (std::size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(WaitFor([&] { return delivering(i); })) << cases[i].module;

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    gateway.Unplug();
    Scan();
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_TRUE(WaitFor([&] { return !channels_->IsUpdating(ids[i]); })) << cases[i].module;
    ASSERT_TRUE(gateway.Plug());
    ASSERT_TRUE(ScanUntil(allFound));
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_TRUE(WaitFor([&] { return delivering(i); })) << cases[i].module;
  }
  EXPECT_EQ(channels_->Devices.Count(), 4) << "the gateway's channel device and one per module behind it";
  channels_.reset();
}

}  // namespace
