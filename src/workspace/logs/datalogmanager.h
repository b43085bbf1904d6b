// Data logs in the main window: recording the connected module's live
// channels into Logs/ ("Start Log" / "Stop Log"), and playing a recorded log
// back through the gauges and the cell trace ("Open Log...") with its graphs
// and the play bar in a dock, and the statistics and suggestions window over
// the shown table.
//
// A recording holds every channel the gauges, the cell trace and the
// channel watch use when it starts, and the channels the user added ("Log
// Channels...", which lists the channels of every module with live values,
// grouped by module, with a search box): the module's own, then those of
// the other modules (a gateway, the wide-band modules on its CAN bus) side
// by side on the same time base. The user's choice is kept in the settings
// across runs; a chosen module that is not there is left out. It runs on the recorder's own thread; when a write fails
// (a full disk) the recorder's stop is posted here, the recording ends and
// the user is told. While recording, StatusChanged reports the file and its
// rows.
//
// Nothing missed: while a module is set, the recorder watches the channels
// a recording would hold, so Start Log writes the last 60 s first.
//
// Markers: "Add Marker" (Ctrl+M) marks the moment at once, never asking;
// "Add Marker with Word..." (Ctrl+Shift+M) asks for a word and marks the
// moment the key was pressed. While recording the marker goes into the
// log's marker column; while a log plays it is set at the played time and
// the log is written back (replaced safely, the old file kept when that
// fails). The status text confirms each marker.
//
// Playing a log sets the player as the value source of the gauges and the
// cell trace; the module is not touched, and closing the log gives the
// panes back to it. A log with lines that cannot be read opens without
// them, and the user is told how many and which.
//
// The managers and the map set here are not owned; set them again (or
// null) before they go. All calls come on the GUI thread.
#pragma once

#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogrecorder.h"
#include "map/model/zrcellchange.h"
#include "workspace/logs/datalogformulas.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTimer;
class QWidget;
class TCellTraceManager;
class TModuleSession;
class TLiveCorrectionsDock;
class TLiveLogRows;
class THistoryStore;
class TChanManager;
class TChannelWatch;
class TDataLogAnalysisForm;
class TDataLogGraphDock;
class TDataLogHistogramDock;
class TDataLogPlayBar;
class TDataLogPlayer;
class TDataLogScatter;
class TDataLogRecorder;
class TSecondDataLog;
class TDeviceID;
class TGaugeManager;
class TZRMap;
class TZRDeviceMap;
class TZRStringGridManager;
class TZRTableData;

class TDataLogManager : public QObject {
  Q_OBJECT

 public:
  // How often the status text follows a recording.
  static constexpr int StatusInterval = 500;  // ms

  // `owner` (the main window) parents the dock and the windows and must
  // outlive the manager; the owner places the dock (GraphDock).
  TDataLogManager(TChanManager* chanManager, QWidget* owner);
  // Stops a recording and closes a played log.
  ~TDataLogManager() override;

  // Toggles between "Start Log" and "Stop Log" (Ctrl+L); enabled while a
  // module is set.
  QAction* ActionStartStopLog = nullptr;
  QAction* ActionOpenLog = nullptr;
  QAction* ActionCloseLog = nullptr;
  QAction* ActionLogChannels = nullptr;
  // Shows the statistics and suggestions window; enabled while a log is open.
  QAction* ActionLogAnalysis = nullptr;
  // "Formula Channels...": the user's formula channels (TDataLogFormulas),
  // added to every log played.
  QAction* ActionLogFormulas = nullptr;
  // Enabled while recording or playing a log.
  QAction* ActionAddMarker = nullptr;
  QAction* ActionAddMarkerWord = nullptr;

