// Accel pump options: switches the module's accelerator-pump enrichment on
// or off (bit 4 of the "Feature" block's flags) and sets its trigger,
// duration and size (the "Accel Pump" block). The live throttle and its
// rate of change are shown; "Capture" makes the trigger edit hold the
// highest rate seen.
//
// Both blocks are read as one session job when the dialog opens, and "OK"
// writes both as one job: the dialog closes only when the module took
// them, and stays open with the values entered otherwise.
#pragma once

#include "device/blocks/configblocks.h"
#include "dialogs/baseform.h"
#include "dialogs/livechannels.h"

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TDigitalGauge;
class TShadowLabel;

class TFormAccelPump : public TFormBase {
  Q_OBJECT

 public:
  static constexpr std::uint32_t ThrottleChannel = 197;      // "TPS (%)"
  static constexpr std::uint32_t RateOfChangeChannel = 198;  // "TPS Rate Of Change (%)"
  static constexpr int TimerMs = 20;

  // Starts reading the two blocks.
  TFormAccelPump(QWidget* owner, TModuleSessionQt& session, TChanManager* chanManager);
  ~TFormAccelPump() override;

  bool Capturing() const { return capturing_; }
  double RateOfChange() const { return rateOfChange_; }

  QCheckBox* CheckBoxEnabled() const { return checkBoxEnabled_; }
  TDigitalGauge* DigitalGaugeTPS() const { return gaugeTPS_; }
  TDigitalGauge* DigitalGaugeChange() const { return gaugeChange_; }
  QLineEdit* EditROC() const { return editROC_; }
  QLineEdit* EditRevs() const { return editRevs_; }
  QLineEdit* EditAdj() const { return editAdj_; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }
  QPushButton* ButtonCapture() const { return buttonCapture_; }

 private:
  void SettingsRead(const blocks::AccelPumpBlock& accelPump, const blocks::FeatureBlock& feature);
  void ShowSettings();
  void ShowControls(bool shown);
  void EnabledCheckBoxChanged();
  void UpdateTimerTimer();
  void ButtonCaptureClick();
  void ButtonOKClick();
  // The edits into the block, false (and the block unchanged) when one
  // holds a value it cannot take.
  bool ReadSettings();

  blocks::AccelPumpBlock accelPumpBlock_;
  blocks::FeatureBlock featureBlock_;
  bool capturing_ = false;
  double rateOfChange_ = 0;
  TLiveChannels live_;

  QCheckBox* checkBoxEnabled_;
  TShadowLabel* labelTPS_;
  TShadowLabel* labelTPSChange_;
  TDigitalGauge* gaugeTPS_;
  TDigitalGauge* gaugeChange_;
  QWidget* settings_;
  QLineEdit* editROC_;
  QLineEdit* editRevs_;
  QLineEdit* editAdj_;
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
  QPushButton* buttonCapture_;
  QTimer* updateTimer_;
};
