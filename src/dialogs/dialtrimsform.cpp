/*
 * Shows the dial fuel trims. A graph plots trim against engine RPM as three flat zones joined by
 * slopes, a gauge shows the three knob channels, and edits hold the low, slope and high RPM break
 * points. When shown, the dialog reads the trim pot and global trim blocks, and a timer polls the
 * live knob values. While live data updates, the curve is drawn from those values; otherwise the
 * graph shows only its axes and the gauge shows no values. Apply writes the break points to the
 * global trim block. Advanced opens the trim range dialog and, when it returns true, takes its
 * block over to rescale the Y axis.
 */
#include "dialogs/dialtrimsform.h"

#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/xygraph.h"
#include "dialogs/dialogparts.h"
#include "dialogs/dialtrimsadvancedform.h"
#include "dialogs/questions.h"
#include "shell/core/swsettings.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

void ShowError(const QString& text) { TQuestions::Current().Inform(text, TQuestions::Tone::Error); }

}  // namespace

TFormTrimPots::TFormTrimPots(QWidget* owner, TModuleSessionQt& session, TChanManager* chanManager)
    : TFormBase(owner, &session, chanManager), live_(ChanManager, Session) {
  const TSWSetup& theme = Theme();
  setWindowTitle(Translated(QStringLiteral("Dial Fuel Trims")));
  resize(640, 360);
  auto* trims = new QGroupBox(Translated(QStringLiteral("Dial Fuel Trims")), PanelMain());
  graph_ = new TXYGraph(trims);
  graph_->SetAxisTitles(Translated(QStringLiteral("Engine RPM")), Translated(QStringLiteral("Fuel Trim")));
  graph_->SetDecimals(0, 0);
  graph_->SetColors(theme.GraphScaleColor, theme.GraphTitleColor);
  gauge_ = new TDigitalGauge(trims);
  StyleDialogGauge(gauge_, QStringLiteral("Dial Fuel Trims (%)"), 3, 3, 1);
  gauge_->setFixedHeight(70);
  auto* trimsLayout = new QVBoxLayout(trims);
  trimsLayout->addWidget(graph_, 1);
  trimsLayout->addWidget(gauge_);

  auto* settings = new QGroupBox(Translated(QStringLiteral("RPM Settings")), PanelMain());
  editMin_ = NumberEdit(settings, 0);
  editWidth_ = NumberEdit(settings, 0);
  editMax_ = NumberEdit(settings, 0);
  auto* settingsLayout = new QVBoxLayout(settings);
  // The captions are only marked with QT_TR_NOOP; they are translated when each label is built.
  const std::pair<const char*, QLineEdit*> edits[] = {
      {QT_TR_NOOP("Low RPM"), editMin_}, {QT_TR_NOOP("Slope RPM"), editWidth_}, {QT_TR_NOOP("High RPM"), editMax_}};
  for (const auto& [caption, edit] : edits) {
    edit->setText(QStringLiteral("0"));
    settingsLayout->addLayout(Captioned(ThemeLabel(Translated(QString::fromLatin1(caption)), settings), edit));
  }
  settingsLayout->addStretch();

  buttonAdvanced_ = new QPushButton(Translated(QStringLiteral("Advanced")), PanelMain());
  // The button is hidden unless a settings object exists and it enables the advanced override.
  buttonAdvanced_->setVisible(SWSettings && SWSettings->OverrideDialTrimsAdvanced());
  buttonApply_ = new QPushButton(Translated(QStringLiteral("Apply")), PanelMain());
  buttonApply_->setEnabled(false);
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  auto* right = new QVBoxLayout;
  right->addWidget(settings, 1);
  right->addWidget(PlacedStatusLine());
  right->addWidget(buttonAdvanced_);
  right->addWidget(buttonApply_);
  right->addWidget(buttonCancel_);
  auto* layout = new QHBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(trims, 1);
  layout->addLayout(right);

  connect(buttonApply_, &QPushButton::clicked, this, &TFormTrimPots::ButtonApplyClick);
  connect(buttonAdvanced_, &QPushButton::clicked, this, &TFormTrimPots::ButtonAdvancedClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::close);
  updateTimer_ = new QTimer(this);
  connect(updateTimer_, &QTimer::timeout, this, &TFormTrimPots::UpdateTimerTick);

  for (std::uint32_t channel : KnobChannels) live_.Subscribe(channel);
  // The axes are first set from the blocks as they are before any read, and are set again when the
  // read arrives.
  SetAxes();
}

TFormTrimPots::~TFormTrimPots() = default;

