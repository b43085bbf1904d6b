// The connected module, owned in one place: the first connected module its
// selector accepts (the tuner by default), its identity (an owned copy),
// its driver, what the connect found out about it (serial number, closed
// loop, accel pump), whether it is busy, and the one worker thread on which
// every exchange longer than a poll runs as a job, one at a time. Every
// program reaches modules through a session: the connect takes the module's
// lock for the program (modulelock.h) before its first exchange, so a
// second program is refused cleanly, with the holder named.
//
// States, changed on the owner's thread only:
//
//   Absent ──module seen──▶ Identifying ──▶ ReadingMap ──▶ Ready
//      ▲                        │                │           │
//      │                        └──▶ Refused ◀───┘           │
//      └──────── module gone: Lost, then Absent ◀────────────┘
//   Boot: only the boot application is connected.
//
// The polling threads of the channel devices go on beside a job: exchanges
// of different threads are told apart by their reply codes.
//
// An exclusive job (the firmware update) has the module to itself: the
// session lets the module go first (Lost), so that the windows stop
// watching it, and while the job runs it queues no other job, starts no
// connect and leaves device changes alone; the job may take the module into
// its boot application and back. When it ends the session takes on, anew,
// whichever application of the module is connected then.
//
// Threads: DevicesChanged, SetHeld, Submit, the accessors and every event
// run on the owner's thread (events are posted through the dispatcher).
// Job bodies run on the worker; they reach the owner only through the
// job context (Progress, AskOwner).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "device/blocks/configblocks.h"
#include "device/discovery/deviceid.h"
#include "session/moduleselector.h"

class TDevManager;
class TDispatcher;
class TModuleLock;
class TZR5;
class TZRMap;

enum class TSessionState : int {
  Absent = 0,       // no module the selector accepts
  Identifying = 1,  // its identity records and configuration are read
  ReadingMap = 2,   // its map is read
  Ready = 3,        // connected; jobs may run
  Boot = 4,         // only the boot application answers
  Lost = 5,         // the module went away; Absent follows
  Refused = 6,      // seen but not usable (RefusalText says why)
};

// What the connect found out about the module.
struct TModuleFacts {
  std::string SerialNumber;  // up to 16 characters
  // The "System" block (zeroed when it could not be read).
  blocks::SystemBlock System;
  bool ClosedLoop = false;
  bool AccelPump = false;
  // The "Accel Pump" block as the connect read it, for the data logs'
  // headers (zeroed when it could not be read).
  blocks::AccelPumpBlock AccelPumpSettings;
};

// Why a module that was seen is not used.
enum class TSessionRefusal : int {
  None = 0,
  NewerSoftwareNeeded,  // the firmware asks for a newer application
  Unsupported,          // another hardware type
  NoReply,              // its identity records could not be read
  InUse,                // another program holds the module
};

class TModuleSession;

// What a job body may do besides talking to the module.
class TJobContext {
 public:
  TJobContext(TModuleSession& session, std::uint64_t job) : session_(session), job_(job) {}

  // Percent done of the job's `stage` (its meaning is the job's own),
  // posted to the owner at most every few milliseconds.
  void Progress(int stage, double percent);
  // Runs `question` on the owner's thread and waits for its answer;
  // `fallback` when the session closes first.
  template <class R>
  R AskOwner(std::function<R()> question, R fallback);
  // Whether the owner asked this job to stop (TModuleSession::CancelRunning);
  // a job that can stop looks between its exchanges.
  [[nodiscard]] bool CancelRequested() const;

  [[nodiscard]] TDevManager& Devices() const;
  // Has the owner start a device scan unless one runs or is asked for: a
  // job that waits for the module to leave or come back calls it as it
  // waits, so that the device manager sees the change.
  void ScanDevices();
  // The module the job was submitted for, and its driver (null when the
  // device manager no longer has one).
  [[nodiscard]] const TDeviceID& Module() const;
  [[nodiscard]] TZR5* Driver() const;

 private:
  bool WaitForOwner(const std::function<void()>& post, std::future<void>& answered) const;

  TModuleSession& session_;
  std::uint64_t job_;
};

class TModuleSession {
 public:
  // A job: returns a status (0 for success), runs on the worker.
  using TJobBody = std::function<int(TJobContext&)>;
  // The job's end, on the owner's thread.
  using TJobDone = std::function<void(int status)>;
  // The connect's extra work after the identity: the map read (and its
  // backup), on the worker. 0, or the status the connect reports.
  using TConnectRead = std::function<int(TJobContext&)>;

  // Events, fired on the owner's thread when set.
  std::function<void(TSessionState state)> OnStateChanged;
  std::function<void(bool busy)> OnBusyChanged;
  std::function<void(const std::string& job, int stage, double percent)> OnProgress;
  // The connect ended: Ready, or Refused, with the connect read's status
  // (for NoReply, the failing identity read's).
  std::function<void(int readStatus)> OnConnected;

  // The managers outlive the session; the dispatcher runs calls on the
  // owner's thread. `programName` names this program to the others that
  // are refused the module while it holds it ("veltro", "veltroctl").
  TModuleSession(TDevManager& devices, TDispatcher& owner, std::string programName);
  // Drops the jobs still queued, answers open questions with their fallback
  // and waits for the running job to end.
  ~TModuleSession();
  TModuleSession(const TModuleSession&) = delete;
  TModuleSession& operator=(const TModuleSession&) = delete;

  // The name of the connect's job, in progress events.
  static constexpr const char* ConnectJobName = "Connect";
  // The hardware type of the modules this application tunes.
  static constexpr std::uint32_t SupportedHardwareType = 12;

