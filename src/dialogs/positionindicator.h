// A range indicator with a marker at the current value, kept on the track.
#pragma once

#include "dialogs/rangeindicator.h"

class TPositionIndicator : public TRangeIndicator {
 public:
  explicit TPositionIndicator(QWidget* owner);
  ~TPositionIndicator() override;

  void SetPosition(double v);
  double Position() const { return position_; }
  int MarkerWidth() const { return markerWidth_; }
  TGradientPanel* Marker() const { return marker_; }

  void UpdateBar() override;

 private:
  int markerWidth_ = 10;
  double position_ = 0;
  QPointer<TGradientPanel> marker_;
};
