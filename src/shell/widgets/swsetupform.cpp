/*
 * A dialog that edits eight theme and gauge colours of a TSWSetup, with one button per colour
 * showing its value. Picked colours go into colors_, a local copy; only Apply copies them into the
 * setup and emits Apply. Cancel rejects without touching the setup, and Apply leaves the dialog
 * open.
 */
#include "shell/widgets/swsetupform.h"

#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The order must match SetupColor's member list; the first two go into the theme group and the
// other six into the gauge group.
const char* const kLabels[TFormSWSetup::NumColors] = {
    QT_TR_NOOP("Background Light Color"), QT_TR_NOOP("Background Dark Color"), QT_TR_NOOP("Light Color"),     QT_TR_NOOP("Dark Color"),
    QT_TR_NOOP("Digit Back Color"),       QT_TR_NOOP("Digit Fore Color"),      QT_TR_NOOP("Text Color"),      QT_TR_NOOP("Text Shadow Color")};

}  // namespace

TFormSWSetup::TFormSWSetup(QWidget* owner, TSWSetup* setup) : QDialog(owner), setup_(setup) {
  setWindowTitle(Translated(QStringLiteral("Colors")));
  setFixedSize(362, 316);

  auto* themeBox = new QGroupBox(Translated(QStringLiteral("Project Theme")), this);
  auto* gaugeBox = new QGroupBox(Translated(QStringLiteral("Gauges")), this);
  auto* themeLayout = new QFormLayout(themeBox);
  auto* gaugeLayout = new QFormLayout(gaugeBox);
  for (int i = 0; i < NumColors; ++i) {
    // colors_ starts as a copy of the setup's colour, so edits touch the setup only on Apply.
    colors_[i] = *SetupColor(i);
    edits_[i] = new QPushButton(this);
    edits_[i]->setMinimumWidth(120);
    // `i` is captured by value, so each button edits its own slot.
    connect(edits_[i], &QPushButton::clicked, this, [this, i] { ChooseColor(i); });
    (i < 2 ? themeLayout : gaugeLayout)->addRow(QString::fromLatin1(kLabels[i]), edits_[i]);
    SetSelectedColor(i, colors_[i]);
  }

  buttonApply_ = new QPushButton(Translated(QStringLiteral("Apply")), this);
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), this);
  connect(buttonApply_, &QPushButton::clicked, this, &TFormSWSetup::ButtonApplyClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(buttonApply_);
  buttons->addWidget(buttonCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(themeBox);
  layout->addWidget(gaugeBox);
  layout->addLayout(buttons);
}

// `index` must be 0..NumColors-1; it is not checked.
QColor* TFormSWSetup::SetupColor(int index) const {
  QColor* const members[NumColors] = {&setup_->BackgroundLightColor, &setup_->BackgroundDarkColor,
                                    &setup_->GaugeLightColor,      &setup_->GaugeDarkColor,
                                    &setup_->GaugeDigitBackColor,  &setup_->GaugeDigitForeColor,
                                    &setup_->GaugeTextColor,       &setup_->GaugeTextShadowColor};
  return members[index];
}

void TFormSWSetup::SetSelectedColor(int index, const QColor& color) {
  colors_[index] = color;
  edits_[index]->setText(color.name(QColor::HexRgb).toUpper());
  edits_[index]->setStyleSheet(QStringLiteral("background-color: %1; color: %2")
                                   .arg(color.name(), color.lightness() < 128 ? "white" : "black"));
}

void TFormSWSetup::ChooseColor(int index) {
  const QColor chosen = QColorDialog::getColor(colors_[index], this);
  // A cancelled colour dialog returns an invalid colour, so the previous choice is kept.
  if (chosen.isValid()) SetSelectedColor(index, chosen);
}

void TFormSWSetup::ButtonApplyClick() {
  for (int i = 0; i < NumColors; ++i) *SetupColor(i) = colors_[i];
  // The dialog neither accepts nor closes here; receivers of Apply redraw with the new colours.
  emit Apply(this);
}
