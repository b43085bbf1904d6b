// The module session through the real stack: a simulated module on the
// virtual HID bus, the device manager's scans, and the session's worker.
#include "session/modulesession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/discovery/modulelock.h"
#include "device/drivers/identityrecords.h"
#include "device/link/hidbackend.h"
#include "pumpcalls.h"
#include "simbus.h"

namespace {

using namespace std::chrono_literals;

class ModuleSessionTest : public ::testing::Test {
 protected:
  ModuleSessionTest() : bus_(vsim::SimBus::CreateTemporary()) { SetHIDBusFolder(bus_->Folder()); }
  ~ModuleSessionTest() override {
    session_.reset();
    devices_.reset();
    SetHIDBusFolder("");
  }

  vsim::SimModule& AddModule(vsim::ModuleConfig config = {}) { return bus_->AddModule(std::move(config)); }

  // The session as the application makes it: it hears of every change of
  // the device list.
  TModuleSession& Start() {
    devices_ = std::make_unique<TDevManager>(calls_);
    session_ = std::make_unique<TModuleSession>(*devices_, calls_, "veltro");
    devices_->AddChangeListener(TNotifyEvent::Of<&ModuleSessionTest::DevicesChanged>(this));
    session_->OnStateChanged = [this](TSessionState state) { states_.push_back(state); };
    session_->OnConnected = [this](int status) { connected_.push_back(status); };
    return *session_;
  }

  void DevicesChanged(void*) { session_->DevicesChanged(); }

  // One whole scan, its end and the session's calls run on this thread.
  void Scan() {
    devices_->StartScan();
    ASSERT_TRUE(PumpUntil([this] { return !devices_->Scanning(); }));
    calls_.RunPending();
  }

  // Runs the owner's calls until `condition` holds (20 s at most).
  bool PumpUntil(const std::function<bool()>& condition) { return PumpCalls(calls_, condition); }

  TCallQueue calls_;
  std::unique_ptr<vsim::SimBus> bus_;
  std::unique_ptr<TDevManager> devices_;
  std::unique_ptr<TModuleSession> session_;
  std::vector<TSessionState> states_;
  std::vector<int> connected_;
};

TEST_F(ModuleSessionTest, ConnectIdentifiesTheModuleThenReadsItsMapOnTheWorker) {
  AddModule();
  TModuleSession& session = Start();
  std::thread::id readOn;
  TSessionState stateDuringRead = TSessionState::Absent;
  session.SetConnectRead([&](TJobContext& context) {
    readOn = std::this_thread::get_id();
    stateDuringRead = context.AskOwner<TSessionState>([&] { return session.State(); }, TSessionState::Absent);
    return context.Driver() != nullptr ? 0 : -1;
  });
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return !connected_.empty(); }));

  EXPECT_EQ(states_, (std::vector<TSessionState>{TSessionState::Identifying, TSessionState::ReadingMap,
                                                  TSessionState::Ready}));
  EXPECT_EQ(connected_, std::vector<int>{0});
  EXPECT_NE(readOn, std::this_thread::get_id());
  EXPECT_EQ(stateDuringRead, TSessionState::ReadingMap);
  ASSERT_NE(session.Module(), nullptr);
  EXPECT_EQ(session.Module()->Kind, KindLFC);
  EXPECT_EQ(session.Facts().SerialNumber, "LFC000123");
  EXPECT_TRUE(session.Connected());
  EXPECT_FALSE(session.Busy());
}

TEST_F(ModuleSessionTest, RefusesAModuleItCannotWorkWith) {
  struct Case {
    const char* name;
    std::uint32_t hardwareType;
    std::uint32_t compatibility;
    TSessionRefusal refusal;
  };
  const std::vector<Case> cases{
      {"newer", 0, 1, TSessionRefusal::NewerSoftwareNeeded},
      {"other", 5, 0, TSessionRefusal::Unsupported},
  };
  for (const Case& c : cases) {
    vsim::ModuleConfig config;
    config.name = c.name;
    config.hardwareType = c.hardwareType;
    config.compatibility = c.compatibility;
    vsim::SimModule& module = AddModule(config);
    TModuleSession& session = Start();
    std::atomic<bool> read{false};
    session.SetConnectRead([&](TJobContext&) { return read = true, 0; });
    Scan();
    ASSERT_TRUE(PumpUntil([&] { return !connected_.empty(); }));
    EXPECT_EQ(session.State(), TSessionState::Refused);
    EXPECT_EQ(session.Refusal(), c.refusal);
    EXPECT_FALSE(read);
    EXPECT_FALSE(session.Submit("Get Map", [](TJobContext&) { return 0; }, {}));
    session_.reset();
    devices_.reset();
    module.Unplug();
    connected_.clear();
    states_.clear();
  }
}

