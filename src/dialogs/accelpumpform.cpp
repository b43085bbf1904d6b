/*
 * Builds the accel pump dialog, reads the Accel Pump and Feature blocks into copies the form
 * holds, and writes both copies back from OK. Capture and OK stay disabled until the read answers
 * in SettingsRead. After that, the edits and the check box change only the copies. A timer firing
 * every TimerMs milliseconds copies the two subscribed live channels into the gauges and, while
 * capturing, raises the trigger edit to the highest rate seen. ReadSettings turns the edit texts
 * into block fields at their scale before WriteRecords sends both blocks as one job.
 */
#include "dialogs/accelpumpform.h"

#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/questions.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// live_ can take the base's ChanManager and Session here because the base class is constructed
// before any member.
TFormAccelPump::TFormAccelPump(QWidget* owner, TModuleSessionQt& session, TChanManager* chanManager)
    : TFormBase(owner, &session, chanManager), live_(ChanManager, Session) {
  const TSWSetup& theme = Theme();
  PanelMain()->SetColors(theme.PanelGradientColor, theme.BackgroundDarkColor);
  setWindowTitle(Translated(QStringLiteral("Accel Pump Configuration")));
  resize(426, 260);

  checkBoxEnabled_ = new QCheckBox(Translated(QStringLiteral("Enabled")), PanelMain());
  checkBoxEnabled_->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(theme.TextColor.name()));
  labelTPS_ = ThemeLabel(Translated(QStringLiteral("% Throttle")), PanelMain());
  labelTPSChange_ = ThemeLabel(Translated(QStringLiteral("% Delta Throttle")), PanelMain());
  gaugeTPS_ = new TDigitalGauge(PanelMain());
  gaugeChange_ = new TDigitalGauge(PanelMain());
  for (TDigitalGauge* gauge : {gaugeTPS_, gaugeChange_}) {
    StyleDialogGauge(gauge, QString(), 1, 5, 1);
    gauge->setMinimumSize(120, 40);
  }

  settings_ = new QWidget(PanelMain());
  editROC_ = NumberEdit(settings_, 1);
  editRevs_ = NumberEdit(settings_, 0);
  editAdj_ = NumberEdit(settings_, 0);
  auto* settingsLayout = new QHBoxLayout(settings_);
  settingsLayout->setContentsMargins(0, 0, 0, 0);
  const std::pair<const char*, QLineEdit*> edits[] = {{QT_TR_NOOP("Trigger (% Delta Throttle)"), editROC_},
                                                      {QT_TR_NOOP("Duration (Revs)"), editRevs_},
                                                      {QT_TR_NOOP("Fuel Adjustment (%)"), editAdj_}};
  for (const auto& [caption, edit] : edits)
    settingsLayout->addLayout(Captioned(ThemeLabel(Translated(QString::fromLatin1(caption)), settings_), edit));

  buttonCapture_ = new QPushButton(Translated(QStringLiteral("Capture")), PanelMain());
  buttonOK_ = new QPushButton(Translated(QStringLiteral("OK")), PanelMain());
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), PanelMain());
  // These two buttons are enabled only by SettingsRead, so OK cannot send blocks that were never
  // read; after a failed read they stay disabled.
  buttonCapture_->setEnabled(false);
  buttonOK_->setEnabled(false);

  auto* live = new QGridLayout;
  live->addWidget(labelTPS_, 0, 0);
  live->addWidget(labelTPSChange_, 0, 1);
  live->addWidget(gaugeTPS_, 1, 0);
  live->addWidget(gaugeChange_, 1, 1);
  QHBoxLayout* buttons = ButtonRow(buttonCapture_, buttonOK_, buttonCancel_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(checkBoxEnabled_);
  layout->addLayout(live);
  layout->addWidget(settings_);
  layout->addStretch();
  layout->addWidget(PlacedStatusLine());
  layout->addLayout(buttons);

  connect(checkBoxEnabled_, &QCheckBox::toggled, this, &TFormAccelPump::EnabledCheckBoxChanged);
  connect(buttonCapture_, &QPushButton::clicked, this, &TFormAccelPump::ButtonCaptureClick);
  connect(buttonOK_, &QPushButton::clicked, this, &TFormAccelPump::ButtonOKClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::close);
  updateTimer_ = new QTimer(this);
  connect(updateTimer_, &QTimer::timeout, this, &TFormAccelPump::UpdateTimerTimer);
  // The timer starts before the blocks or the live channels answer; UpdateTimerTimer shows no
  // value until live_ reports it is updating.
  updateTimer_->start(TimerMs);

  // Both blocks come back in one answer. The lambda runs only while the dialog still exists, and
  // on a failed read the status line shows the reason.
  ReadRecords<blocks::AccelPumpBlock, blocks::FeatureBlock>(
      [this](const blocks::AccelPumpBlock& accelPump, const blocks::FeatureBlock& feature) {
        SettingsRead(accelPump, feature);
      });
  live_.Subscribe(ThrottleChannel);
  live_.Subscribe(RateOfChangeChannel);
}

