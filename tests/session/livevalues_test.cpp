// The live values through the real stack: a simulated module polled by the
// channel manager's threads, its samples read on the live values' thread
// and delivered on the owner's. Run under ThreadSanitizer with the other
// thread-heavy tests.
#include "session/livevalues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/link/hidbackend.h"
#include "pumpcalls.h"
#include "simbus.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kErrorCount = 195;

class LiveValuesTest : public ::testing::Test {
 protected:
  LiveValuesTest() : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    module_ = &bus_->AddModule({});
    devices_ = std::make_unique<TDevManager>(calls_);
    channels_ = std::make_unique<TChanManager>(devices_.get(), LookupMatching);
  }
  ~LiveValuesTest() override {
    channels_.reset();
    devices_.reset();
    SetHIDBusFolder("");
  }

  // Scans until the module is connected (a loaded machine may need more
  // than one scan).
  bool Connect() {
    for (int scan = 0; scan < 10; ++scan) {
      devices_->StartScan();
      if (!PumpUntil([this] { return !devices_->Scanning(); })) return false;
      calls_.RunPending();
      const auto connected = devices_->ConnectedIds().Snapshot();
      if (!connected.empty()) {
        id_ = connected.front();
        return true;
      }
    }
    return false;
  }

  // Runs the owner's calls until `condition` holds (20 s at most).
  bool PumpUntil(const std::function<bool()>& condition) { return PumpCalls(calls_, condition); }

  TCallQueue calls_;
  std::unique_ptr<vsim::SimBus> bus_;
  vsim::SimModule* module_ = nullptr;
  std::unique_ptr<TDevManager> devices_;
  std::unique_ptr<TChanManager> channels_;
  TDeviceID id_;
};

// A watched channel's readings reach the owner as they change, on the
// owner's thread; an unplugged module's channel reads as no value, not 0.
TEST_F(LiveValuesTest, ChangedReadingsReachTheOwnerAndAGoneModuleHasNoValue) {
  ASSERT_TRUE(Connect());
  module_->SetLive(kErrorCount, 3);
  TLiveValues live(*channels_, calls_, 20ms);
  std::vector<TLiveReading> delivered;
  live.OnChanged = [&](const std::vector<TLiveChange>& changes) {
    for (const TLiveChange& change : changes)
      if (change.Channel == kErrorCount) delivered.push_back(change.Value);
  };
  live.Watch(id_, kErrorCount);
  ASSERT_TRUE(PumpUntil([&] { return live.Reading(id_, kErrorCount) == TLiveReading(3.0); }));
  module_->SetLive(kErrorCount, 4);
  ASSERT_TRUE(PumpUntil([&] { return live.Reading(id_, kErrorCount) == TLiveReading(4.0); }));
  ASSERT_GE(delivered.size(), 2u);
  EXPECT_EQ(delivered.back(), TLiveReading(4.0));

  module_->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !live.Reading(id_, kErrorCount).has_value(); }));
  EXPECT_FALSE(delivered.back().has_value());
  EXPECT_EQ(live.Reading(id_, 28), std::nullopt);  // not watched
  live.Unwatch(id_, kErrorCount);
}

}  // namespace