// The module's lock is the real one, as another program takes it: a lock
// object of its own holds the module as another process would.
TEST_F(ModuleSessionTest, AModuleHeldByAnotherProgramIsRefusedWithTheHoldersNameAndTakenOnceFree) {
  AddModule();
  const std::string path = ModuleHIDPath(TDeviceID(KindLFC, TransportUSB, ProductIdOfKind(KindLFC)));
  ASSERT_FALSE(path.empty());
  std::string refusal;
  std::unique_ptr<TModuleLock> other = TModuleLock::Acquire(path, "veltroctl", refusal);
  ASSERT_NE(other, nullptr) << refusal;
  const std::string pid = std::to_string(getpid());

  TModuleSession& session = Start();
  std::atomic<bool> read{false};
  session.SetConnectRead([&](TJobContext&) { return read = true, 0; });
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return !connected_.empty(); }));
  EXPECT_FALSE(read);
  EXPECT_EQ(session.State(), TSessionState::Refused);
  EXPECT_EQ(session.Refusal(), TSessionRefusal::InUse);
  EXPECT_EQ(session.RefusalText(), "the module is in use by veltroctl, process " + pid);

  // Retried while the other still holds it: refused again, nothing read.
  connected_.clear();
  session.RetryRefused();
  ASSERT_TRUE(PumpUntil([&] { return !connected_.empty(); }));
  EXPECT_EQ(session.Refusal(), TSessionRefusal::InUse);
  EXPECT_FALSE(read);

  // The other program let it go: the next retry takes the module, and now
  // the session holds it against the others.
  other.reset();
  session.RetryRefused();
  ASSERT_TRUE(PumpUntil([&] { return session.Connected(); }));
  EXPECT_TRUE(read);
  EXPECT_EQ(TModuleLock::Acquire(path, "veltroctl", refusal), nullptr);
  EXPECT_EQ(refusal, "the module is in use by veltro, process " + pid);

  // Gone with the session.
  session_.reset();
  EXPECT_NE(TModuleLock::Acquire(path, "veltroctl", refusal), nullptr) << refusal;
}

// A module chosen by kind, link and address: a DO5 behind a gateway's CAN
// bus, though the gateway is a DO5 on USB as well. Only the tuner is
// identified: the DO5, of another hardware type, is taken as it is.
TEST_F(ModuleSessionTest, TakesOnTheModuleItsSelectorChooses) {
  vsim::ModuleConfig gateway;
  gateway.name = "gateway";
  gateway.kind = vsim::kKindDo5;
  gateway.canNodes = {{vsim::kKindDo5, 3}};
  AddModule(gateway);
  AddModule();
  TModuleSession& session = Start();
  TModuleSelector selector;
  selector.Kind = KindDO5;
  selector.Transport = TransportCAN;
  selector.Address = 3;
  session.SetSelector(selector);
  for (int scan = 0; scan < 20 && session.Module() == nullptr; ++scan) Scan();
  ASSERT_TRUE(PumpUntil([&] { return !connected_.empty(); }));
  ASSERT_TRUE(session.Connected()) << static_cast<int>(session.Refusal());
  EXPECT_TRUE(session.Module()->IsCAN());
  EXPECT_EQ(session.Module()->Address, 3);
  EXPECT_EQ(session.Facts().SerialNumber, "");

  std::uint32_t hardwareType = 0;
  bool done = false;
  ASSERT_TRUE(session.Submit(
      "Read Hardware",
      [&](TJobContext& context) {
        identity::HardwareInfo hardware;
        const int status = identity::ReadHardwareInfo(*context.Driver(), hardware);
        hardwareType = hardware.HardwareType;
        return status;
      },
      [&](int status) { done = status == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(hardwareType, 5u);
}

TEST_F(ModuleSessionTest, JobsRunOneAtATimeInTheOrderSubmitted) {
  AddModule();
  TModuleSession& session = Start();
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return session.Connected(); }));
  std::vector<bool> busy;
  session.OnBusyChanged = [&](bool b) { busy.push_back(b); };

  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::vector<int> started;
  std::vector<int> finished;
  for (int job = 0; job < 4; ++job) {
    ASSERT_TRUE(session.Submit(
        "job",
        [&, job](TJobContext& context) {
          mostAtOnce = std::max(mostAtOnce.load(), ++running);
          started.push_back(job);
          // A real exchange, so that the jobs take the link's time.
          const int status = context.Driver() != nullptr ? 0 : -1;
          std::this_thread::sleep_for(5ms);
          --running;
          return status + job;
        },
        [&](int status) { finished.push_back(status); }));
  }
  EXPECT_TRUE(session.Busy());
  ASSERT_TRUE(PumpUntil([&] { return finished.size() == 4; }));
  EXPECT_EQ(mostAtOnce, 1);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_FALSE(session.Busy());
}