  // The module to record (a copy), or none. A recording goes on without the
  // module (its rows empty until the module answers again) until stopped.
  void SetDevice(const TDeviceID* id);
  void SetGaugeManager(TGaugeManager* gauges);
  void SetCellTraceManager(TCellTraceManager* trace);
  void SetChannelWatch(TChannelWatch* watch);
  // The grid whose table the statistics are taken over, and the map its
  // tables belong to.
  void SetGridManager(TZRStringGridManager* grid);
  void SetMap(const TZRMap* map);
  // The content hash of the map the module holds (THistoryStore::MapHash),
  // written into each new recording so that a log leads back to its map;
  // empty when unknown. Another map than before (a send, a restore) starts
  // a new map section in a recording, and the rows watched before Start
  // that ran on the old map are dropped.
  void SetModuleMapHash(const std::string& hash);
  // The session whose connect read the module's Accel Pump settings, for
  // the logs' headers; null: none.
  void SetSession(TModuleSession* session) { session_ = session; }
  // The map history in which the suggestions look up the map a log ran on
  // (not owned), or null.
  void SetHistory(THistoryStore* history);
  // The map last read from or sent to the module (not owned), where the
  // suggestions also look for the map a log ran on; null when none. The
  // owner sets it again when it changes or goes.
  void SetModuleCopy(const TZRMap* map);
  // The corrections of the recording so far, for the window to dock.
  [[nodiscard]] TLiveCorrectionsDock* LiveCorrections() const { return liveDock_.get(); }

  // A channel of another module than the one set, by the module's name
  // (TDataLogRecorder::ModuleName) so that it is found again in a later run.
  struct TModuleChannel {
    std::string Module;
    std::uint32_t Id = 0;
    bool operator==(const TModuleChannel&) const = default;
  };

  // The module's own channels the user added to every recording.
  const std::vector<std::uint32_t>& AddedChannels() const { return addedChannels_; }
  void SetAddedChannels(std::vector<std::uint32_t> channels) { addedChannels_ = std::move(channels); }
  const TDataLogFormulas& Formulas() const { return formulas_; }
  // The other modules' channels the user added.
  const std::vector<TModuleChannel>& OtherChannels() const { return otherChannels_; }
  // What a recording started now holds of the module: the panes' channels,
  // then the added ones, each once.
  std::vector<std::uint32_t> RecordedChannels() const;
  // Everything a recording started now holds: RecordedChannels of the
  // module, then the other modules' added channels that are there.
  std::vector<TDataLogSource> RecordedSources() const;

  // Records into Logs/ in a file named by the date and time (a new name for
  // each log); or into `path`, emptied first.
  // False, after telling the user why, when it cannot start.
  bool StartLog();
  bool StartLog(const QString& path);
  void StopLog();
  bool Recording() const;
  const QString& LogFile() const { return logFile_; }

  // Plays the log at `path` (paused at its start); false, after telling the
  // user why, when it cannot be read.
  bool OpenLog(const QString& path);
  // The same, with the file read on a worker while the window goes on (a
  // ten-hour log takes a second or two); the log shown before plays on until
  // the new one is read. "Open Log..." opens this way. One at a time.
  void OpenLogInBackground(const QString& path);
  bool OpeningLog() const { return opening_.valid(); }
  // A marker set in playback is being written into the log's file, on a
  // worker: a ten-hour log takes seconds.
  bool SavingMarker() const { return markerSave_.valid(); }
  void CloseLog();
  bool LogOpen() const { return logOpen_; }
  // After a change of language: the texts built with a file name or a
  // figure, and the windows that draw their texts, in the new language.
  void Retranslate();

  TDataLogPlayer* Player() const { return player_.get(); }
  // Shown while a log is open.
  TDataLogGraphDock* GraphDock() const { return graphDock_.get(); }
  TDataLogPlayBar* PlayBar() const;
  // Null until a grid manager is set.
  TDataLogAnalysisForm* AnalysisForm() const { return analysisForm_.get(); }
  // The scatter plot dock of the played log; the owner docks it.
  TDataLogScatter* Scatter() const { return scatter_.get(); }
  // The histogram dock of the played log; the owner docks it.
  TDataLogHistogramDock* Histogram() const { return histogram_.get(); }
  // The log laid over the played one ("Overlay Log...", "Close Overlay").
  TSecondDataLog* SecondLog() const { return secondLog_.get(); }
  // While a module is set and no recording runs: the recorder polls the
  // channels into memory for the next Start.
  bool Watching() const;
  // The recorder that watches or records; null before a module is set.
  const TDataLogRecorder* Recorder() const { return recorder_.get(); }

