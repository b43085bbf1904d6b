/*
 * Runs a module session on the calling thread, and every wait here pumps calls_ in 50 ms slices so
 * that scan ends, session events and job completions run on this thread. FindModule scans until
 * the session holds a module, then pumps while it identifies the module and reads its map. Run
 * submits a job and pumps until the job's completion sets the status.
 */
#include "commandsession.h"

#include <chrono>
#include <thread>

#include "device/drivers/driverstatus.h"
#include "deviceoption.h"

namespace {

constexpr int PauseBetweenScansMs = 50;
constexpr int PumpSliceMs = 50;

bool Connecting(TSessionState state) {
  return state == TSessionState::Identifying || state == TSessionState::ReadingMap;
}

}  // namespace

CommandSession::CommandSession(int defaultWaitMs)
    : manager_(calls_), session_(manager_, calls_, ProgramName), waitMs_(defaultWaitMs) {
  manager_.AddChangeListener(TNotifyEvent::Of<&CommandSession::DevicesChanged>(this));
  // Keeps the connect's status so that RefusalText can name it for a NoReply refusal.
  session_.OnConnected = [this](int status) { connectStatus_ = status; };
}

CommandSession::~CommandSession() {
  manager_.RemoveChangeListener(TNotifyEvent::Of<&CommandSession::DevicesChanged>(this));
}

bool CommandSession::Configure(const CommandLine& line, std::string& error) {
  if (!DeviceOptions::Read(line, selector_, waitMs_, error)) return false;
  session_.SetSelector(selector_);
  return true;
}

void CommandSession::DevicesChanged(void* /*sender*/) {
  // Until FindModule sets takesModule_, scans only update the manager, so ScanAll never leads the
  // session to take a module on.
  if (takesModule_) session_.DevicesChanged();
}

void CommandSession::ScanOnce() {
  manager_.StartScan();
  while (manager_.Scanning()) calls_.WaitAndRun(PumpSliceMs);
}

std::optional<TDeviceID> CommandSession::FindModule(std::string& error) {
  session_.SetSelector(selector_);
  takesModule_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  while (session_.Module() == nullptr) {
    ScanOnce();
    // The module is checked before the deadline, so one found by the last scan is used even after
    // the wait has passed. With a wait of 0, exactly one scan runs.
    if (session_.Module() != nullptr) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "no " + selector_.Describe() + " connected";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PauseBetweenScansMs));
  }
  while (Connecting(session_.State())) calls_.WaitAndRun(PumpSliceMs);
  if (!session_.Connected()) {
    error = RefusalText();
    return std::nullopt;
  }
  return *session_.Module();
}

std::string CommandSession::RefusalText() const {
  switch (session_.Refusal()) {
    case TSessionRefusal::InUse:
      return session_.RefusalText();
    case TSessionRefusal::NewerSoftwareNeeded:
      return "the module's firmware requires a newer version of this program";
    case TSessionRefusal::Unsupported:
      return "the module is of a hardware type this program does not work with";
    case TSessionRefusal::NoReply:
      return "reading the module's identity failed: " +
             WithStatus(DriverStatusText(connectStatus_).English(), connectStatus_);
    case TSessionRefusal::None:
      break;
  }
  // A refusal of None without a connection means the module disappeared before the connect
  // finished.
  return "the " + selector_.Describe() + " went away";
}

std::optional<TDeviceID> CommandSession::Connect(const CommandLine& line, std::string& error) {
  if (!Configure(line, error)) return std::nullopt;
  return FindModule(error);
}

void CommandSession::ScanAll() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  while (true) {
    ScanOnce();
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(PauseBetweenScansMs));
  }
}

int CommandSession::Run(const std::string& name, TModuleSession::TJobBody body, Scans scans) {
  std::optional<int> status;
  // status lives in this stack frame, so the loop below must not return before the completion
  // callback has set it.
  if (!session_.Submit(name, std::move(body), [&status](int done) { status = done; })) return DriverNoLink;
  while (!status) {
    // With Scans::Going a new scan starts whenever the last one has ended, so a module that
    // restarts is seen again.
    if (scans == Scans::Going && !manager_.Scanning()) manager_.StartScan();
    calls_.WaitAndRun(PumpSliceMs);
  }
  return *status;
}

int CommandSession::Pump(int timeoutMs) { return calls_.WaitAndRun(timeoutMs); }
