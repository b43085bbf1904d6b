// Feeds the table grid's cell trace: while the module runs on the map
// position of the shown table, the grid marks the cell at the module's
// operating point, looked up from the live values of the channels that
// measure the table's two axes (an axis id is also the id of that live
// channel: 28 engine speed, 197 throttle, 119 pressure).
//
// The module's readings are pushed by the live values; a value source (a
// data log played back: the module is then left alone) is read every 50 ms
// while tracing is enabled. All calls come on the GUI thread.
#pragma once

#include <QObject>

#include "session/livevalues.h"

#include <cstdint>
#include <memory>
#include <vector>

class QTimer;
class TChannelValueSource;
class TDeviceID;
class TLiveValuesQt;
class TMapDocument;
class TStringGridPanel;
class TZRTableData;

class TCellTraceManager : public QObject {
  Q_OBJECT

 public:
  // How often a value source is read, and the step of the trail's fading:
  // the display rate, as the module's readings come.
  static constexpr int PollInterval = static_cast<int>(TLiveValues::DisplayInterval.count());  // ms
  static constexpr std::uint32_t ActivePositionChannel = 27;

  // None of the three is owned; the live values may be null (no module);
  // the trace follows the table `document` shows. Tracing is on from the
  // start when the grid's cell trace already is.
  TCellTraceManager(TLiveValuesQt* live, TStringGridPanel* panel, TMapDocument& document,
                    QObject* parent = nullptr);
  // Lets the module go (no longer watching) and stops polling.
  ~TCellTraceManager() override;

  bool TraceEnabled() const { return traceEnabled_; }
  void SetTraceEnabled(bool on);
  int TraceDuration() const { return traceDuration_; }
  // How long a visited cell stays marked, in ms; 0 marks the current cell only.
  void SetTraceDuration(int ms);
  // Traces a copy of `id`, or nothing for null: the grid shows no trace
  // while there is neither a module nor a value source.
  void SetDevice(const TDeviceID* id);
  const TDeviceID* DeviceID() const { return deviceId_.get(); }
  // Traces `source`'s values from the next poll on; null traces the
  // module's last readings again. A source without the active position traces the shown table,
  // and one without an axis value keeps the cell it traced. Not owned: set
  // null before it goes.
  void SetValueSource(const TChannelValueSource* source);
  const TChannelValueSource* ValueSource() const { return source_; }

  int ColumnChannel() const { return columnChannel_; }
  int RowChannel() const { return rowChannel_; }
  int ActivePosition() const { return activePosition_; }
  int TablePosition() const { return tablePosition_; }
  // Whether a value source is read on the timer.
  bool Polling() const;

 private:
  void SetColumnChannel(int channel);
  void SetRowChannel(int channel);
  void Watch(bool on);
  void TableShown(const TZRTableData* table);
  void ShowChanges(const std::vector<TLiveChange>& changes);
  // The module's last readings of the active position and the axes.
  void TraceLive();
  void Fade();
  void PollSource();
  void UpdatePolling();
  void SetActivePosition(int position);
  void UpdateTraceState();

  TLiveValuesQt* live_;
  TStringGridPanel* panel_;
  // Reads the value source.
  QTimer* timer_;
  // Fades the trail of the live readings after a change.
  QTimer* fadeTimer_;
  int fadeSteps_ = 0;
  // A live reading stepped the trail since the fade timer's last tick.
  bool steppedThisInterval_ = false;
  double liveColumn_ = 0.0;
  double liveRow_ = 0.0;
  std::unique_ptr<TDeviceID> deviceId_;
  const TChannelValueSource* source_ = nullptr;
  bool traceEnabled_ = false;
  int traceDuration_ = 0;
  int columnChannel_ = -1;
  int rowChannel_ = -1;
  int activePosition_ = 0;
  int tablePosition_ = 0;
};
