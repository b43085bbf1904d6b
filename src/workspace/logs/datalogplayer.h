// Plays a data log back as if its module were connected: the gauges and
// the cell trace read the values of the log row at the playing position
// (TChannelValueSource) while the player steps through the rows in the
// log's own time, at normal speed or faster. The module is not touched.
//
// All calls come on the GUI thread.
#pragma once

#include "channels/logging/datalogformat.h"
#include "workspace/live/channelvaluesource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;
class TDataLogReader;

class TDataLogPlayer : public QObject, public TChannelValueSource {
  Q_OBJECT

 public:
  static constexpr int TickInterval = 20;  // ms

  explicit TDataLogPlayer(QObject* parent = nullptr);
  ~TDataLogPlayer() override;

  // Reads the log at `path` and stands at its first row, paused. On failure
  // the player is empty and Message() says why.
  bool Open(const QString& path);
  // Takes `log` as Open would have read it from `path` with `status` (read
  // on a worker, say); the same result and signals as Open.
  bool Take(TDataLogReader&& log, TDataLogStatus status, const QString& path);
  [[nodiscard]] bool IsOpen() const { return RowCount() > 0; }
  [[nodiscard]] const TDataLogReader& Log() const { return *log_; }
  // For replacing the log's formula columns (TDataLogFormulas::Apply); the
  // rows stay, the owner tells the views.
  [[nodiscard]] TDataLogReader& MutableLog() { return *log_; }
  [[nodiscard]] const QString& FileName() const { return fileName_; }
  [[nodiscard]] const QString& Message() const { return message_; }

  [[nodiscard]] int RowCount() const;
  // The row whose values the player gives; 0 for an empty log.
  [[nodiscard]] int Position() const { return position_; }
  // Seconds since the recording started, at the position and at the end.
  [[nodiscard]] double Time() const;
  [[nodiscard]] double Duration() const;

  [[nodiscard]] bool Playing() const;
  // Playing speed as a multiple of the recorded one (1 or 4, say); at least 1.
  [[nodiscard]] int Speed() const { return speed_; }
  void SetSpeed(int factor);
  // Plays from the position on; from the start again when it stands at the
  // last row. Stops by itself at the last row.
  void Play();
  void Pause();
  // Stands at `row` (kept inside the log); playing goes on from there.
  void SetPosition(int row);
  // Moves by `seconds` of log time (back when negative) to the nearest
  // row, at least one row while there is one.
  void Step(double seconds);
  // Stands at the next marker after the position (`forward`) or the last
  // one before it; false, without moving, when there is none.
  bool ToMarker(bool forward);
  // Takes a marker that was written into the log's file into row `row`,
  // without reading the file again: the position and the views stay.
  void AddMarker(int row, const TDataLogMarker& marker);

  [[nodiscard]] double ChannelValue(std::uint32_t channel) const override;

 signals:
  // After Open, whether it read the log or not.
  void Opened();
  void PositionChanged(int row);
  void PlayingChanged(bool playing);
  void MarkersChanged();

 private:
  void Tick();
  void MoveTo(int row);

  std::unique_ptr<TDataLogReader> log_;
  QTimer* timer_;
  QElapsedTimer clock_;
  QString fileName_;
  QString message_;
  int position_ = 0;
  int speed_ = 1;
  // Log seconds reached by playing, between the position's row and the next.
  double playTime_ = 0.0;
};
