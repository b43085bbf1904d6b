/*
 * Throttle calibration dialog. On show it reads the system block to learn the throttle method and
 * subscribes to the matching live channel. It then reads that method's end-point block (voltage or
 * pulse width, both stored in thousandths) and enables OK. A timer shows the live value on the
 * gauge and as a marker on the position indicator. After Reset, the end-point edits follow the
 * value outward. OK checks the edits and writes the block, and the dialog closes only once the
 * write has succeeded. The indicator is placed by hand each time the group box resizes.
 */
#include "dialogs/tpsform.h"

#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/positionindicator.h"
#include "dialogs/questions.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Three decimals match the thousandths the blocks store.
constexpr int kDecimals = 3;
// The indicator sits in the lower part of the group box.
constexpr int kIndicatorFromBottom = 53;
constexpr int kIndicatorHeight = 35;

// The indicator's scale, and what the end points may be: 0 to 5 V of a
// sensor, 0 to 10 ms of pulse width (both fit their fields in thousandths).
double ScaleMax(blocks::TpsMethod method) {
  switch (method) {
    case blocks::TpsMethod::Voltage: return 5.0;
    case blocks::TpsMethod::PulseWidth: return 10.0;
    case blocks::TpsMethod::None: break;
  }
  // With no method the scale is 0 to 1, so the indicator never gets an empty scale.
  return 1.0;
}

}  // namespace

TFormTPS::TFormTPS(QWidget* owner, TModuleSessionQt& session, TChanManager* chanManager)
    : TFormBase(owner, &session, chanManager), live_(ChanManager, Session) {
  setWindowTitle(Translated(QStringLiteral("Throttle Calibration")));
  groupBoxData_ = new QGroupBox(Translated(QStringLiteral("Throttle Calibration")), PanelMain());
  labelChannel_ = ThemeLabel(QStringLiteral("-----"), groupBoxData_);
  gauge_ = new TDigitalGauge(groupBoxData_);
  StyleDialogGauge(gauge_, QString(), 1, 5, 3);
  gauge_->setMinimumSize(130, 44);
  labelMin_ = ThemeLabel(Translated(QStringLiteral("Minimum (V)")), groupBoxData_);
  labelMax_ = ThemeLabel(Translated(QStringLiteral("Maximum (V)")), groupBoxData_);
  editMin_ = NumberEdit(groupBoxData_, kDecimals);
  editMax_ = NumberEdit(groupBoxData_, kDecimals);
  for (QLineEdit* edit : {editMin_, editMax_}) {
    edit->setText(Fixed(0, kDecimals));
    edit->setFixedWidth(80);
  }
  buttonLeft_ = new QPushButton(QStringLiteral("<"), groupBoxData_);
  buttonRight_ = new QPushButton(QStringLiteral(">"), groupBoxData_);
  for (QPushButton* button : {buttonLeft_, buttonRight_}) {
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 0; }"));
    button->setFixedWidth(36);
  }
  buttonReset_ = new QPushButton(Translated(QStringLiteral("Reset")), PanelMain());
  buttonOK_ = new QPushButton(Translated(QStringLiteral("OK")), PanelMain());
  buttonOK_->setEnabled(false);
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), PanelMain());

  auto* minRow = new QHBoxLayout;
  minRow->addWidget(editMin_);
  minRow->addWidget(buttonLeft_);
  auto* minColumn = new QVBoxLayout;
  minColumn->addWidget(labelMin_);
  minColumn->addLayout(minRow);
  auto* maxRow = new QHBoxLayout;
  maxRow->addWidget(buttonRight_);
  maxRow->addWidget(editMax_);
  auto* maxColumn = new QVBoxLayout;
  maxColumn->addWidget(labelMax_, 0, Qt::AlignRight);
  maxColumn->addLayout(maxRow);
  auto* readings = new QHBoxLayout;
  readings->addLayout(minColumn);
  readings->addStretch();
  readings->addLayout(Captioned(labelChannel_, gauge_));
  readings->addStretch();
  readings->addLayout(maxColumn);
  auto* groupLayout = new QVBoxLayout(groupBoxData_);
  groupLayout->addLayout(readings);
  // Leaves room under the readings. The indicator is not in any layout; PlaceIndicator puts it
  // into this space.
  groupLayout->addSpacing(kIndicatorFromBottom);

  QHBoxLayout* buttons = ButtonRow(buttonReset_, buttonOK_, buttonCancel_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(groupBoxData_, 1);
  layout->addWidget(PlacedStatusLine());
  layout->addLayout(buttons);

  // The indicator's panels are children of the group box but outside its layout. The event filter
  // installed next places them on each resize.
  indicator_ = std::make_unique<TPositionIndicator>(groupBoxData_);
  groupBoxData_->installEventFilter(this);

  connect(buttonLeft_, &QPushButton::clicked, this, &TFormTPS::ButtonLeftClick);
  connect(buttonRight_, &QPushButton::clicked, this, &TFormTPS::ButtonRightClick);
  connect(buttonReset_, &QPushButton::clicked, this, &TFormTPS::ButtonResetClick);
  connect(buttonOK_, &QPushButton::clicked, this, &TFormTPS::ButtonOKClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::close);
  timerChannel_ = new QTimer(this);
  connect(timerChannel_, &QTimer::timeout, this, &TFormTPS::TimerChannelTimer);
  // Polling starts with construction, before any block is read. Live keeps the gauge blank until a
  // channel is subscribed.
  timerChannel_->start(TimerMs);
  // Shows the captions and end points of the current method before any read.
  UpdateDisplay();
}