TEST_F(ModuleSessionTest, AModuleThatLeavesIsLetGoAndTakenOnAgainWhenItReturns) {
  vsim::SimModule& module = AddModule();
  TModuleSession& session = Start();
  std::atomic<int> reads{0};
  session.SetConnectRead([&](TJobContext&) { return ++reads, 0; });
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return session.Connected(); }));

  module.Unplug();
  ASSERT_TRUE(PumpUntil([&] {
    Scan();
    return session.Module() == nullptr;
  }));
  EXPECT_EQ(session.State(), TSessionState::Absent);
  EXPECT_NE(std::find(states_.begin(), states_.end(), TSessionState::Lost), states_.end());
  EXPECT_FALSE(session.Submit("Get Map", [](TJobContext&) { return 0; }, {}));

  ASSERT_TRUE(module.Plug());
  ASSERT_TRUE(PumpUntil([&] {
    Scan();
    return session.Connected();
  }));
  EXPECT_EQ(reads, 2);
}

TEST_F(ModuleSessionTest, AHeldSessionLeavesTheModuleAloneAndConnectsAnewWhenReleased) {
  AddModule();
  TModuleSession& session = Start();
  std::atomic<int> reads{0};
  session.SetConnectRead([&](TJobContext&) { return ++reads, 0; });
  session.SetHeld(true);
  Scan();
  EXPECT_EQ(session.State(), TSessionState::Absent);
  EXPECT_TRUE(states_.empty());

  // The worker runs the connects in order: a connect begun while held would
  // have read before the one the release starts.
  session.SetHeld(false);
  ASSERT_TRUE(PumpUntil([&] { return session.Connected(); }));
  EXPECT_EQ(reads, 1);

  // Released after a hold (a firmware update), the module is read anew.
  session.SetHeld(true);
  session.SetHeld(false);
  ASSERT_TRUE(PumpUntil([&] { return reads == 2 && session.Connected(); }));
}

// A connect still reading when its module leaves and comes back ends for
// nothing: the newer connect alone makes the session ready and reports.
TEST_F(ModuleSessionTest, AConnectOvertakenByTheModulesReturnIsDropped) {
  vsim::SimModule& module = AddModule();
  TModuleSession& session = Start();
  std::atomic<int> reads{0};
  std::atomic<bool> release{false};
  session.SetConnectRead([&](TJobContext&) {
    if (++reads > 1) return 0;
    while (!release) std::this_thread::sleep_for(1ms);
    return 7;
  });
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return reads == 1 && session.State() == TSessionState::ReadingMap; }));

  module.Unplug();
  ASSERT_TRUE(PumpUntil([&] {
    Scan();
    return session.Module() == nullptr;
  }));
  ASSERT_TRUE(module.Plug());
  ASSERT_TRUE(PumpUntil([&] {
    Scan();
    return session.Module() != nullptr;
  }));
  release = true;
  // The second read follows the first on the worker, and its end the
  // first's on this thread.
  ASSERT_TRUE(PumpUntil([&] { return !connected_.empty() && reads == 2; }));
  EXPECT_EQ(connected_, std::vector<int>{0});
  EXPECT_TRUE(session.Connected());
  EXPECT_EQ(std::count(states_.begin(), states_.end(), TSessionState::Ready), 1);
}

