#include "dialogs/deviceinfoform.h"

#include "components/gradientpanel.h"
#include "device/drivers/identityrecords.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormDeviceInfo::TFormDeviceInfo(QWidget* owner, const TDeviceID* deviceId, TChanManager* chanManager,
                                 TDevManager* devManager)
    : TFormBase(owner, deviceId, chanManager, devManager) {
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
  layout->addWidget(buttonClose_, 0, Qt::AlignRight);
}

QString TFormDeviceInfo::DottedVersion(std::uint32_t v) {
  return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

void TFormDeviceInfo::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

void TFormDeviceInfo::AddLine(const char* label, const QString& value) {
  memo_->appendPlainText(Translated(QString::fromLatin1(label)) + QStringLiteral(": ") + value);
}

void TFormDeviceInfo::FormShow() {
  memo_->clear();
  if (!Driver) {
    memo_->appendPlainText(Translated(QStringLiteral("Error loading device driver.")));
    return;
  }
  // Each record that cannot be read leaves its lines out; the others show.
  if (identity::HardwareInfo hardware; identity::ReadHardwareInfo(*Driver, hardware) == 0) {
    AddLine(QT_TR_NOOP("Hardware Version"), QString::number(hardware.HardwareVersion));
    AddLine(QT_TR_NOOP("Bootloader Version"), DottedVersion(hardware.BootloaderVersion));
  }
  if (identity::FirmwareInfo firmware; identity::ReadFirmwareInfo(*Driver, firmware) == 0)
    AddLine(QT_TR_NOOP("Firmware Version"), DottedVersion(firmware.FirmwareVersion));
  if (std::array<std::uint32_t, 4> guid{}; identity::ReadGuid(*Driver, guid) == 0) {
    QString text;
    for (std::uint32_t word : guid) text += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    AddLine(QT_TR_NOOP("Guid"), text);
  }
  if (std::string serial; identity::ReadSerialNumber(*Driver, serial) == 0)
    AddLine(QT_TR_NOOP("Serial Number"), QString::fromLatin1(serial));
  if (identity::ModelInfo model; identity::ReadModelInfo(*Driver, model) == 0) {
    AddLine(QT_TR_NOOP("Model Number"), QString::fromLatin1(model.ModelNumber));
    AddLine(QT_TR_NOOP("Map Type"), QString::number(model.MapType));
  }
}
