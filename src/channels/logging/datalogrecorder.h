// Records a module's live channels into a data log file (datalogformat.h)
// on a thread of its own: one row per polling period (50 ms, the period at
// which the module's polling thread asks for the values), for as long as it
// runs. A row's values are read under one hold of the channel device's
// lock, so they come from one poll; a channel the module is not delivering
// (not answering, unplugged) leaves its field empty, and the recording goes
// on until it is stopped.
//
//   TDataLogRecorder recorder(channelManager, moduleId, {28, 197, 224});
//   recorder.OnStopped = [&](TDataLogStatus status, const std::string& message) { post to the owner };
//   if (recorder.Start("Logs/run.csv") != DataLogOk) show(recorder.Message());
//   ...
//   recorder.Stop();
//
// Threads: Start and Stop run on the owner's thread (they subscribe and
// unsubscribe through the channel manager, whose rule that is); the
// recording thread only reads values and writes the file. A write error
// (full disk, file too large, device gone) ends the recording: the thread
// sets the status, closes the file and calls OnStopped on the recording
// thread; the owner then calls Stop to release the channels. The channel
// manager must outlive the recording.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/logging/datalogformat.h"
#include "channels/logging/datalogwriter.h"
#include "device/discovery/deviceid.h"

class TChanManager;
class TChannelDevice;

class TDataLogRecorder {
 public:
  // How the recording ended, on the recording thread: DataLogWriteFailed
  // with the message, or DataLogOk when MaxRows rows were written. It must
  // not call Stop (which waits for that thread); it hands over to the owner.
  using TStoppedEvent = std::function<void(TDataLogStatus status, const std::string& message)>;

  static constexpr std::chrono::milliseconds DefaultPeriod{50};

  // Nothing is subscribed or opened before Start.
  TDataLogRecorder(TChanManager& channels, const TDeviceID& device, std::vector<std::uint32_t> channelIds);
  // Stops a recording that still runs.
  ~TDataLogRecorder();
  TDataLogRecorder(const TDataLogRecorder&) = delete;
  TDataLogRecorder& operator=(const TDataLogRecorder&) = delete;

  // Set before Start; read by the recording thread.
  TStoppedEvent OnStopped;
  std::chrono::milliseconds Period = DefaultPeriod;
  // Rows after which the recording ends by itself; 0: until stopped.
  std::int64_t MaxRows = 0;
  // Content hash of the map the module holds (the map history's), named in
  // the log's header; empty when unknown.
  std::string MapHash;

  // Takes the channels' names and decimals from the module's channel table,
  // subscribes them, creates the file with its header and starts the
  // recording thread. DataLogNoModule, DataLogUnknownChannel,
  // DataLogCreateFailed or DataLogWriteFailed leave nothing subscribed or
  // running; Message() names the cause. A recording that still runs is
  // stopped first.
  TDataLogStatus Start(const std::string& path);
  // Ends the recording thread after the row it is writing, closes the file
  // and unsubscribes. Returns the status the recording ended with
  // (DataLogWriteFailed when a write failed, also one at closing).
  // Does nothing once stopped.
  TDataLogStatus Stop();

  // While the recording thread runs.
  [[nodiscard]] bool Recording() const { return recording_; }
  [[nodiscard]] std::int64_t RowCount() const { return rows_; }
  // Periods that passed without a row because the thread was held up
  // longer than a period (a loaded machine); the rows' times show the gap.
  [[nodiscard]] std::int64_t SkippedPeriods() const { return skipped_; }
  [[nodiscard]] TDataLogStatus Status() const { return status_; }
  // The cause of a failure in words; guarded by mutex_.
  [[nodiscard]] std::string Message() const;

 private:
  TDataLogStatus FindColumns(std::vector<TDataLogColumn>& columns);
  void Run();
  bool WaitUntil(std::chrono::steady_clock::time_point when);
  void ReadRow(std::vector<double>& values) const;
  void Finish(TDataLogStatus status, std::string message);
  TDataLogStatus Fail(TDataLogStatus status, const std::string& message);

  TChanManager& channels_;
  const TDeviceID device_;
  const std::vector<std::uint32_t> channelIds_;
  // Set by Start before the thread starts; channel devices live as long as
  // the channel manager.
  TChannelDevice* channelDevice_ = nullptr;
  // Used by the recording thread only while it runs, by the owner's thread
  // before and after.
  TDataLogWriter writer_;
  bool subscribed_ = false;

  std::atomic<bool> recording_{false};
  std::atomic<std::int64_t> rows_{0};
  std::atomic<std::int64_t> skipped_{0};
  std::atomic<TDataLogStatus> status_{DataLogOk};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;  // guarded by mutex_
  std::string message_;         // guarded by mutex_
  std::thread thread_;
};
