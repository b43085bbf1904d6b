// Device information: the module's hardware, boot loader and firmware
// versions, GUID, serial number, model number and map type, one line each.
#pragma once

#include "dialogs/baseform.h"

#include <cstdint>

class QPlainTextEdit;
class QPushButton;

class TFormDeviceInfo : public TFormBase {
  Q_OBJECT

 public:
  TFormDeviceInfo(QWidget* owner, const TDeviceID* deviceId, TChanManager* chanManager, TDevManager* devManager);

  // The four bytes of v from the most significant down, in decimal, joined
  // by dots: 66571 gives "0.1.4.11".
  static QString DottedVersion(std::uint32_t v);

  QPlainTextEdit* Memo() const { return memo_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void AddLine(const char* label, const QString& value);

  QPlainTextEdit* memo_;
  QPushButton* buttonClose_;
};
