// Closed-loop adjustment: the target of each narrow-band oxygen sensor of
// the module between rich and lean, one vertical slider per sensor, written
// into the module's "O2" block by "Apply".
#pragma once

#include "device/blocks/configblocks.h"
#include "dialogs/baseform.h"

#include <array>

class QGroupBox;
class QPushButton;
class QSlider;
class TShadowLabel;

class TFormO2 : public TFormBase {
  Q_OBJECT

 public:
  TFormO2(QWidget* owner, TModuleSessionQt& session);

  // Sensor 0 or 1.
  QGroupBox* GroupBoxSensor(int sensor) const { return groups_[static_cast<std::size_t>(sensor)]; }
  QSlider* TrackBar(int sensor) const { return trackBars_[static_cast<std::size_t>(sensor)]; }
  TShadowLabel* LabelValue(int sensor) const { return labels_[static_cast<std::size_t>(sensor)]; }
  // Shown instead of the sliders for a module that reports no sensor.
  TShadowLabel* LabelNoSensors() const { return labelNoSensors_; }
  QPushButton* ButtonApply() const { return buttonApply_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void BlockRead(const blocks::O2Block& block);
  void TrackBarChange(int sensor);
  void ButtonApplyClick();

  blocks::O2Block o2Block_;
  std::array<QGroupBox*, 2> groups_{};
  std::array<QSlider*, 2> trackBars_{};
  std::array<TShadowLabel*, 2> labels_{};
  TShadowLabel* labelNoSensors_;
  QPushButton* buttonApply_;
  QPushButton* buttonClose_;
};
