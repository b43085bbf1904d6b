// Records a module's live channels into a data log file (datalogformat.h)
// on a thread of its own: one row per poll of the module, for as long as it
// runs. The channel manager hands each poll of the recording's own module
// (the first channel's) to the recorder as the poll ends; the row takes
// that poll's values, read before the module's polling thread can begin the
// next one, so no poll is written twice and none is left out while the
// thread keeps up (polls wait in a queue of two seconds for a thread held
// up).
//
// Times: a row's time is the moment its poll was handed over, on the
// recorder's time axis, so the time column holds the real spacing of the
// polls (50 ms and the exchanges' jitter), which the fuel corrections and
// the viewers read as the time of the values; a grid would put a poll that
// came late at a time it was not taken. The times only ever grow. A module
// that sends nothing (not answering, unplugged) still gets rows: once no
// poll came for a period and a margin (one polling period of the module), a
// row with that module's fields empty follows, timed a period after the row
// before, and so on every period, so the log keeps its regular time base
// and shows the gap. A channel the module is not delivering leaves its
// field empty, and the recording goes on until it is stopped.
//
//   TDataLogRecorder recorder(channelManager, moduleId, {28, 197, 224});
//   TDataLogRecorder both(channelManager, {{lfcId, 28}, {lfcId, 197}, {af2Id, 8}});
//   recorder.OnStopped = [&](TDataLogStatus status, const std::string& message) { post to the owner };
//   if (recorder.Start("Logs/run.csv") != DataLogOk) show(recorder.Message());
//   ...
//   recorder.Stop();
//
// Channels of several modules go side by side into one row, which the
// first module's polls set the pace of; another module's values in a row
// are its latest, from one of its polls, read when the row is written. The
// first channel's module is the recording's own: its columns are named as
// its channel table names them, with the channel id. Another module's columns name the module before the
// channel ("AF2 0 - AFR") and carry no id, as the ids are the first
// module's: a log played back onto the first module's channels never takes
// another module's column for one of them.
//
// Nothing missed: Watch, before Start, takes the rows into memory and
// keeps the last Backlog of them (60 s); Start then writes those rows
// first, so what happened just before the tuner pressed Start is in the
// log, which begins with the oldest row kept. A recorder that watches goes
// on watching after Stop, until StopWatching.
//
// Map sections: MapChanged tells the recorder that the module runs another
// map from now on (a send, a restore). A recording marks the next row with
// the new map's hash, so that a log knows which map each row ran on; before
// Start, the rows kept so far ran on the old map and are dropped, so the
// minute before Start never mixes two maps.
//
// Markers: with MarkerColumn set, AddMarker, while watching or recording,
// sets a marker (its time and an optional word) in the next row.
//
// Threads: Start, Stop, Watch and StopWatching run on the owner's thread
// (they subscribe and unsubscribe through the channel manager, whose rule
// that is, and add and remove the recorder's sample listener); the first
// module's polling thread copies each poll's values into the queue; the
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
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogformat.h"
#include "channels/logging/datalogwriter.h"
#include "device/discovery/deviceid.h"

// One channel of one module in a recording.
struct TDataLogSource {
  TDeviceID Device;
  std::uint32_t Id = 0;
};

class TDataLogRecorder {
 public:
  // How the recording ended, on the recording thread: DataLogWriteFailed
  // with the message, or DataLogOk when MaxRows rows were written. It must
  // not call Stop (which waits for that thread); it hands over to the owner.
  using TStoppedEvent = std::function<void(TDataLogStatus status, const std::string& message)>;

  static constexpr std::chrono::milliseconds DefaultPeriod{50};
  static constexpr std::chrono::seconds DefaultBacklog{60};

  // How a module is named before its channels: "AF2 0" for a module on the
  // CAN bus (kind and node), "DO5" for one on USB.
  static std::string ModuleName(const TDeviceID& device);

  // Nothing is subscribed or opened before Start.
  TDataLogRecorder(TChanManager& channels, const TDeviceID& device, std::vector<std::uint32_t> channelIds);
  // Channels of several modules, in column order.
  TDataLogRecorder(TChanManager& channels, std::vector<TDataLogSource> sources);
  // Stops a recording that still runs.
  ~TDataLogRecorder();
  TDataLogRecorder(const TDataLogRecorder&) = delete;
  TDataLogRecorder& operator=(const TDataLogRecorder&) = delete;