void TFormTrimPots::SetPot(int knob, double x) {
  double& drawn = pots_[static_cast<std::size_t>(knob)];
  // Only a change of at least one whole unit redraws: moving from 10.0 to 10.9 gives trunc(0.9) =
  // 0, so 10.0 stays drawn.
  if (std::trunc(x - drawn) == 0) return;
  drawn = x;
  Redraw();
}

void TFormTrimPots::SetLowRpm(double x) {
  // Each break point setter redraws only when its value changes.
  if (x == lowRpm_) return;
  lowRpm_ = x;
  Redraw();
}

void TFormTrimPots::SetHighRpm(double x) {
  if (x == highRpm_) return;
  highRpm_ = x;
  Redraw();
}

void TFormTrimPots::SetSlopeRpm(double x) {
  if (x == slopeRpm_) return;
  slopeRpm_ = x;
  Redraw();
}

void TFormTrimPots::SetGraphActive(bool active) {
  if (active == graphActive_) return;
  graphActive_ = active;
  Redraw();
}

void TFormTrimPots::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

void TFormTrimPots::FormShow() {
  ReadRecords<blocks::TrimPotBlock, blocks::GlobalTrimBlock>(
      [this](const blocks::TrimPotBlock& trimPot, const blocks::GlobalTrimBlock& globalTrim) {
        BlocksRead(trimPot, globalTrim);
      });
  // The timer starts at once and does not wait for the read to answer.
  updateTimer_->start(TimerMs);
}

void TFormTrimPots::BlocksRead(const blocks::TrimPotBlock& trimPot, const blocks::GlobalTrimBlock& globalTrim) {
  trimPotBlock_ = trimPot;
  globalTrimBlock_ = globalTrim;
  // The setters update the values the curve uses; SetAxes at the end then redraws with axes fitted
  // to the new blocks.
  SetLowRpm(globalTrimBlock_.LowRpm);
  SetHighRpm(globalTrimBlock_.HighRpm);
  SetSlopeRpm(globalTrimBlock_.SlopeRpm);
  editMin_->setText(Fixed(globalTrimBlock_.LowRpm, 0));
  editWidth_->setText(Fixed(globalTrimBlock_.SlopeRpm, 0));
  editMax_->setText(Fixed(globalTrimBlock_.HighRpm, 0));
  buttonApply_->setEnabled(true);
  SetAxes();
  Validate();
}

void TFormTrimPots::UpdateTimerTick() {
  // Without live updates, the pots keep their last values, but the gauge shows NoValue and the
  // curve is hidden.
  const bool live = live_.Updating();
  if (live) {
    SetPot1(live_.Value(KnobChannels[0]));
    SetPot2(live_.Value(KnobChannels[1]));
    SetPot3(live_.Value(KnobChannels[2]));
  }
  for (int i = 0; i < 3; ++i)
    gauge_->SetValue(i, live ? live_.Value(KnobChannels[static_cast<std::size_t>(i)]) : TDigitalGauge::NoValue);
  SetGraphActive(live);
}

void TFormTrimPots::SetAxes() {
  // The Y limits are the trim range widened to the next multiple of 5 below
  // and above; the X limits leave room for the outer zones.
  double smallest = trimPotBlock_.Knobs[0].MinTrim, largest = trimPotBlock_.Knobs[0].MaxTrim;
  for (const auto& knob : trimPotBlock_.Knobs) {
    smallest = std::min<double>(smallest, knob.MinTrim);
    largest = std::max<double>(largest, knob.MaxTrim);
  }
  // The top is never below 0, so yMax is at least 5. Each end moves a full step outward even when
  // it is already a multiple of 5: a top of 23 gives 25, a top of 20 gives 25, and a bottom of -10
  // gives -15.
  const double bottom = smallest * 0.01, top = std::max(largest * 0.01, 0.0);
  // The remainders take the sign of the truncated value: -12 gives -15.
  yMin_ = bottom - static_cast<double>(static_cast<long long>(std::trunc(bottom)) % 5) - 5;
  yMax_ = top + 5 - static_cast<double>(static_cast<long long>(std::trunc(top)) % 5);
  const double low = globalTrimBlock_.LowRpm, high = globalTrimBlock_.HighRpm;
  // Each outer zone is given the width of the middle zone plus 1000, with xMin held at 0. With low
  // 2000 and high 5000, xMin is max(-2000, 0) = 0 and xMax is 9000.
  xMin_ = std::max(2 * low - high - 1000, 0.0);
  xMax_ = 2 * high - low + 1000;
  Redraw();
}

