// A second data log laid over the played one, to see what a change of the
// map did: "Overlay Log..." reads it on a worker while the window goes on,
// then asks where the two line up (their starts, or a marker of each) when
// either has markers, and lays it over the played log. Each graph of a
// channel both logs have draws it in a second colour; the per-cell tables
// can show the difference of an average between the two. "Close Overlay",
// closing the played log or opening another one removes it.
//
// All calls come on the GUI thread.
#pragma once

#include "channels/logging/datalogpair.h"
#include "channels/logging/datalogreader.h"

#include <QObject>
#include <QString>

#include <future>
#include <memory>

class QAction;
class QWidget;
class TDataLogPlayer;

class TSecondDataLog : public QObject {
  Q_OBJECT

 public:
  // The played log is the player's; `owner` parents the dialogs. Both are
  // not owned and must outlive this.
  TSecondDataLog(const TDataLogPlayer* player, QWidget* owner);
  // Waits for a read that is under way.
  ~TSecondDataLog() override;

  // Enabled while a log plays.
  QAction* ActionOverlayLog = nullptr;
  // Enabled while a second log is laid over it.
  QAction* ActionCloseOverlay = nullptr;

  // Reads `path` and lays it over the played log with the given alignment;
  // false, after telling the user why, when it cannot be read.
  bool Open(const QString& path, datalog::TAlignPoint playedAt, datalog::TAlignPoint secondAt);
  // Reads `path` on a worker, then asks for the alignment. One at a time.
  void OpenInBackground(const QString& path);
  [[nodiscard]] bool Opening() const { return opening_.valid(); }
  void Close();
  // The log laid over the played one; null while there is none.
  [[nodiscard]] const TDataLogReader* Log() const { return log_.get(); }
  // Seconds added to its times to place them on the played log's axis.
  [[nodiscard]] double Offset() const { return offset_; }
  [[nodiscard]] const QString& FileName() const { return fileName_; }
  // The played log was opened or closed (the player keeps a closed one):
  // enables the actions.
  void SetPlayedLogOpen(bool open);

 signals:
  // A second log was laid over the played one, or removed.
  void Changed();
  void StatusChanged(const QString& text);

 private:
  struct TRead {
    TDataLogReader Log;
    TDataLogStatus Status = DataLogOk;
  };

  void UpdateActions();
  void OverlayTriggered();
  void FinishOpening();
  // Takes the read log, aligned as given; false (the user told) when it
  // was not read.
  bool Take(TRead read, const QString& path, datalog::TAlignPoint playedAt, datalog::TAlignPoint secondAt);
  // Asks where the logs line up; false when the user cancels.
  bool AskAlignment(const TDataLogReader& second, datalog::TAlignPoint& playedAt,
                    datalog::TAlignPoint& secondAt) const;

  const TDataLogPlayer* player_;
  QWidget* owner_;
  bool playedOpen_ = false;
  std::unique_ptr<TDataLogReader> log_;
  double offset_ = 0.0;
  QString fileName_;
  std::future<TRead> opening_;
  QString openingPath_;
};