  // The device manager's list changed: takes a new module on, lets a gone
  // one go. Does nothing while held.
  void DevicesChanged();
  // Held, the session starts no connect (another part of the program, such
  // as the firmware update, uses the module); released, it catches up.
  void SetHeld(bool held);

  // A module refused because another program held it is tried again (the
  // owner calls this now and then, as it scans).
  void RetryRefused();

  void SetConnectRead(TConnectRead read) { connectRead_ = std::move(read); }
  // Which module to take on; set before the first DevicesChanged.
  void SetSelector(const TModuleSelector& selector) { selector_ = selector; }
  [[nodiscard]] const TModuleSelector& Selector() const { return selector_; }

  // Takes the module `id` for this program, as the connect does before its
  // first exchange: the lock that holds it until it is dropped, or null
  // with `refusal` set ("the module is in use by veltro, process 1234").
  // Any thread; a job takes a further interface of its module with it
  // (the boot application during a firmware update).
  [[nodiscard]] std::shared_ptr<TModuleLock> TakeLock(const TDeviceID& id, std::string& refusal) const;

  // Queues `body` for the module; false when there is no usable module.
  bool Submit(const std::string& name, TJobBody body, TJobDone done);
  // Asks the running job (the connect's too) to stop at its next look at
  // TJobContext::CancelRequested; its end is reported as usual. False when
  // no job runs.
  bool CancelRunning();
  // Queues `body` as the exclusive job for the module, or for its boot
  // application while only that is connected (the job's context names it).
  // The module's lock is kept until the job ends. False when neither is
  // connected or another job is queued or running.
  bool SubmitExclusive(const std::string& name, TJobBody body, TJobDone done);
  // An exclusive job is queued or running.
  [[nodiscard]] bool Exclusive() const { return exclusive_; }

  [[nodiscard]] TSessionState State() const { return state_; }
  [[nodiscard]] bool Busy() const { return busy_; }
  [[nodiscard]] bool Connected() const { return state_ == TSessionState::Ready; }
  // The module, while one is taken on (from Identifying until it is lost).
  [[nodiscard]] const TDeviceID* Module() const { return module_ ? &*module_ : nullptr; }
  // The boot application's id while the state is Boot.
  [[nodiscard]] const TDeviceID* BootModule() const { return boot_ ? &*boot_ : nullptr; }
  [[nodiscard]] const TModuleFacts& Facts() const { return facts_; }
  [[nodiscard]] TSessionRefusal Refusal() const { return refusal_; }
  [[nodiscard]] const std::string& RefusalText() const { return refusalText_; }
  [[nodiscard]] TDevManager& Devices() const { return devices_; }

 private:
  friend class TJobContext;

  struct TJob {
    std::uint64_t Id = 0;
    std::string Name;
    TDeviceID Module;
    TJobBody Body;
    TJobDone Done;
  };
  struct TConnectOutcome {
    TSessionRefusal Refusal = TSessionRefusal::None;
    std::string RefusalText;
    std::shared_ptr<TModuleLock> Lock;
    TModuleFacts Facts;
    int ReadStatus = 0;
  };

  void SetState(TSessionState state);
  void TakeOn(const TDeviceID& module);
  void LetGo(bool lost);
  void StartConnect();
  void Identify(TJobContext& context, TConnectOutcome& outcome) const;
  void FinishConnect(const TDeviceID& module, const TConnectOutcome& outcome);
  void Refuse(TSessionRefusal refusal, std::string text);
  bool Enqueue(const std::string& name, TJobBody body, TJobDone done);
  bool EnqueueFor(const TDeviceID& module, const std::string& name, TJobBody body, TJobDone done);
  void WorkerLoop();
  void RunJob(TJob& job);
  void PostToOwner(std::function<void()> call);
  void PostProgress(std::uint64_t job, int stage, double percent);

  TDevManager& devices_;
  TDispatcher& owner_;
  const std::string programName_;
  TConnectRead connectRead_;
  TModuleSelector selector_;

  // Owner's thread only.
  TSessionState state_ = TSessionState::Absent;
  std::optional<TDeviceID> module_;
  std::optional<TDeviceID> boot_;
  TModuleFacts facts_;
  TSessionRefusal refusal_ = TSessionRefusal::None;
  std::string refusalText_;
  std::shared_ptr<TModuleLock> lock_;
  bool held_ = false;
  bool exclusive_ = false;
  bool busy_ = false;
  int pendingJobs_ = 0;
  // Bumped whenever the module is let go: a connect that ends for an
  // earlier module is dropped.
  std::uint64_t generation_ = 0;

  // Shared with the worker, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TJob> queue_;
  std::optional<std::uint64_t> running_;
  // The job asked to stop; 0 for none.
  std::atomic<std::uint64_t> cancelled_{0};
  std::string runningName_;
  TDeviceID runningModule_;
  std::uint64_t nextJob_ = 1;
  std::atomic<bool> closing_{false};
  // A scan asked for by a job and not yet started by the owner.
  std::atomic<bool> scanAsked_{false};
  // Whether the owner's side of the session still exists: calls posted by
  // the worker check it before they touch the session.
  std::shared_ptr<std::atomic<bool>> alive_;
  // Worker only: when and of which stage progress was last posted.
  std::chrono::steady_clock::time_point lastProgress_{};
  int lastStage_ = -1;
  std::thread worker_;
};

template <class R>
R TJobContext::AskOwner(std::function<R()> question, R fallback) {
  auto answer = std::make_shared<std::optional<R>>();
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> done = answered->get_future();
  const bool ok = WaitForOwner(
      [answer, answered, question = std::move(question)] {
        *answer = question();
        answered->set_value();
      },
      done);
  return ok && answer->has_value() ? std::move(**answer) : fallback;
}
