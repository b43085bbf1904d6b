// The trim range of each dial-trim knob (the "Trim Pot" block): the
// maximum and minimum trim of the low, middle and high RPM zone's knob, in
// percent. Opened from the dial trims dialog, which takes the written
// block over when this one returns true.
#pragma once

#include "device/blocks/configblocks.h"
#include "dialogs/baseform.h"

#include <array>

class QLineEdit;
class QPushButton;

class TFormDialTrimsAdvanced : public TFormBase {
  Q_OBJECT

 public:
  TFormDialTrimsAdvanced(QWidget* owner, TModuleSessionQt& session);

  // Each zone's maximum must be larger than its minimum; shows a message
  // for each broken rule.
  bool Validate();

  const blocks::TrimPotBlock& TrimPotBlock() const { return trimPotBlock_; }

  // Knob 0 (low zone) to 2 (high zone).
  QLineEdit* EditMaxTrim(int knob) const { return maxEdits_[static_cast<std::size_t>(knob)]; }
  QLineEdit* EditMinTrim(int knob) const { return minEdits_[static_cast<std::size_t>(knob)]; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Each of the six edits holds a trim the block can store; the first
  // that does not is refused and named.
  bool TrimsInRange();
  void FormShow();
  void BlockRead(const blocks::TrimPotBlock& block);
  void ButtonOKClick();

  blocks::TrimPotBlock trimPotBlock_;
  std::array<QLineEdit*, 3> maxEdits_{};
  std::array<QLineEdit*, 3> minEdits_{};
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
};