TFormAccelPump::~TFormAccelPump() { updateTimer_->stop(); }

void TFormAccelPump::SettingsRead(const blocks::AccelPumpBlock& accelPump, const blocks::FeatureBlock& feature) {
  // Copies are kept so that unchanged fields, and the flags other than the enable bit, are written
  // back exactly as read.
  accelPumpBlock_ = accelPump;
  featureBlock_ = feature;
  ShowSettings();
  buttonCapture_->setEnabled(true);
  buttonOK_->setEnabled(true);
}

void TFormAccelPump::ShowSettings() {
  // The edits are filled even while the feature is off and they are hidden,
  // so that "OK" writes the block back as read rather than empty edits.
  editROC_->setText(Fixed(accelPumpBlock_.Trigger * 0.1, 1));
  editRevs_->setText(Fixed(accelPumpBlock_.Revs, 0));
  editAdj_->setText(Fixed(accelPumpBlock_.Adjustment, 0));
  // Without the blocker, setChecked would emit toggled and run EnabledCheckBoxChanged for a change
  // the user did not make.
  const QSignalBlocker quiet(checkBoxEnabled_);
  checkBoxEnabled_->setChecked(featureBlock_.AccelPumpEnabled());
  ShowControls(featureBlock_.AccelPumpEnabled());
}

// The check box, OK and Cancel are not in this list, so the feature can still be switched back on
// and the result written.
void TFormAccelPump::ShowControls(bool shown) {
  for (QWidget* control : std::initializer_list<QWidget*>{labelTPS_, labelTPSChange_, gaugeTPS_, gaugeChange_,
                                                          settings_, buttonCapture_})
    control->setVisible(shown);
}

void TFormAccelPump::EnabledCheckBoxChanged() {
  // Only the copy changes here; the module sees the flag only when OK writes the Feature block.
  featureBlock_.SetAccelPumpEnabled(checkBoxEnabled_->isChecked());
  ShowControls(checkBoxEnabled_->isChecked());
}

void TFormAccelPump::UpdateTimerTimer() {
  // With no live data, the stored rate drops to 0 and both gauges show NoValue instead of holding
  // a stale reading.
  if (!live_.Updating()) {
    rateOfChange_ = 0;
    gaugeTPS_->SetValue(0, TDigitalGauge::NoValue);
    gaugeChange_->SetValue(0, TDigitalGauge::NoValue);
    return;
  }
  gaugeTPS_->SetValue(0, live_.Value(ThrottleChannel));
  rateOfChange_ = live_.Value(RateOfChangeChannel);
  gaugeChange_->SetValue(0, rateOfChange_);
  double held = 0;
  // While capturing, the edit only ever rises: from "0.0", a rate of 3.4 writes "3.4" and a later
  // 2.0 leaves it. If the edit does not parse as a number, ReadNumber fails and nothing is
  // written.
  if (capturing_ && ReadNumber(editROC_, held) && rateOfChange_ > held) editROC_->setText(Fixed(rateOfChange_, 1));
}

void TFormAccelPump::ButtonCaptureClick() {
  // Starting from 0.0 lets the first positive rate replace the edit. Pressing Capture again
  // restarts from zero.
  editROC_->setText(QStringLiteral("0.0"));
  capturing_ = true;
}

bool TFormAccelPump::ReadSettings() {
  double trigger = 0, revs = 0, adjustment = 0;
  // The checks stop at the first edit out of range, so the later edits are not read and the block
  // keeps its old values.
  if (!ReadInRange(editROC_, Translated(QStringLiteral("Trigger (% Delta Throttle)")),
                   FieldRange<std::int16_t>(10, 1), trigger) ||
      !ReadInRange(editRevs_, Translated(QStringLiteral("Duration (Revs)")), FieldRange<std::uint16_t>(1, 0), revs) ||
      !ReadInRange(editAdj_, Translated(QStringLiteral("Fuel Adjustment (%)")), FieldRange<std::int8_t>(1, 0),
                   adjustment))
    return false;
  // The fields are assigned only after all three checks pass, which is what keeps the block
  // unchanged when false is returned.
  accelPumpBlock_.Trigger = TruncatedField<std::int16_t>(trigger, 10);
  accelPumpBlock_.Revs = TruncatedField<std::uint16_t>(revs, 1);
  accelPumpBlock_.Adjustment = TruncatedField<std::int8_t>(adjustment, 1);
  return true;
}

void TFormAccelPump::ButtonOKClick() {
  // A value the block cannot hold is refused before anything is written;
  // the dialog stays open with the field marked.
  if (!ReadSettings()) return;
  // Closing after a failed write would lose the settings entered: the
  // dialog closes only once the module took both blocks.
  WriteRecords(buttonOK_, [this] { close(); }, accelPumpBlock_, featureBlock_);
}
