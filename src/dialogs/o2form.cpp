/*
 * Closed-loop adjustment dialog with two vertical sliders, one per oxygen sensor. They start on a
 * fixed design range and are re-ranged from the module's O2 block, which is read each time the
 * dialog is shown. Each slider's label shows the slider's offset from that sensor's reference. The
 * sensor count in the block decides which groups are shown and whether Apply is enabled. Apply
 * copies both slider values into a copy of the stored block and writes it; the stored block is
 * replaced only on success.
 */
#include "dialogs/o2form.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/questions.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The designer's range of the sliders, kept until a block is read.
constexpr int kDesignMinimum = 740;
constexpr int kDesignMaximum = 960;

}  // namespace

TFormO2::TFormO2(QWidget* owner, TModuleSessionQt& session) : TFormBase(owner, &session) {
  setWindowTitle(Translated(QStringLiteral("Closed Loop Adjustment")));
  resize(426, 300);
  auto* group = new QGroupBox(Translated(QStringLiteral("Closed Loop Adjustment")), PanelMain());
  auto* sensors = new QHBoxLayout(group);
  sensors->addStretch();
  // Both sensor groups are always built. BlockRead hides the ones the module does not report.
  for (std::size_t n = 0; n < 2; ++n) {
    auto* sensor = new QGroupBox(Translated(QStringLiteral("Sensor %1")).arg(n + 1), group);
    auto* slider = new QSlider(Qt::Vertical, sensor);
    slider->setRange(kDesignMinimum, kDesignMaximum);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setMinimumHeight(140);
    auto* value = ThemeLabel(QStringLiteral("0"), sensor);
    value->SetAlignment(Qt::AlignCenter);
    auto* captions = new QVBoxLayout;
    captions->addWidget(ThemeLabel(Translated(QStringLiteral("Rich")), sensor));
    captions->addStretch();
    captions->addWidget(value);
    captions->addStretch();
    captions->addWidget(ThemeLabel(Translated(QStringLiteral("Lean")), sensor));
    auto* inner = new QHBoxLayout(sensor);
    inner->addWidget(slider);
    inner->addLayout(captions);
    sensors->addWidget(sensor);
    groups_[n] = sensor;
    trackBars_[n] = slider;
    labels_[n] = value;
    // n is captured by value, so each slider reports its own index to TrackBarChange.
    connect(slider, &QSlider::valueChanged, this, [this, n] { TrackBarChange(static_cast<int>(n)); });
  }
  labelNoSensors_ = ThemeLabel(Translated(QStringLiteral("This module reports no oxygen sensor: there is nothing to adjust.")),
                               group);
  labelNoSensors_->SetAlignment(Qt::AlignCenter);
  labelNoSensors_->setVisible(false);
  sensors->addWidget(labelNoSensors_);
  sensors->addStretch();

  buttonApply_ = new QPushButton(Translated(QStringLiteral("Apply")), PanelMain());
  buttonApply_->setEnabled(false);
  buttonClose_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(buttonApply_);
  buttons->addWidget(buttonClose_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addWidget(PlacedStatusLine());
  layout->addLayout(buttons);

  connect(buttonApply_, &QPushButton::clicked, this, &TFormO2::ButtonApplyClick);
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::close);
}

void TFormO2::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

void TFormO2::FormShow() {
  // The read is started on every show, so reopening the dialog fetches the block again.
  ReadRecords<blocks::O2Block>([this](const blocks::O2Block& block) { BlockRead(block); });
}

void TFormO2::BlockRead(const blocks::O2Block& block) {
  o2Block_ = block;
  const int minimum = o2Block_.TargetMinimum, maximum = o2Block_.TargetMaximum;
  for (std::size_t n = 0; n < 2; ++n) {
    trackBars_[n]->setRange(minimum, maximum);
    // A tick every tenth of the range, truncated. Example: 740 to 960 gives a tick every 22.
    trackBars_[n]->setTickInterval(static_cast<int>(std::trunc((maximum - minimum) * 0.1)));
    // setValue clamps to the new range and emits valueChanged only when the value changes. The
    // reference may have changed even when the value did not, so TrackBarChange is called
    // explicitly to refresh the label.
    trackBars_[n]->setValue(o2Block_.Sensors[n].Target);
    TrackBarChange(static_cast<int>(n));
  }
  // One sensor: its group alone, centred by the stretches around the groups.
  // Any other count shows no slider, and "Apply" would write targets no
  // one could see.
  const bool adjustable = o2Block_.NumSensors == 1 || o2Block_.NumSensors == 2;
  groups_[0]->setVisible(adjustable);
  // With one sensor only the first group shows. The hidden second slider still holds the value
  // loaded from the block, and Apply writes that value back.
  groups_[1]->setVisible(o2Block_.NumSensors == 2);
  labelNoSensors_->setVisible(!adjustable);
  buttonApply_->setEnabled(adjustable);
}

void TFormO2::TrackBarChange(int sensor) {
  const auto n = static_cast<std::size_t>(sensor);
  // The offset from the sensor's reference, with a + sign only when positive. With reference 820:
  // a value of 850 shows +30, 800 shows -20, and 820 shows 0.
  const int shown = trackBars_[n]->value() - o2Block_.Sensors[n].Reference;
  labels_[n]->SetText(shown > 0 ? QStringLiteral("+%1").arg(shown) : QString::number(shown));
}

void TFormO2::ButtonApplyClick() {
  blocks::O2Block block = o2Block_;
  // Targets are taken from both sliders, whether they are shown or not.
  for (std::size_t n = 0; n < 2; ++n) block.Sensors[n].Target = static_cast<std::uint16_t>(trackBars_[n]->value());
  // The sliders keep their positions after a failed write, for another try.
  WriteRecords(buttonApply_, [this, block] { o2Block_ = block; }, block);
}
