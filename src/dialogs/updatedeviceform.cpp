#include "dialogs/updatedeviceform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "device/discovery/devicemanager.h"
#include "dialogs/dialogparts.h"
#include "dialogs/enginewatch.h"
#include "dialogs/modulebusy.h"
#include "dialogs/questions.h"
#include "shell/core/appfolder.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"
#include "update/apply/qvufileloader.h"
#include "update/apply/qvuloaddisplay.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

namespace {

const QString kSelectFile = QStringLiteral("Select An Update File...");

// The update form's controls as the loader's display writes them. The
// display runs on the loader's thread; every change is queued to the
// form's thread and applied there in the order it was made.
class TFormLoadView : public TQVULoadView {
 public:
  TFormLoadView(QObject* context, TShadowLabel* status, QProgressBar* bar, QPlainTextEdit* log)
      : context_(context), status_(status), bar_(bar), log_(log) {}

  void SetStatus(const std::string& text) override {
    Queue([status = status_, text = QString::fromStdString(text)] { status->SetText(text); });
  }
  void SetProgress(int percent) override {
    Queue([bar = bar_, percent] { bar->setValue(percent); });
  }
  void AppendLog(const std::string& line) override {
    Queue([log = log_, line = QString::fromStdString(line)] { log->appendPlainText(line); });
  }
  void ClearLog() override {
    Queue([log = log_] { log->clear(); });
  }

 private:
  template <class Call>
  void Queue(Call call) {
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
  }

  QObject* context_;
  TShadowLabel* status_;
  QProgressBar* bar_;
  QPlainTextEdit* log_;
};

}  // namespace

TFormUpdateDevice::TFormUpdateDevice(QWidget* owner, const TEngineWatch* channelWatch, const TDeviceID* deviceId,
                                     TChanManager* chanManager, TDevManager* devManager)
    : TFormBase(owner, deviceId, chanManager, devManager), channelWatch_(channelWatch) {
  const TSWSetup& theme = Theme();
  setWindowTitle(Translated(QStringLiteral("Device Update")));
  auto* group = new QGroupBox(QStringLiteral("Device Update"), PanelMain());
  labelFileName_ = ThemeLabel(kSelectFile, group);
  buttonLoad_ = new QPushButton(Translated(QStringLiteral("Browse")), group);
  labelStatus_ = ThemeLabel(QString(), group);
  progressBar_ = new QProgressBar(group);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setFormat(QStringLiteral("%p%"));
  labelWarning_ = new TShadowLabel(QStringLiteral("*Warning - Do not disconnect device during update!"), group);
  labelWarning_->SetColors(theme.WarningTextColor, theme.TextShadowColor);
  richEdit_ = new QPlainTextEdit(group);
  richEdit_->setReadOnly(true);
  richEdit_->setFixedHeight(LogHeight);
  richEdit_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; }")
                               .arg(theme.TextColor.name(), theme.BackgroundDarkColor.name()));

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(labelFileName_, 1);
  fileRow->addWidget(buttonLoad_);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addLayout(fileRow);
  groupLayout->addWidget(labelStatus_);
  groupLayout->addWidget(progressBar_);
  groupLayout->addWidget(labelWarning_);
  groupLayout->addWidget(richEdit_);
  groupLayout->addStretch();

  buttonDetails_ = new QPushButton(PanelMain());
  buttonClose_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(buttonDetails_);
  buttons->addStretch();
  buttons->addWidget(buttonClose_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);

  connect(buttonLoad_, &QPushButton::clicked, this, &TFormUpdateDevice::ButtonLoadClick);
  connect(buttonDetails_, &QPushButton::clicked, this, &TFormUpdateDevice::ButtonDetailsClick);
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::close);
  setFixedWidth(560);
  SetShowDetails(false);
}

void TFormUpdateDevice::SetShowDetails(bool show) {
  showDetails_ = show;
  richEdit_->setVisible(show);
  setFixedHeight(show ? DetailsHeight : DetailsHeight - LogHeight);
  const QString details = Translated(QStringLiteral("Details"));
  buttonDetails_->setText(show ? QStringLiteral("<< ") + details : details + QStringLiteral(" >>"));
}

void TFormUpdateDevice::reject() {
  if (!updating_) TFormBase::reject();
}

QString TFormUpdateDevice::ChooseUpdateFile() {
  const QString filter = Theme().UpdateFileDescription +
                         QStringLiteral(" (.lvu) (*.lvu);;Torvane Update File (.qvu) (*.qvu)");
  return QFileDialog::getOpenFileName(this, windowTitle(), QString(), filter);
}

void TFormUpdateDevice::ButtonLoadClick() {
  if (channelWatch_ && channelWatch_->Valid() && channelWatch_->EngineRunning()) {
    TQuestions::Current().Inform(Translated(QStringLiteral("The vehicle engine is currently running.")) +
                                     QStringLiteral("\r\n") +
                                     Translated(QStringLiteral("The vehicle engine must be stopped before an update can begin.")),
                                 TQuestions::Tone::Information);
    return;
  }
  buttonLoad_->setEnabled(false);
  buttonClose_->setEnabled(false);
  const QString path = ChooseUpdateFile();
  if (!path.isEmpty()) {
    labelFileName_->SetText(QStringLiteral("Loading '") + QFileInfo(path).fileName() + QStringLiteral("'..."));
    RunLoader(QFile::encodeName(path).toStdString());
    labelFileName_->SetText(kSelectFile);
  }
  buttonLoad_->setEnabled(true);
  buttonClose_->setEnabled(true);
}

void TFormUpdateDevice::RequestScan() {
  if (scanQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scanQueued_ = false;
        if (!DevManager->Scanning()) DevManager->StartScan();
      },
      Qt::QueuedConnection);
}

void TFormUpdateDevice::RunLoader(const std::string& path) {
  if (!DevManager || !DeviceID) return;
  const bool inBoot = DeviceID->Kind == KindDO5Bootloader;
  if (!inBoot && DeviceID->Kind != KindLFC) return;

  const TModuleBusy::Scope busy;
  updating_ = true;
  TFormLoadView view(this, labelStatus_, progressBar_, richEdit_);
  TQVULoadDisplay display(view);
  TQVUFileLoader loader(*DevManager, *DeviceID);
  display.Attach(loader);
  display.Reset();
  loader.MinimumFirmwareVersion = TQVUFileLoader::FormMinimumFirmwareVersion;
  loader.KeptBlocksFolder = QFile::encodeName(MapBackupsFolder()).toStdString();
  loader.OnIdle = [this](TQVUFileLoader&) { RequestScan(); };

  // The worker's last act is to queue the end of the wait behind the
  // texts it queued, so they are all shown when the wait ends.
  QEventLoop waiting;
  std::thread worker([&] {
    if (inBoot)
      loader.UpdateBootDevice(path);
    else
      loader.UpdateDevice(path);
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  worker.join();
  updating_ = false;
}
