// Device error information: the module's error log, one row per entry with
// its code, description, time stamp in seconds and severity, read as a
// session job when the dialog shows.
#pragma once

#include "dialogs/baseform.h"

#include <vector>

namespace recordjobs {
struct TErrorLogEntry;
}

class QPushButton;
class QTreeWidget;

class TFormErrorInfo : public TFormBase {
  Q_OBJECT

 public:
  TFormErrorInfo(QWidget* owner, TModuleSessionQt& session);

  // The rows as the list box's lines: the four columns joined by ';'.
  QStringList Lines() const;

  QTreeWidget* ListBoxErrors() const { return listBoxErrors_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void LogRead(int status, const std::vector<recordjobs::TErrorLogEntry>& entries);
  void AddRow(const QStringList& columns);

  QTreeWidget* listBoxErrors_;
  QPushButton* buttonClose_;
};
