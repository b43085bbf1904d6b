/*
 * Adds a green marker panel, 10 pixels wide, on the inherited track. Every bar update also moves
 * the marker to the current position's share of the scale.
 */
#include "dialogs/positionindicator.h"

#include "components/gradientpanel.h"

TPositionIndicator::TPositionIndicator(QWidget* owner) : TRangeIndicator(owner) {
  marker_ = new TGradientPanel(track_);
  marker_->SetStyle(TGradientPanel::Style::Horizontal);
  marker_->SetColors(QColor(0, 255, 0), QColor(0, 0, 0));
  marker_->SetBevel(TGradientPanel::Bevel::Lowered, 1);
  marker_->SetBevelColors(QColor(0, 0, 0), QColor(0, 0, 0));
  marker_->show();
  markerWidth_ = 10;
  // The base constructor's UpdateBounds ran the base UpdateBar, because virtual calls in a
  // constructor do not reach the derived override. The marker is therefore placed here.
  UpdateBounds();
}

// The marker is a child of the track. If the base destructor has not yet deleted it, it is deleted
// here; QPointer reads null once it is gone.
TPositionIndicator::~TPositionIndicator() { delete marker_; }

void TPositionIndicator::SetPosition(double v) {
  if (v == position_) return;
  position_ = v;
  UpdateBar();
}

void TPositionIndicator::UpdateBar() {
  TRangeIndicator::UpdateBar();
  if (!track_ || !marker_) return;
  const int w = track_->width(), h = track_->height();
  const double p = ShareOf(position_);
  // The marker is centred on the position. Example: width 200 and share 0.5 give 100 - 5 = 95. It
  // is then kept within 0 to the track width minus the marker width, so positions off the scale
  // pin it to an end.
  int x = static_cast<int>(static_cast<int>(width_ * p) - markerWidth_ * 0.5);
  x = std::max(0, std::min(x, w - markerWidth_));
  marker_->setGeometry(x, 0, markerWidth_, h);
}
