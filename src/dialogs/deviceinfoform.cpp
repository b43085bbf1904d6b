/*
 * Shows the module's identity records in a read-only text box. Each time the dialog shows,
 * FormShow clears the box and starts one session job that reads the identity. The reply reaches
 * IdentityRead, which appends a "label: value" line for each record that was read. If the job
 * could not be started, one error line takes the place of the records. A nonzero job status is
 * reported only after the lines that were read.
 */
#include "dialogs/deviceinfoform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormDeviceInfo::TFormDeviceInfo(QWidget* owner, TModuleSessionQt& session) : TFormBase(owner, &session) {
  setWindowTitle(Translated(QStringLiteral("Device Information")));
  auto* group = new QGroupBox(Translated(QStringLiteral("Device Information")), PanelMain());
  memo_ = new QPlainTextEdit(group);
  memo_->setReadOnly(true);
  memo_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; }")
                           .arg(Theme().TextColor.name(), Theme().BackgroundDarkColor.name()));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(memo_);
  buttonClose_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::close);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addWidget(PlacedStatusLine());
  layout->addWidget(buttonClose_, 0, Qt::AlignRight);
}

// The top byte needs no mask, because shifting an unsigned 32-bit value right by 24 leaves only
// eight bits.
QString TFormDeviceInfo::DottedVersion(std::uint32_t v) {
  return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

void TFormDeviceInfo::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

// Callers pass labels wrapped in QT_TR_NOOP, which only marks them and leaves them untranslated;
// the translation into the display language happens here.
void TFormDeviceInfo::AddLine(const char* label, const QString& value) {
  memo_->appendPlainText(Translated(QString::fromLatin1(label)) + QStringLiteral(": ") + value);
}

void TFormDeviceInfo::FormShow() {
  memo_->clear();
  // StartJob returns false when the job could not be started at all. In that case no reply comes,
  // and the error line below is all the box shows.
  const bool asked = StartJob(ReadingText(), [this](TModuleSession& session) {
    return recordjobs::ReadIdentity(session, Answer([this](int status, const recordjobs::TModuleIdentity& identity) {
                                      IdentityRead(status, identity);
                                    }));
  });
  if (!asked) memo_->appendPlainText(Translated(QStringLiteral("Error loading device driver.")));
}

void TFormDeviceInfo::IdentityRead(int status, const recordjobs::TModuleIdentity& identity) {
  // Each record that could not be read leaves its lines out; the others
  // show, also those read before the module stopped answering.
  if (identity.HardwareVersion) AddLine(QT_TR_NOOP("Hardware Version"), QString::number(*identity.HardwareVersion));
  if (identity.BootloaderVersion) AddLine(QT_TR_NOOP("Bootloader Version"), DottedVersion(*identity.BootloaderVersion));
  if (identity.FirmwareVersion) AddLine(QT_TR_NOOP("Firmware Version"), DottedVersion(*identity.FirmwareVersion));
  if (identity.Guid) {
    QString text;
    // Each word becomes eight upper-case hex digits, zero-padded, and the words are joined without
    // separators: the words 0x1A and 0xFF00 give "0000001A0000FF00".
    for (std::uint32_t word : *identity.Guid) text += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    AddLine(QT_TR_NOOP("Guid"), text);
  }
  // The serial and model numbers are read as Latin-1 bytes.
  if (identity.SerialNumber) AddLine(QT_TR_NOOP("Serial Number"), QString::fromLatin1(*identity.SerialNumber));
  if (identity.ModelNumber) AddLine(QT_TR_NOOP("Model Number"), QString::fromLatin1(*identity.ModelNumber));
  if (identity.MapType) AddLine(QT_TR_NOOP("Map Type"), QString::number(*identity.MapType));
  // The failure message comes after the lines, so the records read before the failure stay in the
  // box.
  if (status != 0) ShowJobFailure(status);
}