  // Each row as it goes into the file (the backlog's at Start too): its
  // time on the log's axis, its values in column order and its map field
  // (datalog::RowMapField, or empty); on the recording thread, or the
  // owner's at Start. It must not call the recorder.
  using TRowEvent = std::function<void(double seconds, std::span<const double> values, std::string_view mapChange)>;

  // Set before Watch, or before Start without it; read by the thread.
  TStoppedEvent OnStopped;
  TRowEvent OnRow;
  // The time between rows: at the module's polling period or below, every
  // poll is a row; above it (a slower log), the poll nearest to a period
  // after the row before is. Rows without a poll are a period apart.
  std::chrono::milliseconds Period = DefaultPeriod;
  // How far back Start writes what Watch polled.
  std::chrono::milliseconds Backlog = DefaultBacklog;
  // The log gets the marker column, which AddMarker writes into; off, the
  // file is as logs without markers were.
  bool MarkerColumn = false;
  // Rows after which the recording ends by itself; 0: until stopped.
  std::int64_t MaxRows = 0;
  // Content hash of the map the module holds (the map history's), named in
  // the log's header; empty when unknown.
  std::string MapHash;
  // The log gets the map's field even while MapHash is unknown, so that
  // MapChanged can mark the rows of a map sent during the recording.
  bool MapSections = false;
  // The module's Accel Pump settings, read at the recording's start, for
  // the log's header; none when not read.
  std::optional<TDataLogAccelPump> AccelPump;

  // Takes the channels' names and decimals from the modules' channel tables,
  // subscribes them and starts the thread that takes their rows into the
  // backlog. DataLogNoModule or DataLogUnknownChannel leave nothing
  // subscribed or running. Does nothing while the thread runs.
  TDataLogStatus Watch();
  // Ends the watching: at once when not recording, else when the recording
  // stops.
  void StopWatching();
  // Creates the file with its header (and the marker column), writes the
  // backlog into it and records from there on; without Watch, takes and
  // subscribes the channels as Watch does and starts the thread.
  // DataLogNoModule, DataLogUnknownChannel, DataLogCreateFailed or
  // DataLogWriteFailed leave nothing recording, and nothing subscribed or
  // running unless watching; Message() names the cause. A recording that
  // still runs is stopped first.
  TDataLogStatus Start(const std::string& path);
  // Ends the recording after the row being written (and a row for each
  // marker set since) and closes the file;
  // unless watching, also ends the thread and unsubscribes. Returns the
  // status the recording ended with (DataLogWriteFailed when a write
  // failed, also one at closing). Does nothing once stopped.
  TDataLogStatus Stop();
  // Sets a marker with `word` (may be empty) at this moment, written in the
  // next row; on the owner's thread. False without MarkerColumn, or when
  // neither watching nor recording.
  bool AddMarker(std::string word);
  // The same for a marker set at `when` (steady clock), the moment the
  // tuner asked for it before typing its word.
  bool AddMarker(std::string word, std::chrono::steady_clock::time_point when);
  // The module runs the map `hash` (a map hash, or "" when unknown) from
  // now on; on the owner's thread. Sets MapHash; the map it names already
  // changes nothing.
  void MapChanged(std::string hash);

  // While rows go into the file.
  [[nodiscard]] bool Recording() const { return recording_; }
  [[nodiscard]] bool Watching() const { return watching_; }
  [[nodiscard]] std::int64_t RowCount() const { return rows_; }
  // The log's channel columns, known from Watch or Start on; on the owner's
  // thread.
  [[nodiscard]] const std::vector<TDataLogColumn>& Columns() const { return columns_; }
  // Rows polled into memory while watching since the thread started, those
  // since dropped from the backlog included.
  [[nodiscard]] std::int64_t KeptRows() const { return kept_; }
  // Polls that got no row because the thread was held up longer than its
  // queue holds (a loaded machine, a stalled disk); the rows' times show the
  // gap.
  [[nodiscard]] std::int64_t SkippedPeriods() const { return skipped_; }
  [[nodiscard]] TDataLogStatus Status() const { return status_; }
  // The cause of a failure in words; guarded by mutex_.
  [[nodiscard]] std::string Message() const;

