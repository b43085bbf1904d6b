// Help > Check Connection: why no module connects, finding by finding with
// the fix for each, as `veltroctl doctor` prints it; "Check Again" looks
// again after the user has acted, "Copy" puts the text on the clipboard.
//
// TNoAccessProbe answers the main window's status bar: whether a module's
// node exists that this user may not open, looked at no more often than
// its interval allows.
#pragma once

#include <QElapsedTimer>
#include <chrono>

#include "device/discovery/connectiondoctor.h"
#include "dialogs/baseform.h"

class QLabel;
class QPushButton;
class QTextBrowser;

class TFormCheckConnection : public TFormBase {
  Q_OBJECT

 public:
  explicit TFormCheckConnection(QWidget* owner, TConnectionDoctor doctor = TConnectionDoctor());

  [[nodiscard]] const TConnectionReport& Report() const { return report_; }
  QLabel* LabelVerdict() const { return labelVerdict_; }
  QTextBrowser* Findings() const { return findings_; }
  QPushButton* ButtonCheckAgain() const { return buttonCheckAgain_; }
  QPushButton* ButtonCopy() const { return buttonCopy_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 private:
  void CheckAgain();
  void ShowReport();

  TConnectionDoctor doctor_;
  TConnectionReport report_;
  QLabel* labelVerdict_;
  QTextBrowser* findings_;
  QPushButton* buttonCheckAgain_;
  QPushButton* buttonCopy_;
  QPushButton* buttonClose_;
};

class TNoAccessProbe {
 public:
  explicit TNoAccessProbe(std::chrono::milliseconds interval, TConnectionDoctor doctor = TConnectionDoctor());

  // The answer of the last look, looking again once the interval has passed.
  bool ModuleWithoutAccess();
  [[nodiscard]] const TConnectionDoctor& Doctor() const { return doctor_; }

 private:
  std::chrono::milliseconds interval_;
  TConnectionDoctor doctor_;
  QElapsedTimer lastLook_;
  bool withoutAccess_ = false;
};
