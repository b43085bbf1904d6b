/*
 * Lays out the bar's widgets in one row, sends the user's input to the player and shows the
 * player's signals back. While the bar sets the slider itself, QSignalBlocker keeps the slider
 * from calling SetPosition in return. Reload runs at construction and again on each Opened.
 */
#include "workspace/logs/datalogplaybar.h"

#include "shell/widgets/core.h"
#include "workspace/logs/datalogplayer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace {

// The offered speed factors; each combo item stores its factor as item data, which Reload looks up
// with findData.
constexpr int kSpeeds[] = {1, 4};

QString Seconds(double seconds) { return QString::number(seconds, 'f', 1); }

}  // namespace

TDataLogPlayBar::TDataLogPlayBar(TDataLogPlayer* player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      playButton_(new QToolButton(this)),
      speedBox_(new QComboBox(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      timeLabel_(new QLabel(this)),
      closeButton_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(playButton_);
  layout->addWidget(speedBox_);
  layout->addWidget(slider_, 1);
  layout->addWidget(timeLabel_);
  layout->addWidget(closeButton_);
  for (int speed : kSpeeds) speedBox_->addItem(QStringLiteral("x%1").arg(speed), speed);
  closeButton_->setText(Translated(QStringLiteral("Close")));
  // Reserves room for four-digit times, so the label does not resize the layout as the time grows.
  timeLabel_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000.0 / 0000.0 s")));

  connect(playButton_, &QToolButton::clicked, this, &TDataLogPlayBar::PlayClicked);
  connect(speedBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { player_->SetSpeed(speedBox_->itemData(index).toInt()); });
  // Only the user's moves reach the player, because every move the bar makes itself is
  // signal-blocked.
  connect(slider_, &QSlider::valueChanged, player_, &TDataLogPlayer::SetPosition);
  connect(closeButton_, &QToolButton::clicked, this, &TDataLogPlayBar::CloseRequested);
  connect(player_, &TDataLogPlayer::Opened, this, &TDataLogPlayBar::Reload);
  connect(player_, &TDataLogPlayer::PositionChanged, this, &TDataLogPlayBar::ShowPosition);
  connect(player_, &TDataLogPlayer::PlayingChanged, this, &TDataLogPlayBar::ShowPlaying);
  Reload();
}

void TDataLogPlayBar::Reload() {
  {
    // Blocked because setRange can clamp the value and emit valueChanged, which would seek the
    // player.
    const QSignalBlocker quiet(slider_);
    // An empty log gives a range of 0 to 0.
    slider_->setRange(0, std::max(0, player_->RowCount() - 1));
    // A click on the track pages by a tenth of the log, however long.
    slider_->setPageStep(std::max(1, player_->RowCount() / 10));
  }
  const int speed = speedBox_->findData(player_->Speed());
  // A speed the box does not list falls back to its first entry; a change of index reaches the
  // player through the lambda that calls SetSpeed.
  speedBox_->setCurrentIndex(speed < 0 ? 0 : speed);
  ShowPosition(player_->Position());
  ShowPlaying(player_->Playing());
}

void TDataLogPlayBar::ShowPosition(int row) {
  // Without the blocker, each position the player reports would come back through SetPosition.
  // MoveTo would then reset playTime_ to the row's time and drop what Tick carried past it.
  const QSignalBlocker quiet(slider_);
  slider_->setValue(row);
  timeLabel_->setText(Seconds(player_->Time()) + QStringLiteral(" / ") + Seconds(player_->Duration()) +
                      QStringLiteral(" s"));
}

void TDataLogPlayBar::ShowPlaying(bool playing) {
  playButton_->setText(Translated(playing ? QStringLiteral("Pause") : QStringLiteral("Play")));
}

void TDataLogPlayBar::PlayClicked() {
  if (player_->Playing())
    player_->Pause();
  else
    player_->Play();
}
