// Device error information: the module's error log, one row per entry with
// its code, description, time stamp in seconds and severity.
#pragma once

#include "dialogs/baseform.h"

#include <memory>

class QPushButton;
class QTreeWidget;
class TZR5ErrorCodeManager;

class TFormErrorInfo : public TFormBase {
  Q_OBJECT

 public:
  TFormErrorInfo(QWidget* owner, const TDeviceID* deviceId, TChanManager* chanManager, TDevManager* devManager);
  ~TFormErrorInfo() override;

  // The rows as the list box's lines: the four columns joined by ';'.
  QStringList Lines() const;

  QTreeWidget* ListBoxErrors() const { return listBoxErrors_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void AddRow(const QStringList& columns);

  std::unique_ptr<TZR5ErrorCodeManager> errorReader_;
  QTreeWidget* listBoxErrors_;
  QPushButton* buttonClose_;
};
