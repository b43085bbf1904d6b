/*
 * Runs the session on two threads: the owner's thread picks and tracks the module, and one worker
 * runs queued jobs in order. DevicesChanged chooses a module by the selector, and TakeOn queues a
 * connect job; its end, posted back, moves the state to Ready or Refused. Jobs pass through queue_
 * under mutex_, and RunJob posts each status to the owner, where pendingJobs_ and busy_ are kept.
 * Calls posted to the owner check alive_, and a connect's end is dropped when generation_ has
 * changed since it started.
 */
#include "session/modulesession.h"

#include <chrono>

#include "device/blocks/configblocks.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "device/discovery/modulelock.h"
#include "device/drivers/records.h"
#include "device/drivers/do5.h"
#include "device/drivers/driverstatus.h"
#include "device/drivers/identityrecords.h"

namespace {

// Progress reaches the owner at most this often; the last step always does.
constexpr auto kProgressInterval = std::chrono::milliseconds(30);
// How often a job waiting for the owner's answer looks whether the session
// closes.
constexpr auto kAnswerPoll = std::chrono::milliseconds(50);

}  // namespace

// Job context ---------------------------------------------------------------------------

void TJobContext::Progress(int stage, double percent) { session_.PostProgress(job_, stage, percent); }

// Only the job whose id was stored matches; ids start at 1, so the 0 for none matches no job.
bool TJobContext::CancelRequested() const { return session_.cancelled_.load() == job_; }

TDevManager& TJobContext::Devices() const { return session_.devices_; }

void TJobContext::ScanDevices() {
  // Only the first call posts until the owner's posted call clears the flag; calls made meanwhile
  // do nothing.
  if (session_.scanAsked_.exchange(true)) return;
  session_.PostToOwner([&session = session_] {
    session.scanAsked_ = false;
    if (!session.devices_.Scanning()) session.devices_.StartScan();
  });
}

const TDeviceID& TJobContext::Module() const {
  // The job's own copy: the owner may let the module go meanwhile.
  std::lock_guard lock(session_.mutex_);
  return session_.runningModule_;
}

TZR5* TJobContext::Driver() const { return session_.devices_.DriverOf(Module()); }

bool TJobContext::WaitForOwner(const std::function<void()>& post, std::future<void>& answered) const {
  // Dropped unasked once the session is gone: the question may refer to the
  // job's own data.
  session_.PostToOwner(post);
  // Checks for closing every 50 ms; false sends AskOwner to its fallback.
  while (answered.wait_for(kAnswerPoll) != std::future_status::ready)
    if (session_.closing_) return false;
  return true;
}

// Session ---------------------------------------------------------------------------------

TModuleSession::TModuleSession(TDevManager& devices, TDispatcher& owner, std::string programName)
    : devices_(devices),
      owner_(owner),
      programName_(std::move(programName)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  // The worker starts last, after every member it reads is set.
  worker_ = std::thread([this] { WorkerLoop(); });
}

TModuleSession::~TModuleSession() {
  // Order matters: posted calls are disarmed, queued jobs are dropped and the worker is told to
  // close, and only then is the running job waited for.
  alive_->store(false);
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void TModuleSession::SetState(TSessionState state) {
  // Setting the same state again fires no event.
  if (state == state_) return;
  state_ = state;
  if (OnStateChanged) OnStateChanged(state);
}

// Connect and loss ------------------------------------------------------------------------

void TModuleSession::DevicesChanged() {
  if (held_) return;
  std::optional<TDeviceID> chosen;
  std::optional<TDeviceID> boot;
  // All connected ids, not the distinct ones: a module on a gateway's CAN
  // bus is chosen by its own id even where a module of its kind is on USB.
  for (const TDeviceID& id : devices_.ConnectedIds().Snapshot()) {
    // The first accepted id in snapshot order wins; the first boot application id is kept for the
    // Boot state and for exclusive jobs.
    if (selector_.Accepts(id) && !chosen) chosen = id;
    if (id.Kind == KindDO5Bootloader && !boot) boot = id;
  }
  // A taken module that is gone, or is no longer the first accepted, is let go as Lost, and the
  // chosen one is taken on in the same call. Example: A is taken and the snapshot lists an
  // accepted B before A, so A is let go and B taken on.
  if (module_ && !(chosen && chosen->Equals(*module_))) LetGo(true);
  boot_ = boot;
  if (chosen && !module_) {
    TakeOn(*chosen);
    return;
  }
  // Only with no module taken on: a Lost just set gives way here to Boot or Absent.
  if (!module_) SetState(boot ? TSessionState::Boot : TSessionState::Absent);
}

void TModuleSession::SetHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  // Holding only sets the flag; release lets go of any module and chooses anew.
  if (held) return;
  // Whoever held the module may have changed it (a firmware update): a
  // module still there is taken on anew.
  if (module_) LetGo(true);
  DevicesChanged();
}