// Unsubscribes the live channel if one is held.
TFormTPS::~TFormTPS() { SetChannel(0); }

void TFormTPS::SetChannel(std::uint32_t id) {
  // The same id is a no-op, so a channel is never subscribed twice.
  if (id == channel_) return;
  if (channel_ != 0) live_.Unsubscribe(channel_);
  channel_ = id;
  // Zero means no channel, and it is never subscribed.
  if (channel_ != 0) live_.Subscribe(channel_);
}

void TFormTPS::SetMethod(blocks::TpsMethod method) {
  if (method == method_) return;
  method_ = method;
  // The channel follows the method. SetChannel unsubscribes the old channel before subscribing the
  // new one.
  switch (method_) {
    case blocks::TpsMethod::Voltage: SetChannel(VoltageChannel); break;
    case blocks::TpsMethod::PulseWidth: SetChannel(PulseWidthChannel); break;
    case blocks::TpsMethod::None: SetChannel(0); break;
  }
}

void TFormTPS::UpdateDisplay() {
  double minimum = 0, maximum = 0;
  QString channel = QStringLiteral("-----"), minCaption = Translated(QStringLiteral("Minimum (V)")),
          maxCaption = Translated(QStringLiteral("Maximum (V)"));
  switch (method_) {
    case blocks::TpsMethod::Voltage:
      // Thousandths to units. Example: 4500 reads as 4.5 V, and 2500 reads as 2.5 ms in the next
      // case.
      minimum = tpsBlock_.Minimum / 1000.0;
      maximum = tpsBlock_.Maximum / 1000.0;
      channel = Translated(QStringLiteral("Sensor Voltage"));
      break;
    case blocks::TpsMethod::PulseWidth:
      minimum = pulseWidthBlock_.Minimum / 1000.0;
      maximum = pulseWidthBlock_.Maximum / 1000.0;
      channel = Translated(QStringLiteral("Pulse Width"));
      minCaption = Translated(QStringLiteral("Minimum (mS)"));
      maxCaption = Translated(QStringLiteral("Maximum (mS)"));
      break;
    case blocks::TpsMethod::None:
      break;
  }
  const bool none = method_ == blocks::TpsMethod::None;
  // With no method, the edits show a plain 0 instead of three decimals.
  editMin_->setText(none ? QStringLiteral("0") : Fixed(minimum, kDecimals));
  editMax_->setText(none ? QStringLiteral("0") : Fixed(maximum, kDecimals));
  indicator_->SetScaleMin(0);
  indicator_->SetScaleMax(ScaleMax(method_));
  // The indicator's range comes from the stored block, not from the edits.
  indicator_->SetRangeLow(minimum);
  indicator_->SetRangeHigh(maximum);
  labelChannel_->SetText(channel);
  labelMin_->SetText(minCaption);
  labelMax_->SetText(maxCaption);
}

void TFormTPS::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

void TFormTPS::FormShow() {
  UpdateDisplay();
  // The display is first refreshed from the stored values. A successful method read then leads to
  // the end-point read. A failed read only tells the user, and OK stays as it was.
  ReadRecords<blocks::SystemBlock>([this](const blocks::SystemBlock& system) { MethodRead(system); }, [] {
    TQuestions::Current().Inform(Translated(QStringLiteral("Error Reading TPS Method.")), TQuestions::Tone::Error);
  });
}

void TFormTPS::MethodRead(const blocks::SystemBlock& system) {
  // A new method re-subscribes, and the captions switch before the end points arrive.
  SetMethod(system.Throttle());
  UpdateDisplay();
  if (method_ == blocks::TpsMethod::Voltage)
    ReadEndPoints(tpsBlock_);
  else if (method_ == blocks::TpsMethod::PulseWidth)
    ReadEndPoints(pulseWidthBlock_);
  else
    TQuestions::Current().Inform(Translated(QStringLiteral("Invalid TPS Method.")), TQuestions::Tone::Error);
}

template <class Block>
void TFormTPS::ReadEndPoints(Block& stored) {
  // stored is captured by reference. It is one of this dialog's member blocks, so it lives as long
  // as the dialog.
  ReadRecords<Block>(
      [this, &stored](const Block& block) {
        stored = block;
        // OK is enabled only here, after a block has been read. The block written therefore starts
        // from one the module sent.
        buttonOK_->setEnabled(true);
        UpdateDisplay();
      },
      [] {
        TQuestions::Current().Inform(Translated(QStringLiteral("Error Reading TPS Configuration.")),
                                     TQuestions::Tone::Error);
      });
}

