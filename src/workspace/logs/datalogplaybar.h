// The compact bar that works a data log player: play and pause, the speed
// (x1, x4), a slider over the log's rows (a click on its track pages by a
// tenth of the log) and the time played of the whole.
// It drives the player it is given and follows it; "Close" asks the owner
// to end the playback.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;
class TDataLogPlayer;

class TDataLogPlayBar : public QWidget {
  Q_OBJECT

 public:
  // The player is not owned and must outlive the bar.
  explicit TDataLogPlayBar(TDataLogPlayer* player, QWidget* parent = nullptr);

  QToolButton* PlayButton() const { return playButton_; }
  QComboBox* SpeedBox() const { return speedBox_; }
  QSlider* Slider() const { return slider_; }
  QLabel* TimeLabel() const { return timeLabel_; }
  QToolButton* CloseButton() const { return closeButton_; }

 signals:
  void CloseRequested();

 private:
  // Takes on a newly opened log: the slider's range, the position, the speed.
  void Reload();
  void ShowPosition(int row);
  void ShowPlaying(bool playing);
  void PlayClicked();

  TDataLogPlayer* player_;
  QToolButton* playButton_;
  QComboBox* speedBox_;
  QSlider* slider_;
  QLabel* timeLabel_;
  QToolButton* closeButton_;
};