 signals:
  // For the status bar.
  void StatusChanged(const QString& text);
  // A log was opened for playing (the player's) or closed (null).
  void LogChanged(const TDataLogReader* log);
  // "Apply Suggestions" in the analysis window: one edit of `table`.
  void ApplySuggestions(TZRTableData* table, std::vector<TZRCellChange> changes);

 private:
  void BuildActions();
  void UpdateActions();
  void StartStopTriggered();
  void OpenLogTriggered();
  void ChooseChannels();
  void LoadChosenChannels();
  void SaveChosenChannels() const;
  void ShowAnalysis();
  void EditFormulas();
  // Gives the played log the formula channels, and the graphs and the find
  // its channels; returns the formulas the log could not take.
  std::vector<TDataLogFormulaRefusal> ApplyFormulas();
  void RecordingStopped();
  void ShowRecordingStatus();
  void SetPanesSource(bool playing);
  void StartWatching();
  std::unique_ptr<TDataLogRecorder> NewRecorder(const std::vector<TDataLogSource>& sources);
  void AddMarkerTriggered();
  void AddMarkerWordTriggered();
  void AddMarker(const QString& word, std::chrono::steady_clock::time_point when);
  void MarkPlayedLog(const QString& word);
  void FinishMarkerSave();
  void SetLogOnViews();
  void ShowSecondLog();
  void ShowPlayingStatus();
  void RepaintViews();
  void TellLeftOut(const QString& path);
  // What OpenLog does once the player has the log (or has failed to read it).
  bool ShowOpened(bool read, const QString& path);
  void FinishOpening();
  void GridTableChanged(TZRTableData* table);
  void TakeAccelPump();
  const TZRDeviceMap* DeviceMapOf(const TZRTableData* table) const;

  TChanManager* chanManager_;
  QWidget* owner_;
  std::unique_ptr<TDeviceID> deviceId_;
  TGaugeManager* gauges_ = nullptr;
  TCellTraceManager* trace_ = nullptr;
  TChannelWatch* watch_ = nullptr;
  TZRStringGridManager* grid_ = nullptr;
  const TZRMap* map_ = nullptr;
  std::string moduleMapHash_;
  TModuleSession* session_ = nullptr;
  THistoryStore* history_ = nullptr;
  const TZRMap* moduleCopy_ = nullptr;
  // The module's Accel Pump settings as the connect read them; none when
  // it could not.
  std::optional<TDataLogAccelPump> accelPump_;
  std::vector<std::uint32_t> addedChannels_;
  std::vector<TModuleChannel> otherChannels_;
  TDataLogFormulas formulas_;

  // Watches while a module is set, and records from Start to Stop.
  std::unique_ptr<TDataLogRecorder> recorder_;
  // The rows of the recording that runs, shared with the recorder's row
  // hook.
  std::shared_ptr<TLiveLogRows> liveRows_;
  std::vector<TDataLogSource> watchedSources_;
  // Tries the watch again until the module's channels are there.
  QTimer* watchTimer_;
  QString logFile_;
  QTimer* statusTimer_;
  // From StartLog to StopLog, also when the recording ended by itself.
  bool recordingStarted_ = false;
  int markers_ = 0;  // set in the running recording
  QString lastMarker_;  // "Marker 2 set: lean"

  std::unique_ptr<TDataLogPlayer> player_;
  std::unique_ptr<TDataLogGraphDock> graphDock_;
  std::unique_ptr<TDataLogAnalysisForm> analysisForm_;
  std::unique_ptr<TDataLogScatter> scatter_;
  std::unique_ptr<TDataLogHistogramDock> histogram_;
  std::unique_ptr<TSecondDataLog> secondLog_;
  // The corrections of the recording so far.
  std::unique_ptr<TLiveCorrectionsDock> liveDock_;
  bool logOpen_ = false;
  // A log read on a worker (OpenLogInBackground), and its file.
  struct TLogRead {
    TDataLogReader Log;
    TDataLogStatus Status = DataLogOk;
  };
  std::future<TLogRead> opening_;
  QString openingPath_;
  // A marker written into the played log's file on a worker: the row it
  // went into, or -1 and why not.
  struct TMarkerSave {
    int Row = -1;
    std::string Reason;
  };
  std::future<TMarkerSave> markerSave_;
  TDataLogMarker savedMarker_;
};
