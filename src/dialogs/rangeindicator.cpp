/*
 * Lays two gradient panels on the owner: a grey track, placed by Top, Left, Width and Height, and
 * a bar inside it that spans RangeLow to RangeHigh as shares of the scale. Every setter returns
 * early when the value is unchanged. Geometry setters re-place the track and then the bar; scale
 * and range setters re-place only the bar. Deleting the track with the object also deletes the
 * bar, which is its child.
 */
#include "dialogs/rangeindicator.h"

#include "components/gradientpanel.h"
#include "dialogs/baseform.h"
#include "shell/widgets/swsetup.h"

TRangeIndicator::TRangeIndicator(QWidget* owner) {
  track_ = new TGradientPanel(owner);
  track_->SetStyle(TGradientPanel::Style::Vertical);
  track_->SetColors(QColor(128, 128, 128), QColor(0, 0, 0));
  bar_ = new TGradientPanel(track_);
  bar_->SetStyle(TGradientPanel::Style::Vertical);
  bar_->SetColors(TFormBase::Theme().ButtonTextColor, QColor(0, 0, 0));
  track_->show();
  bar_->show();
  barHeight_ = 10;
  UpdateBounds();
}

// Qt deletes the track's child panels with it, and the QPointer members then read null.
TRangeIndicator::~TRangeIndicator() { delete track_; }

void TRangeIndicator::SetTop(int v) {
  if (v == top_) return;
  top_ = v;
  UpdateBounds();
}

void TRangeIndicator::SetLeft(int v) {
  if (v == left_) return;
  left_ = v;
  UpdateBounds();
}

void TRangeIndicator::SetWidth(int v) {
  if (v == width_) return;
  width_ = v;
  UpdateBounds();
}

void TRangeIndicator::SetHeight(int v) {
  if (v == height_) return;
  height_ = v;
  UpdateBounds();
}

void TRangeIndicator::SetScaleMax(double v) {
  if (v == scaleMax_) return;
  scaleMax_ = v;
  UpdateBar();
}

void TRangeIndicator::SetScaleMin(double v) {
  if (v == scaleMin_) return;
  scaleMin_ = v;
  UpdateBar();
}

void TRangeIndicator::SetRangeLow(double v) {
  if (v == rangeLow_) return;
  rangeLow_ = v;
  UpdateBar();
}

void TRangeIndicator::SetRangeHigh(double v) {
  if (v == rangeHigh_) return;
  rangeHigh_ = v;
  UpdateBar();
}

void TRangeIndicator::UpdateBounds() {
  // QPointer reads null once the track has been deleted, so nothing is placed then.
  if (!track_) return;
  track_->setGeometry(left_, top_, width_, height_);
  UpdateBar();
}

double TRangeIndicator::ShareOf(double v) const {
  const double span = scaleMax_ - scaleMin_;
  return span == 0 ? 0 : (v - scaleMin_) / span;
}

void TRangeIndicator::UpdateBar() {
  if (!track_ || !bar_) return;
  const double span = scaleMax_ - scaleMin_;
  // An empty scale puts both ends at 0, so the bar has zero width.
  const double lo = span == 0 ? 0 : ShareOf(rangeLow_);
  const double hi = span == 0 ? 0 : ShareOf(rangeHigh_);
  const int w = track_->width(), h = track_->height();
  // The bar is centred vertically. Example: a track 35 high gives 17.5 - 5 = 12.5, truncated to
  // 12.
  const int top = static_cast<int>(h * 0.5 - barHeight_ * 0.5);
  const int left = static_cast<int>(w * lo);
  // Example: a track 200 wide with scale 0 to 5 and range 1 to 4 gives left 40 and width 160 - 40
  // = 120. A range high below range low gives a negative width.
  const int width = static_cast<int>(w * hi - left);
  bar_->setGeometry(left, top, width, barHeight_);
}
