// The map position picker: one of the positions a map has (list mode, when a
// map of several positions is saved), or a target number 1 to 10 marked
// occupied or empty (target mode, when a single position is sent into the
// module's map, moved or copied).
#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/baseform.h"

class QListWidget;
class QListWidgetItem;
class TZRDeviceMap;

class TFormMapPosition : public TFormBase {
  Q_OBJECT

 public:
  // `deviceMap` (not owned, may be null) is the tuner device map whose
  // positions are offered or tested for occupation; it must outlive the
  // dialog.
  TFormMapPosition(QWidget* owner, const TZRDeviceMap* deviceMap);
  ~TFormMapPosition() override;

  // Shows the picker over `deviceMap` and gives the position chosen; none
  // when cancelled.
  static std::optional<std::int32_t> Choose(QWidget* owner, const TZRDeviceMap* deviceMap, bool targetMode);

  // Set by the caller before the dialog is shown.
  bool TargetMode = false;
  // The picked position number; -1 when none.
  std::int32_t ChosenPosition = -1;

  QListWidget* ListBox() const { return listBox_; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void AddItem(std::int32_t number, const QString& suffix);
  void ListBoxSelect();
  void ButtonOKClick();
  void ListBoxDoubleClick(QListWidgetItem* item);
  // The number the selected item carries; -1 when nothing is selected.
  [[nodiscard]] std::int32_t SelectedNumber() const;

  const TZRDeviceMap* deviceMap_;
  QListWidget* listBox_;
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
};
