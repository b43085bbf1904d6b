// Device information: the module's hardware, boot loader and firmware
// versions, GUID, serial number, model number and map type, one line each,
// read as one session job when the dialog shows.
#pragma once

#include "dialogs/baseform.h"

#include <cstdint>

namespace recordjobs {
struct TModuleIdentity;
}

class QPlainTextEdit;
class QPushButton;

class TFormDeviceInfo : public TFormBase {
  Q_OBJECT

 public:
  TFormDeviceInfo(QWidget* owner, TModuleSessionQt& session);

  // The four bytes of v from the most significant down, in decimal, joined
  // by dots: 66571 gives "0.1.4.11".
  static QString DottedVersion(std::uint32_t v);

  QPlainTextEdit* Memo() const { return memo_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void IdentityRead(int status, const recordjobs::TModuleIdentity& identity);
  void AddLine(const char* label, const QString& value);

  QPlainTextEdit* memo_;
  QPushButton* buttonClose_;
};
