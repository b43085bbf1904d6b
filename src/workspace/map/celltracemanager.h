// Feeds the table grid's cell trace: while the module runs on the map
// position of the shown table, the grid marks the cell at the module's
// operating point, looked up from the live values of the channels that
// measure the table's two axes (an axis id is also the id of that live
// channel: 28 engine speed, 197 throttle, 119 pressure).
//
// Polls the channel manager every 50 ms while tracing is enabled, or the
// value source when one is set (a data log played back: the module is then
// left alone). All calls come on the GUI thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

class QTimer;
class TChanManager;
class TChannelValueSource;
class TDeviceID;
class TMapDocument;
class TStringGridPanel;
class TZRTableData;

class TCellTraceManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int PollInterval = 50;  // ms
  static constexpr std::uint32_t ActivePositionChannel = 27;

  // None of the three is owned; the trace follows the table `document`
  // shows. Polling runs from the start when the grid's cell trace is
  // already on.
  TCellTraceManager(TChanManager* chanManager, TStringGridPanel* panel, TMapDocument& document,
                    QObject* parent = nullptr);
  // Lets the module go (unsubscribing) and stops polling.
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
  // Traces `source`'s values from the next poll on; null traces the module
  // again. A source without the active position traces the shown table,
  // and one without an axis value keeps the cell it traced. Not owned: set
  // null before it goes.
  void SetValueSource(const TChannelValueSource* source);
  const TChannelValueSource* ValueSource() const { return source_; }

  int ColumnChannel() const { return columnChannel_; }
  int RowChannel() const { return rowChannel_; }
  int ActivePosition() const { return activePosition_; }
  int TablePosition() const { return tablePosition_; }
  bool Polling() const;

 private:
  void SetColumnChannel(int channel);
  void SetRowChannel(int channel);
  void Subscribe(bool on);
  void TableShown(const TZRTableData* table);
  void Poll();
  void PollSource();
  void SetActivePosition(int position);
  void UpdateTraceState();

  TChanManager* chanManager_;
  TStringGridPanel* panel_;
  QTimer* timer_;
  std::unique_ptr<TDeviceID> deviceId_;
  const TChannelValueSource* source_ = nullptr;
  bool traceEnabled_ = false;
  int traceDuration_ = 0;
  int columnChannel_ = -1;
  int rowChannel_ = -1;
  int activePosition_ = 0;
  int tablePosition_ = 0;
};
