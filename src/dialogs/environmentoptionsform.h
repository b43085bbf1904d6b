// "Environment Options": the user settings that touch no module — reading
// the module's map on connection, the two automatic map backups, the cell
// tracer and its duration, the heat-map colours of the table, the table row
// height, the language and the shop's shared map history, whose connection
// can be tried from here (on a worker: the dialog never waits on a server).
// OK stores them; the opener applies them.
#pragma once

#include <QPointer>

#include "dialogs/baseform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QThread;

class TFormEnvironmentOptions : public TFormBase {
  Q_OBJECT

 public:
  explicit TFormEnvironmentOptions(QWidget* owner);
  ~TFormEnvironmentOptions() override;

  QCheckBox* CheckBoxGetMap() const { return checkBoxGetMap_; }
  QCheckBox* CheckBoxConnectMapBackup() const { return checkBoxConnectMapBackup_; }
  QCheckBox* CheckBoxSendMapBackup() const { return checkBoxSendMapBackup_; }
  QCheckBox* CheckBoxCellTrace() const { return checkBoxCellTrace_; }
  QComboBox* ComboBoxCellTraceDuration() const { return comboBoxCellTraceDuration_; }
  QCheckBox* CheckBoxHeatMap() const { return checkBoxHeatMap_; }
  QComboBox* ComboBoxFontSize() const { return comboBoxFontSize_; }
  QComboBox* ComboBoxLang() const { return comboBoxLang_; }
  QLineEdit* EditHistoryDatabase() const { return editHistoryDatabase_; }
  QPushButton* ButtonTestHistory() const { return buttonTestHistory_; }
  QLabel* LabelHistoryState() const { return labelHistoryState_; }
  QPushButton* ButtonDefault() const { return buttonDefault_; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CheckBoxCellTraceChange();
  void ButtonDefaultClick();
  void ButtonOKClick();
  void ButtonTestHistoryClick();

  QCheckBox* checkBoxGetMap_;
  QCheckBox* checkBoxConnectMapBackup_;
  QCheckBox* checkBoxSendMapBackup_;
  QCheckBox* checkBoxCellTrace_;
  QComboBox* comboBoxCellTraceDuration_;
  QCheckBox* checkBoxHeatMap_;
  QComboBox* comboBoxFontSize_;
  QComboBox* comboBoxLang_;
  QLineEdit* editHistoryDatabase_;
  QPushButton* buttonTestHistory_;
  QLabel* labelHistoryState_;
  // The connection being tried; waited for when the dialog goes.
  QPointer<QThread> historyTest_;
  QPushButton* buttonDefault_;
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
};