void TModuleSession::RetryRefused() {
  if (held_ || state_ != TSessionState::Refused || refusal_ != TSessionRefusal::InUse) return;
  // Let go without Lost; DevicesChanged takes the same module on again if it is still the first
  // accepted.
  LetGo(false);
  DevicesChanged();
}

void TModuleSession::TakeOn(const TDeviceID& module) {
  module_ = module;
  facts_ = {};
  refusal_ = TSessionRefusal::None;
  refusalText_.clear();
  StartConnect();
}

void TModuleSession::LetGo(bool lost) {
  // The bumped generation makes a connect still running for this module end without effect.
  ++generation_;
  module_.reset();
  lock_.reset();
  facts_ = {};
  refusal_ = TSessionRefusal::None;
  refusalText_.clear();
  if (lost) SetState(TSessionState::Lost);
}

void TModuleSession::Refuse(TSessionRefusal refusal, std::string text) {
  refusal_ = refusal;
  refusalText_ = std::move(text);
  lock_.reset();
  SetState(TSessionState::Refused);
}

void TModuleSession::StartConnect() {
  SetState(TSessionState::Identifying);
  // The body fills outcome on the worker; the done call reads it on the owner's thread after the
  // body has returned.
  auto outcome = std::make_shared<TConnectOutcome>();
  const std::uint64_t generation = generation_;
  const TDeviceID module = *module_;
  const bool identify = selector_.Identifies(module);
  Enqueue(
      ConnectJobName,
      [this, outcome, identify](TJobContext& context) {
        // Without the lock nothing is read: the refusal is InUse, with the lock's own text.
        outcome->Lock = TakeLock(context.Module(), outcome->RefusalText);
        if (!outcome->Lock) {
          outcome->Refusal = TSessionRefusal::InUse;
          return 0;
        }
        if (identify) Identify(context, *outcome);
        if (outcome->Refusal != TSessionRefusal::None) return 0;
        PostToOwner([this, outcome] {
          // Posted mid-job, so it does nothing if the module was let go or the state moved on
          // meanwhile.
          if (state_ != TSessionState::Identifying) return;
          facts_ = outcome->Facts;
          SetState(TSessionState::ReadingMap);
        });
        // With no connect read set, the status is 0.
        outcome->ReadStatus = connectRead_ ? connectRead_(context) : 0;
        return 0;
      },
      [this, outcome, generation, module](int) {
        // Dropped when the module was let go after the connect started.
        if (generation == generation_) FinishConnect(module, *outcome);
      });
}

std::shared_ptr<TModuleLock> TModuleSession::TakeLock(const TDeviceID& id, std::string& refusal) const {
  return TModuleLock::Acquire(ModuleHIDPath(id), programName_, refusal);
}

void TModuleSession::Identify(TJobContext& context, TConnectOutcome& outcome) const {
  TZR5* driver = context.Driver();
  identity::FirmwareInfo firmware;
  identity::HardwareInfo hardware;
  // Firmware first, then hardware; a failing status stays in ReadStatus for OnConnected and
  // refuses with NoReply. A missing driver gives DriverNoLink.
  outcome.ReadStatus = driver == nullptr ? DriverNoLink : identity::ReadFirmwareInfo(*driver, firmware);
  if (outcome.ReadStatus == 0) outcome.ReadStatus = identity::ReadHardwareInfo(*driver, hardware);
  if (outcome.ReadStatus != 0) {
    outcome.Refusal = TSessionRefusal::NoReply;
    return;
  }
  if (firmware.Compatibility != 0) {
    outcome.Refusal = TSessionRefusal::NewerSoftwareNeeded;
    return;
  }
  if (hardware.HardwareType != SupportedHardwareType) {
    outcome.Refusal = TSessionRefusal::Unsupported;
    return;
  }
  // A failed read of the serial number or the System block does not refuse: the serial is cleared,
  // the block is zeroed, and ClosedLoop is read from the zeroed block.
  if (identity::ReadSerialNumber(*driver, outcome.Facts.SerialNumber) != 0) outcome.Facts.SerialNumber.clear();
  if (blocks::ReadRecord(*driver, outcome.Facts.System) != 0) outcome.Facts.System = blocks::SystemBlock{};
  outcome.Facts.ClosedLoop = outcome.Facts.System.ClosedLoop();
  // AccelPump is true only when its block was read.
  outcome.Facts.AccelPump = blocks::ReadRecord(*driver, outcome.Facts.AccelPumpSettings) == 0;
}

void TModuleSession::FinishConnect(const TDeviceID& module, const TConnectOutcome& outcome) {
  // A connect for a module that is no longer the taken one changes nothing, not even OnConnected.
  if (!module_ || !module_->Equals(module)) return;
  if (outcome.Refusal != TSessionRefusal::None) {
    // On refusal lock_ is not set, so the outcome's lock is not kept.
    Refuse(outcome.Refusal, outcome.RefusalText);
  } else {
    lock_ = outcome.Lock;
    facts_ = outcome.Facts;
    SetState(TSessionState::Ready);
  }
  // Fires for Ready and Refused alike.
  if (OnConnected) OnConnected(outcome.ReadStatus);
}