// Live only with a subscribed channel whose data is still updating.
bool TFormTPS::Live() const { return channel_ != 0 && live_.Updating(); }

double TFormTPS::CurrentValue() const { return live_.Value(channel_); }

void TFormTPS::TimerChannelTimer() {
  // Without live data the gauge shows no value and the marker rests at 0.
  if (!Live()) {
    gauge_->SetValue(0, TDigitalGauge::NoValue);
    indicator_->SetPosition(0);
    return;
  }
  const double v = CurrentValue();
  gauge_->SetValue(0, v);
  indicator_->SetPosition(v);
  if (!tracking_) return;
  // While tracking, at most one end widens per tick, the minimum first. Example: with edits at
  // 1.000 and 3.000, a reading of 0.800 lowers the minimum, and 3.200 raises the maximum.
  if (EditNumber(editMin_) > v) {
    editMin_->setText(Fixed(v, kDecimals));
    indicator_->SetRangeLow(v);
  } else if (EditNumber(editMax_) < v) {
    editMax_->setText(Fixed(v, kDecimals));
    indicator_->SetRangeHigh(v);
  }
}

void TFormTPS::ButtonLeftClick() {
  // Copies the live value into the edit only; the indicator and tracking are left as they are.
  if (Live()) editMin_->setText(Fixed(CurrentValue(), kDecimals));
}

void TFormTPS::ButtonRightClick() {
  if (Live()) editMax_->setText(Fixed(CurrentValue(), kDecimals));
}

void TFormTPS::ButtonResetClick() {
  if (!Live()) return;
  const double v = CurrentValue();
  editMin_->setText(Fixed(v, kDecimals));
  editMax_->setText(Fixed(v, kDecimals));
  indicator_->SetRangeLow(v);
  indicator_->SetRangeHigh(v);
  // From here on, each timer tick widens the edits to any new extreme of the live value.
  tracking_ = true;
}

bool TFormTPS::ReadEndPointEdits(double& minimum, double& maximum) {
  // Both edits must lie within the method's scale in three decimals: 0 to 5 V, 0 to 10 ms, or 0 to
  // 1 with no method.
  const TNumberRange range{0, ScaleMax(method_), kDecimals};
  if (!ReadInRange(editMin_, labelMin_->Text(), range, minimum) ||
      !ReadInRange(editMax_, labelMax_->Text(), range, maximum))
    return false;
  // Compared as they are stored: 0.4999 and 0.4991 are both 499.
  if (TruncatedField<std::uint32_t>(minimum, 1000) < TruncatedField<std::uint32_t>(maximum, 1000)) return true;
  // On refusal the minimum edit is marked and focused, and the message names both captions.
  MarkRefused(editMin_, true);
  editMin_->setFocus();
  TQuestions::Current().Inform(Translated(QStringLiteral("The setting '%1' must be smaller than the setting '%2'."))
                                   .arg(labelMin_->Text(), labelMax_->Text()),
                               TQuestions::Tone::Error);
  return false;
}

template <class Field, class Block>
void TFormTPS::WriteEndPoints(Block& stored, double minimum, double maximum) {
  // Starting from the stored block keeps its other fields as the module sent them.
  Block block = stored;
  // The field width follows the method: 16 bits for voltage, where 5 V is 5000, and 32 bits for
  // pulse width.
  block.Minimum = TruncatedField<Field>(minimum, 1000);
  block.Maximum = TruncatedField<Field>(maximum, 1000);
  // A calibration the module did not take must not look as if it were set:
  // the dialog closes only after the write succeeded, and otherwise stays
  // open with the values entered, so the user can try again.
  WriteRecords(
      buttonOK_,
      [this, &stored, block] {
        // The stored copy is updated before closing, so it matches what the module took.
        stored = block;
        close();
      },
      block);
}

void TFormTPS::ButtonOKClick() {
  double minimum = 0, maximum = 0;
  if (!ReadEndPointEdits(minimum, maximum)) return;
  // Every method other than Voltage takes the pulse-width path.
  if (method_ == blocks::TpsMethod::Voltage)
    WriteEndPoints<std::uint16_t>(tpsBlock_, minimum, maximum);
  else
    WriteEndPoints<std::uint32_t>(pulseWidthBlock_, minimum, maximum);
}

bool TFormTPS::eventFilter(QObject* watched, QEvent* event) {
  // A resize of the group box re-places the indicator. The event still goes on to the base filter.
  if (watched == groupBoxData_ && event->type() == QEvent::Resize) PlaceIndicator();
  return TFormBase::eventFilter(watched, event);
}

void TFormTPS::PlaceIndicator() {
  indicator_->SetLeft(10);
  // The indicator sits 53 pixels above the box's bottom, is 35 high and has a 10-pixel margin on
  // each side. Example: a box 300 wide gives a track 280 wide starting at x 10.
  indicator_->SetTop(groupBoxData_->height() - kIndicatorFromBottom);
  indicator_->SetWidth(groupBoxData_->width() - 20);
  indicator_->SetHeight(kIndicatorHeight);
}
