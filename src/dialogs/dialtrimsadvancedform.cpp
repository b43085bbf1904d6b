/*
 * Edits the trim range of the three dial-trim knobs. When shown, it reads the trim pot block and
 * puts each knob's MaxTrim and MinTrim into the edits as whole percent; the block stores
 * hundredths. On OK it checks that each value fits an int16 in hundredths and that each maximum
 * exceeds its minimum. It then writes a copy of the read block with the new values. OK is disabled
 * until a read has arrived, so the copy is always of a block that was read. After a confirmed
 * write, the block is kept, ModalOK is set and the dialog closes.
 */
#include "dialogs/dialtrimsadvancedform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/questions.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Zone names for knobs 0 to 2. They appear in the captions and in the messages.
const char* const kZones[] = {"Low", "Mid", "High"};

}  // namespace

TFormDialTrimsAdvanced::TFormDialTrimsAdvanced(QWidget* owner, TModuleSessionQt& session)
    : TFormBase(owner, &session) {
  setWindowTitle(Translated(QStringLiteral("Fuel Trim Settings")));
  auto* group = new QGroupBox(Translated(QStringLiteral("Fuel Trim Settings")), PanelMain());
  auto* grid = new QGridLayout(group);
  // One grid column per knob, with the maximum in row 0 and the minimum in row 1.
  for (std::size_t knob = 0; knob < 3; ++knob) {
    const QString zone = QString::fromLatin1(kZones[knob]);
    maxEdits_[knob] = NumberEdit(group, 0);
    minEdits_[knob] = NumberEdit(group, 0);
    const int column = static_cast<int>(knob);
    grid->addLayout(Captioned(ThemeLabel(Translated(QStringLiteral("Max Trim ") + zone), group), maxEdits_[knob]), 0,
                    column);
    grid->addLayout(Captioned(ThemeLabel(Translated(QStringLiteral("Min Trim ") + zone), group), minEdits_[knob]), 1,
                    column);
  }
  for (QLineEdit* edit : maxEdits_) edit->setText(QStringLiteral("0"));
  for (QLineEdit* edit : minEdits_) edit->setText(QStringLiteral("0"));

  buttonOK_ = new QPushButton(Translated(QStringLiteral("OK")), PanelMain());
  buttonOK_->setEnabled(false);
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), PanelMain());
  QHBoxLayout* buttons = ButtonRow(nullptr, buttonOK_, buttonCancel_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addWidget(PlacedStatusLine());
  layout->addLayout(buttons);

  connect(buttonOK_, &QPushButton::clicked, this, &TFormDialTrimsAdvanced::ButtonOKClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::close);
}

void TFormDialTrimsAdvanced::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

void TFormDialTrimsAdvanced::FormShow() {
  buttonOK_->setEnabled(false);
  ReadRecords<blocks::TrimPotBlock>([this](const blocks::TrimPotBlock& block) { BlockRead(block); });
}

void TFormDialTrimsAdvanced::BlockRead(const blocks::TrimPotBlock& block) {
  trimPotBlock_ = block;
  for (std::size_t knob = 0; knob < 3; ++knob) {
    // The value is shown with no decimals, so a stored 1234 (12.34 %) shows as "12".
    maxEdits_[knob]->setText(Fixed(trimPotBlock_.Knobs[knob].MaxTrim * 0.01, 0));
    minEdits_[knob]->setText(Fixed(trimPotBlock_.Knobs[knob].MinTrim * 0.01, 0));
  }
  buttonOK_->setEnabled(true);
  // Validation runs right after the read, so a stored range that breaks the rule is reported at
  // once.
  Validate();
}

bool TFormDialTrimsAdvanced::Validate() {
  // Compared as the block stores them, in hundredths of a percent.
  const auto stored = [](const QLineEdit* edit) { return TruncatedField<std::int16_t>(EditNumber(edit), 100); };
  bool valid = true;
  for (std::size_t knob = 0; knob < 3; ++knob) {
    // Equal values break the rule (10 and 10 both store 1000). Every knob is checked, and each
    // broken one gets its own message.
    if (stored(maxEdits_[knob]) > stored(minEdits_[knob])) continue;
    const QString zone = QString::fromLatin1(kZones[knob]);
    TQuestions::Current().Inform(
        Translated(QStringLiteral("The setting 'Min Trim %1' must be smaller than the setting 'Max Trim %1'.")).arg(zone),
        TQuestions::Tone::Error);
    valid = false;
  }
  return valid;
}

bool TFormDialTrimsAdvanced::TrimsInRange() {
  // The int16 range divided by 100 is -327.68 to 327.67; with no decimals, the user may type -327
  // to 327.
  const TNumberRange trim = FieldRange<std::int16_t>(100, 0);
  for (std::size_t knob = 0; knob < 3; ++knob) {
    const QString zone = QString::fromLatin1(kZones[knob]);
    double value = 0;
    // Only pass or fail matters here, so `value` is reused. The checks stop at the first refused
    // edit, testing a knob's maximum before its minimum.
    if (!ReadInRange(maxEdits_[knob], Translated(QStringLiteral("Max Trim ") + zone), trim, value) ||
        !ReadInRange(minEdits_[knob], Translated(QStringLiteral("Min Trim ") + zone), trim, value))
      return false;
  }
  return true;
}

void TFormDialTrimsAdvanced::ButtonOKClick() {
  // The range check comes first, so Validate compares only values that fit the field without
  // clamping.
  if (!TrimsInRange() || !Validate()) return;
  // Starting from the read block keeps all its other fields as the module sent them.
  blocks::TrimPotBlock block = trimPotBlock_;
  for (std::size_t knob = 0; knob < 3; ++knob) {
    // 12 % becomes 1200 hundredths.
    block.Knobs[knob].MaxTrim = TruncatedField<std::int16_t>(EditNumber(maxEdits_[knob]), 100);
    block.Knobs[knob].MinTrim = TruncatedField<std::int16_t>(EditNumber(minEdits_[knob]), 100);
  }
  // Only a range the module took is reported as confirmed; one it did not
  // take leaves the dialog open with the values entered.
  WriteRecords(
      buttonOK_,
      [this, block] {
        // Kept so that TrimPotBlock() returns the written block to the dial trims dialog.
        trimPotBlock_ = block;
        ModalOK = true;
        close();
      },
      block);
}
