// "Environment Options": the user settings that touch no module — reading
// the module's map on connection, the two automatic map backups, the cell
// tracer and its duration, the heat-map colours of the table, the table row
// height and the language. OK
// stores them; the opener applies them.
#pragma once

#include "dialogs/baseform.h"

class QCheckBox;
class QComboBox;

class TFormEnvironmentOptions : public TFormBase {
  Q_OBJECT

 public:
  explicit TFormEnvironmentOptions(QWidget* owner);

  QCheckBox* CheckBoxGetMap() const { return checkBoxGetMap_; }
  QCheckBox* CheckBoxConnectMapBackup() const { return checkBoxConnectMapBackup_; }
  QCheckBox* CheckBoxSendMapBackup() const { return checkBoxSendMapBackup_; }
  QCheckBox* CheckBoxCellTrace() const { return checkBoxCellTrace_; }
  QComboBox* ComboBoxCellTraceDuration() const { return comboBoxCellTraceDuration_; }
  QCheckBox* CheckBoxHeatMap() const { return checkBoxHeatMap_; }
  QComboBox* ComboBoxFontSize() const { return comboBoxFontSize_; }
  QComboBox* ComboBoxLang() const { return comboBoxLang_; }
  QPushButton* ButtonDefault() const { return buttonDefault_; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CheckBoxCellTraceChange();
  void ButtonDefaultClick();
  void ButtonOKClick();

  QCheckBox* checkBoxGetMap_;
  QCheckBox* checkBoxConnectMapBackup_;
  QCheckBox* checkBoxSendMapBackup_;
  QCheckBox* checkBoxCellTrace_;
  QComboBox* comboBoxCellTraceDuration_;
  QCheckBox* checkBoxHeatMap_;
  QComboBox* comboBoxFontSize_;
  QComboBox* comboBoxLang_;
  QPushButton* buttonDefault_;
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
};