// A connect read that fails still ends the connect: its progress reaches the
// owner under the connect's name, and OnConnected gets its status.
TEST_F(ModuleSessionTest, AFailingConnectReadReportsItsProgressAndStatus) {
  AddModule();
  TModuleSession& session = Start();
  std::vector<std::tuple<std::string, int, double>> progress;
  session.OnProgress = [&](const std::string& job, int stage, double percent) {
    progress.emplace_back(job, stage, percent);
  };
  session.SetConnectRead([](TJobContext& context) {
    context.Progress(1, 0.0);
    context.Progress(1, 100.0);
    return -105;
  });
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return !connected_.empty(); }));
  EXPECT_EQ(connected_, std::vector<int>{-105});
  EXPECT_EQ(progress, (std::vector<std::tuple<std::string, int, double>>{{"Connect", 1, 0.0}, {"Connect", 1, 100.0}}));
  EXPECT_EQ(session.Module()->Kind, KindLFC);
}

// An exclusive job (a firmware update) has the module to itself: the
// module is let go before it runs, no other job is taken, a module that
// leaves and comes back meanwhile is not connected, and the module's lock is
// held to the job's end; then the module is taken on anew.
TEST_F(ModuleSessionTest, AnExclusiveJobHasTheModuleToItselfAndItIsTakenOnAnewAfterwards) {
  vsim::SimModule& module = AddModule();
  TModuleSession& session = Start();
  std::atomic<int> reads{0};
  session.SetConnectRead([&](TJobContext&) { return ++reads, 0; });
  const std::string path = ModuleHIDPath(TDeviceID(KindLFC, TransportUSB, ProductIdOfKind(KindLFC)));
  std::string refusal;
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return session.Connected(); }));
  states_.clear();

  std::atomic<bool> release{false};
  std::atomic<int> jobKind{0};
  int status = 0;
  ASSERT_TRUE(session.SubmitExclusive(
      "Update",
      [&](TJobContext& context) {
        jobKind = context.Module().Kind;
        while (!release) std::this_thread::sleep_for(1ms);
        return 7;
      },
      [&](int done) { status = done; }));
  EXPECT_TRUE(session.Exclusive());
  EXPECT_EQ(states_, std::vector<TSessionState>{TSessionState::Lost});
  EXPECT_FALSE(session.Submit("Get Map", [](TJobContext&) { return 0; }, {}));
  EXPECT_FALSE(session.SubmitExclusive("Update", [](TJobContext&) { return 0; }, {}));

  module.Unplug();
  Scan();
  ASSERT_TRUE(module.Plug());
  Scan();
  EXPECT_EQ(states_, std::vector<TSessionState>{TSessionState::Lost});
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(TModuleLock::Acquire(path, "veltroctl", refusal), nullptr) << "the job keeps the module's lock";
  release = true;

  ASSERT_TRUE(PumpUntil([&] { return status == 7 && session.Connected(); }));
  EXPECT_EQ(jobKind, KindLFC);
  EXPECT_FALSE(session.Exclusive());
  EXPECT_EQ(reads, 2);
}

TEST_F(ModuleSessionTest, TheBootApplicationAloneIsTheBootState) {
  vsim::ModuleConfig config;
  config.startInBootloader = true;
  AddModule(config);
  TModuleSession& session = Start();
  Scan();
  EXPECT_EQ(session.State(), TSessionState::Boot);
  ASSERT_NE(session.BootModule(), nullptr);
  EXPECT_EQ(session.BootModule()->Kind, KindDO5Bootloader);
  EXPECT_EQ(session.Module(), nullptr);
}

TEST_F(ModuleSessionTest, AQuestionLeftUnansweredWhenTheSessionClosesGetsItsFallback) {
  AddModule();
  TModuleSession& session = Start();
  Scan();
  ASSERT_TRUE(PumpUntil([&] { return session.Connected(); }));
  std::atomic<bool> asking{false};
  std::atomic<int> answer{0};
  ASSERT_TRUE(session.Submit(
      "Send Map",
      [&](TJobContext& context) {
        asking = true;
        answer = context.AskOwner<int>([] { return 1; }, -1);
        return 0;
      },
      {}));
  while (!asking) std::this_thread::sleep_for(1ms);
  // Nobody pumps the owner's calls: the window is closing.
  session_.reset();
  EXPECT_EQ(answer, -1);
}

}  // namespace