// Jobs ------------------------------------------------------------------------------------

bool TModuleSession::Submit(const std::string& name, TJobBody body, TJobDone done) {
  if (!Connected()) return false;
  return Enqueue(name, std::move(body), std::move(done));
}

bool TModuleSession::CancelRunning() {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  // Marks the running job by id; a job that never looks at CancelRequested runs to its end.
  cancelled_ = *running_;
  return true;
}

bool TModuleSession::SubmitExclusive(const std::string& name, TJobBody body, TJobDone done) {
  // busy_ is true while any job is queued or running, the connect included.
  if (busy_ || (!Connected() && !boot_)) return false;
  const TDeviceID module = Connected() ? *module_ : *boot_;
  // The lock goes with the job: no other program takes the module while
  // it is between its applications.
  std::shared_ptr<void> lock = lock_;
  if (module_) LetGo(true);
  SetHeld(true);
  exclusive_ = true;
  const bool queued = EnqueueFor(module, name, std::move(body),
                                 [this, lock = std::move(lock), done = std::move(done)](int status) mutable {
                                   // Dropped before the module is taken on anew, whose
                                   // connect takes the lock again.
                                   lock.reset();
                                   exclusive_ = false;
                                   SetHeld(false);
                                   // The list may still hold the application the
                                   // module left; a fresh scan takes on the other.
                                   if (!devices_.Scanning()) devices_.StartScan();
                                   if (done) done(status);
                                 });
  // Queueing fails only when closing; the hold is then undone.
  if (!queued) {
    exclusive_ = false;
    SetHeld(false);
  }
  return queued;
}

bool TModuleSession::Enqueue(const std::string& name, TJobBody body, TJobDone done) {
  // Needs a module taken on.
  return EnqueueFor(*module_, name, std::move(body), std::move(done));
}

bool TModuleSession::EnqueueFor(const TDeviceID& module, const std::string& name, TJobBody body, TJobDone done) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    // Ids rise from 1, leaving 0 free to mean none in cancelled_.
    queue_.push_back({nextJob_++, name, module, std::move(body), std::move(done)});
  }
  // Counted on the owner's thread, which also counts down in RunJob's posted call.
  ++pendingJobs_;
  if (!busy_) {
    busy_ = true;
    // The event fires only on the change from idle.
    if (OnBusyChanged) OnBusyChanged(true);
  }
  wake_.notify_one();
  return true;
}

void TModuleSession::WorkerLoop() {
  for (;;) {
    TJob job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // Closing wins over a non-empty queue, so no further job starts.
      if (closing_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Set together with the pop, under the lock, so PostProgress and the job's Module see this
      // job.
      running_ = job.Id;
      runningName_ = job.Name;
      runningModule_ = job.Module;
    }
    RunJob(job);
  }
}

void TModuleSession::RunJob(TJob& job) {
  TJobContext context(*this, job.Id);
  // Progress throttling starts anew for each job.
  lastProgress_ = {};
  lastStage_ = -1;
  const int status = job.Body(context);
  {
    std::lock_guard lock(mutex_);
    // Cleared before the done call is posted, so CancelRunning finds no job once the body has
    // returned.
    running_.reset();
  }
  PostToOwner([this, status, done = std::move(job.Done)] {
    // busy_ turns false with the done call of the last pending job; a job queued meanwhile keeps
    // it true.
    if (--pendingJobs_ == 0 && busy_) {
      busy_ = false;
      if (OnBusyChanged) OnBusyChanged(false);
    }
    if (done) done(status);
  });
}

void TModuleSession::PostToOwner(std::function<void()> call) {
  // The shared flag is copied into the call, so it can still be checked after the session is gone.
  owner_.Post([alive = alive_, call = std::move(call)] {
    if (alive->load()) call();
  });
}

void TModuleSession::PostProgress(std::uint64_t job, int stage, double percent) {
  const auto now = std::chrono::steady_clock::now();
  // Drops an update of the same stage that comes under 30 ms after the last one, unless it is at
  // 100%. Example: stage 1 at 10%, then 20% 10 ms later: the second is dropped, but stage 2 or
  // 100% would pass.
  if (percent < 100.0 && stage == lastStage_ && now - lastProgress_ < kProgressInterval) return;
  lastProgress_ = now;
  lastStage_ = stage;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    // A job that is no longer running posts nothing.
    if (!running_ || *running_ != job) return;
    name = runningName_;
  }
  PostToOwner([this, name = std::move(name), stage, percent] {
    if (OnProgress) OnProgress(name, stage, percent);
  });
}
