// Dial fuel trims: the live positions of the module's three trim knobs,
// the trim curve they give over engine RPM, and the three break points of
// the "Global Trim" block ("Low RPM", "Slope RPM", "High RPM") that place
// the knobs' zones. "Advanced" (shown only with the dial trims advanced
// override) edits each knob's trim range in the "Trim Pot" block.
#pragma once

#include "device/blocks/configblocks.h"
#include "dialogs/baseform.h"
#include "dialogs/livechannels.h"

#include <array>
#include <cstdint>

class QLineEdit;
class QPushButton;
class QTimer;
class TDigitalGauge;
class TXYGraph;

class TFormTrimPots : public TFormBase {
  Q_OBJECT

 public:
  // "Trim Pot 1 (%)", "Trim Pot 2 (%)", "Trim Pot 3 (%)".
  static constexpr std::array<std::uint32_t, 3> KnobChannels = {242, 244, 246};
  static constexpr int TimerMs = 50;

  TFormTrimPots(QWidget* owner, TModuleSessionQt& session, TChanManager* chanManager);
  ~TFormTrimPots() override;

  // Each redraws the curve when the value is taken over: a knob value only
  // when it differs from the drawn one by a whole percent or more.
  void SetPot1(double x) { SetPot(0, x); }
  void SetPot2(double x) { SetPot(1, x); }
  void SetPot3(double x) { SetPot(2, x); }
  void SetLowRpm(double x);
  void SetHighRpm(double x);
  void SetSlopeRpm(double x);
  void SetGraphActive(bool active);

  // Checks the three RPM edits, showing a message for each broken rule.
  bool Validate();

  double Pot(int knob) const { return pots_[static_cast<std::size_t>(knob)]; }
  bool GraphActive() const { return graphActive_; }
  int CurveId() const { return curveId_; }

  TXYGraph* XYGraph() const { return graph_; }
  TDigitalGauge* DigitalGauge() const { return gauge_; }
  QLineEdit* EditMin() const { return editMin_; }
  QLineEdit* EditWidth() const { return editWidth_; }
  QLineEdit* EditMax() const { return editMax_; }
  QPushButton* ButtonApply() const { return buttonApply_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }
  QPushButton* ButtonAdvanced() const { return buttonAdvanced_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The three break points when each fits its field and the rules hold;
  // otherwise the user is told and the result is false.
  bool ReadBreakPoints(double& low, double& slope, double& high);
  void SetPot(int knob, double x);
  void FormShow();
  void BlocksRead(const blocks::TrimPotBlock& trimPot, const blocks::GlobalTrimBlock& globalTrim);
  void UpdateTimerTick();
  // The chart's limits from the blocks: Y from the knobs' trim ranges, X
  // from the break points.
  void SetAxes();
  void Redraw();
  void ButtonApplyClick();
  void ButtonAdvancedClick();

  blocks::TrimPotBlock trimPotBlock_;
  blocks::GlobalTrimBlock globalTrimBlock_;
  TLiveChannels live_;
  std::array<double, 3> pots_{};
  double lowRpm_ = 0, highRpm_ = 0, slopeRpm_ = 0;
  bool graphActive_ = false;
  int curveId_ = 0;
  double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;

  TXYGraph* graph_;
  TDigitalGauge* gauge_;
  QLineEdit* editMin_;
  QLineEdit* editWidth_;
  QLineEdit* editMax_;
  QPushButton* buttonApply_;
  QPushButton* buttonCancel_;
  QPushButton* buttonAdvanced_;
  QTimer* updateTimer_ = nullptr;
};