 private:
  // A polled row kept in memory until Start; times in seconds since the
  // thread started.
  struct TKeptRow {
    double Seconds = 0.0;
    std::vector<double> Values;
    std::optional<TDataLogMarker> Marker;
  };

  // A row on its way: when its poll was handed over (or, without a poll,
  // its place on the period grid) and its values in column order, the first
  // module's from its poll (or empty).
  struct TRow {
    std::chrono::steady_clock::time_point Taken;
    std::vector<double> Values;
  };

  TDataLogStatus FindColumns();
  TDataLogStatus StartThread();
  void EndThread();
  void Run();
  // On the first module's polling thread: queues the poll's row.
  void PollTaken(TChannelDevice& device);
  // The next row, of a poll or without one when no poll came in time; none
  // when the thread is to stop.
  std::optional<TRow> NextRow();
  // The poll's row is written unless the last row is less than a period
  // back (a log slower than the polls); under mutex_.
  [[nodiscard]] bool IsDue(const TRow& row) const;
  // Every field empty, for a row without a poll.
  [[nodiscard]] std::vector<double> EmptyValues() const;
  [[nodiscard]] double SecondsSinceStart(std::chrono::steady_clock::time_point when) const;
  // The channels of one module in the row: `Places` of `values`.
  struct TDeviceColumns;
  void ReadModule(const TDeviceColumns& columns, std::vector<double>& values) const;
  void ReadOtherModules(std::vector<double>& values) const;
  std::optional<TDataLogMarker> TakeMarker();
  void Keep(double seconds, const std::vector<double>& values, std::optional<TDataLogMarker> marker);
  // Writes one row with its time (and the marker's) on the log's axis;
  // with writerMutex_ held.
  TDataLogStatus WriteRow(double seconds, std::span<const double> values, std::optional<TDataLogMarker> marker);
  TDataLogStatus WritePendingMarkers();
  void Finish(TDataLogStatus status, const std::string& message);
  TDataLogStatus Fail(TDataLogStatus status, const std::string& message);

  // The channels of one module in a row: their module's channel device and
  // their places in the row. The first is the recording's own module.
  struct TDeviceColumns {
    TChannelDevice* Device = nullptr;
    std::vector<std::size_t> Places;
  };

  TChanManager& channels_;
  const std::vector<TDataLogSource> sources_;
  // Set by FindColumns before the thread starts; channel devices live as
  // long as the channel manager.
  std::vector<TDeviceColumns> devices_;
  std::vector<TDataLogColumn> columns_;
  bool subscribed_ = false;
  TChanManager::TListenerId listener_ = 0;  // PollTaken's, while subscribed
  std::chrono::steady_clock::time_point threadStart_;

  // Lock order: writerMutex_ before mutex_, never the other way.
  std::mutex writerMutex_;
  // Guarded by writerMutex_ while the thread runs.
  TDataLogWriter writer_;
  std::deque<TKeptRow> backlog_;
  std::optional<double> logStart_;  // thread seconds at the log's time 0
  double lastWritten_ = 0.0;        // thread seconds of the last row written
  std::string mapChange_;           // the map field of the next row written; "" for none

  std::atomic<bool> recording_{false};  // changed under writerMutex_
  std::atomic<bool> watching_{false};
  std::atomic<std::int64_t> rows_{0};
  std::atomic<std::int64_t> kept_{0};
  std::atomic<std::int64_t> skipped_{0};
  std::atomic<TDataLogStatus> status_{DataLogOk};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;  // guarded by mutex_
  std::string message_;         // guarded by mutex_
  std::deque<TDataLogMarker> markers_;  // guarded by mutex_; times as TKeptRow's
  std::deque<TRow> polls_;              // guarded by mutex_: rows of polls not yet taken
  std::optional<std::chrono::steady_clock::time_point> lastRow_;  // guarded by mutex_: the last row's taking
  std::thread thread_;
};