void TFormTrimPots::Redraw() {
  // Every redraw drops the old curve and resets the axes. curveId_ stays 0 while the graph is
  // inactive.
  graph_->DeleteCurve(curveId_);
  graph_->Reset();
  graph_->SetXAxis(xMin_, xMax_);
  graph_->SetYAxis(yMin_, yMax_);
  curveId_ = 0;
  if (!graphActive_) return;
  curveId_ = graph_->AddCurve(QStringLiteral("Test"), Theme().GraphCurveColor);
  // The curve uses the truncated pot values, in the same whole units that SetPot compares.
  const double pot1 = std::trunc(pots_[0]), pot2 = std::trunc(pots_[1]), pot3 = std::trunc(pots_[2]);
  // Each slope is centred on its break point: with low 2000 and slope 400, the first ramp runs
  // from 1800 to 2200.
  const double halfSlope = slopeRpm_ / 2;
  graph_->AddPoint(curveId_, xMin_, pot1);
  graph_->AddPoint(curveId_, lowRpm_ - halfSlope, pot1);
  graph_->AddPoint(curveId_, lowRpm_ + halfSlope, pot2);
  graph_->AddPoint(curveId_, highRpm_ - halfSlope, pot2);
  graph_->AddPoint(curveId_, highRpm_ + halfSlope, pot3);
  graph_->AddPoint(curveId_, xMax_, pot3);
}

bool TFormTrimPots::Validate() {
  // The rules hold for the whole RPM the block stores, not for the
  // fractions typed: 4000.6 over 4000.2 is 4000 over 4000.
  const double low = std::trunc(EditNumber(editMin_)), slope = std::trunc(EditNumber(editWidth_)),
               high = std::trunc(EditNumber(editMax_));
  bool valid = true;
  const auto rule = [&](bool broken, const char* message) {
    if (!broken) return;
    ShowError(Translated(QString::fromLatin1(message)));
    valid = false;
  };
  // Every rule is checked, and each broken rule shows its own message; high equal to low is
  // broken.
  rule(high <= low, QT_TR_NOOP("The setting 'Low RPM' must be smaller than setting 'High RPM'."));
  rule(low < 0, QT_TR_NOOP("The setting 'Low RPM' must be a positive number."));
  rule(high < 0, QT_TR_NOOP("The setting 'High RPM' must be a positive number."));
  rule(slope < 0, QT_TR_NOOP("The setting 'Slope RPM' must be a positive number."));
  // A slope exactly equal to high minus low is allowed.
  rule(slope > high - low,
       QT_TR_NOOP("The setting 'Slope RPM' must be smaller than the difference\r\n"
                  "between setting 'High RPM' and setting 'Low RPM'."));
  return valid;
}

bool TFormTrimPots::ReadBreakPoints(double& low, double& slope, double& high) {
  // The rules first, each with its own message; then what the block holds.
  const TNumberRange rpm = FieldRange<std::uint16_t>(1, 0);
  // Validate runs first, on the truncated values. Then each edit must be a number from 0 to 65535,
  // and the first edit that is not stops the checks.
  return Validate() && ReadInRange(editMin_, Translated(QStringLiteral("Low RPM")), rpm, low) &&
         ReadInRange(editWidth_, Translated(QStringLiteral("Slope RPM")), rpm, slope) &&
         ReadInRange(editMax_, Translated(QStringLiteral("High RPM")), rpm, high);
}

void TFormTrimPots::ButtonApplyClick() {
  double low = 0, slope = 0, high = 0;
  if (!ReadBreakPoints(low, slope, high)) return;
  blocks::GlobalTrimBlock block = globalTrimBlock_;
  // With scale 1 the value is only truncated, so 4000.6 is written as 4000.
  block.LowRpm = TruncatedField<std::uint16_t>(low, 1);
  block.SlopeRpm = TruncatedField<std::uint16_t>(slope, 1);
  block.HighRpm = TruncatedField<std::uint16_t>(high, 1);
  // The curve and the axes show only break points the module holds; after
  // a write that failed the edits keep the values entered for another try.
  WriteRecords(
      buttonApply_,
      [this, block, low, slope, high] {
        globalTrimBlock_ = block;
        SetLowRpm(low);
        SetSlopeRpm(slope);
        SetHighRpm(high);
        SetAxes();
      },
      block);
}

void TFormTrimPots::ButtonAdvancedClick() {
  // The timer is stopped while the advanced dialog runs and restarted afterwards, whatever that
  // dialog returns.
  updateTimer_->stop();
  TFormDialTrimsAdvanced advanced(this, *Session);
  if (advanced.Execute()) {
    // Only the trim pot block is taken over; the break points are left unchanged, and SetAxes
    // rescales the Y axis to the new trim range.
    trimPotBlock_ = advanced.TrimPotBlock();
    SetAxes();
  }
  updateTimer_->start(TimerMs);
}
