// The module session as a veltroctl command runs it. The command's thread
// is the session's owner: it scans until the chosen module is taken on and
// pumps the session's calls while the command's exchanges run as jobs on
// the session's worker, as the window's do. The session holds the module's
// lock for veltroctl from its connect until the command ends; a module
// that another program holds is refused with the holder named, and nothing
// is sent to it.
//
//   CommandSession session;
//   const std::optional<TDeviceID> id = session.Connect(line, error);
//   if (!id) ... error
//   const int status = session.Run("Device Info", [&](TJobContext& job) { return Read(job.Driver()); });
#pragma once

#include <optional>
#include <string>

#include "commandline.h"
#include "device/discovery/devicemanager.h"
#include "device/discovery/dispatcher.h"
#include "session/modulesession.h"

class CommandSession {
 public:
  // The name other programs are told when they are refused the module.
  static constexpr const char* ProgramName = "veltroctl";

  // Whether a job's run goes on scanning, so that a module that restarts
  // into another application is seen (the firmware update).
  enum class Scans { Paused, Going };

  // `defaultWaitMs`: how long FindModule and ScanAll go on without --wait-ms.
  explicit CommandSession(int defaultWaitMs = 2000);
  ~CommandSession();
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  // For commands that only read a tuner module's identity or update it:
  // the module is taken as it is, without the identity check.
  void TakeModuleUnchecked() { selector_.Identify = false; }

  // Reads --device, --wait-ms and --bus; --bus takes effect at once. False
  // with a one-line `error` on a bad value.
  bool Configure(const CommandLine& line, std::string& error);
  // Scans until the session has taken on the selected module or the wait
  // has passed (at least one scan), then lets its connect run. The
  // module's id once it is ready; none, with a one-line `error`, when no
  // module showed up or the session refused it (in use by another program,
  // a tuner this program cannot work with).
  std::optional<TDeviceID> FindModule(std::string& error);
  // Configure, then FindModule: what most device commands start with.
  std::optional<TDeviceID> Connect(const CommandLine& line, std::string& error);
  // Scans repeatedly until the wait has passed (at least one scan). Takes
  // no module on and locks nothing: listing modules sends them nothing.
  void ScanAll();

  // Runs `body` as a job of the session on its module and waits for it,
  // running the session's calls meanwhile. The job's status; the driver's
  // no-reply status (no device) when the session has no usable module.
  int Run(const std::string& name, TModuleSession::TJobBody body, Scans scans = Scans::Paused);
  // Runs the calls queued for this thread (the end of a scan started with
  // Manager().StartScan(), the session's events) for up to `timeoutMs`;
  // for commands that keep scanning while they work. How many ran.
  int Pump(int timeoutMs);

  // Why the session refused its module, in one line.
  [[nodiscard]] std::string RefusalText() const;

  TDevManager& Manager() { return manager_; }
  TModuleSession& Session() { return session_; }
  [[nodiscard]] const TModuleSelector& Selector() const { return selector_; }

 private:
  // One whole scan, its end and the session's answer run on this thread.
  void ScanOnce();
  void DevicesChanged(void* sender);

  TCallQueue calls_;
  // Declared in this order so that the session's worker ends before the
  // manager goes, and the manager's scan before the queue.
  TDevManager manager_;
  TModuleSession session_;
  TModuleSelector selector_;
  int waitMs_;
  // The status the last connect ended with.
  int connectStatus_ = 0;
  // Whether the session hears of the scans: from FindModule on, never for
  // a listing.
  bool takesModule_ = false;
};
