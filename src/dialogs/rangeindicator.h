// A horizontal bar indicator built from panels on a dialog: a track and, on
// it, a bar from RangeLow to RangeHigh of the scale ScaleMin..ScaleMax. The
// object owns its panels but is not a control itself. Values outside the
// scale are not clipped.
#pragma once

#include <QPointer>

class QWidget;
class TGradientPanel;

class TRangeIndicator {
 public:
  explicit TRangeIndicator(QWidget* owner);
  virtual ~TRangeIndicator();
  TRangeIndicator(const TRangeIndicator&) = delete;
  TRangeIndicator& operator=(const TRangeIndicator&) = delete;

  void SetTop(int v);
  void SetLeft(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetScaleMax(double v);
  void SetScaleMin(double v);
  void SetRangeLow(double v);
  void SetRangeHigh(double v);

  int BarHeight() const { return barHeight_; }
  TGradientPanel* Track() const { return track_; }
  TGradientPanel* Bar() const { return bar_; }

  virtual void UpdateBar();
  virtual void UpdateBounds();

 protected:
  // The scale position of v as a share of the scale, 0 for an empty scale.
  double ShareOf(double v) const;

  int barHeight_ = 10;
  double rangeLow_ = 0, rangeHigh_ = 0;
  int top_ = 0, left_ = 0, height_ = 0, width_ = 0;
  double scaleMax_ = 0, scaleMin_ = 0;
  QPointer<TGradientPanel> track_;
  QPointer<TGradientPanel> bar_;
};
