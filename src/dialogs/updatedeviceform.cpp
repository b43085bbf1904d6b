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
#include "update/apply/keptconfiguration.h"
#include "update/apply/qvufileloader.h"
#include "update/apply/qvuloaddisplay.h"
#include "update/file/qvscatalogue.h"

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

// Made when shown: a constant would be made before the translator exists.
QString SelectFileText() { return Translated(QStringLiteral("Select An Update File...")); }

// The update form's controls as the loader's display writes them. The
// display runs on the loader's thread; every change is queued to the
// form's thread and applied there in the order it was made. A change made
// on the form's thread once the worker is done (its queue then empty) is
// applied at once.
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
    QMetaObject::invokeMethod(context_, std::move(call), Qt::AutoConnection);
  }

  QObject* context_;
  TShadowLabel* status_;
  QProgressBar* bar_;
  QPlainTextEdit* log_;
};

QString FromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// What failed, where the module is left, where the images of the erased
// sectors are, and the question.
QString RetryQuestion(const TQVUFileLoader& loader) {
  QStringList lines;
  if (const std::uint8_t block = loader.SetupLoader->FailedBlock; block != 0)
    lines << Translated(QStringLiteral("Writing the configuration block \"%1\" to the module failed."))
                 .arg(QString::fromStdString(TQVSCatalogue::Instance().BlockName(block)));
  else
    lines << Translated(QStringLiteral("Writing the configuration to the module failed."));
  if (loader.InBoot)
    lines << Translated(
        QStringLiteral("The module keeps its boot application until its configuration is written."));
  if (!loader.KeptFiles.empty()) {
    lines << Translated(QStringLiteral("The images of the erased configuration sectors are kept in:"));
    for (const std::string& path : loader.KeptFiles) lines << FromNative(path);
  }
  lines << Translated(QStringLiteral("Write the configuration again now?"));
  return lines.join(QStringLiteral("\r\n"));
}

QString NotWrittenText(const TQVUFileLoader& loader) {
  const QString text = Translated(QStringLiteral("Configuration Not Written"));
  if (loader.KeptFiles.empty()) return text;
  return text + QStringLiteral(" - ") +
         Translated(QStringLiteral("Kept In \"%1\"")).arg(FromNative(loader.KeptBlocksFolder));
}

}  // namespace

TFormUpdateDevice::TFormUpdateDevice(QWidget* owner, const TEngineWatch* channelWatch, const TDeviceID* deviceId,
                                     TChanManager* chanManager, TDevManager* devManager)
    : TFormBase(owner, nullptr, chanManager),
      DevManager(devManager),
      ownDeviceId_(deviceId ? std::optional<TDeviceID>(*deviceId) : std::nullopt),
      DeviceID(ownDeviceId_ ? &*ownDeviceId_ : nullptr),
      channelWatch_(channelWatch) {
  const TSWSetup& theme = Theme();
  setWindowTitle(Translated(QStringLiteral("Device Update")));
  auto* group = new QGroupBox(Translated(QStringLiteral("Device Update")), PanelMain());
  labelFileName_ = ThemeLabel(SelectFileText(), group);
  buttonLoad_ = new QPushButton(Translated(QStringLiteral("Browse")), group);
  labelStatus_ = ThemeLabel(QString(), group);
  progressBar_ = new QProgressBar(group);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setFormat(QStringLiteral("%p%"));
  labelWarning_ = new TShadowLabel(Translated(QStringLiteral("*Warning - Do not disconnect device during update!")), group);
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
  const std::optional<TDeviceID> id = ConnectedApplication();
  if (DevManager && DeviceID && !id) {
    labelStatus_->SetText(Translated(QStringLiteral("The module is not connected.")));
  } else if (!id || !OfferKeptConfiguration(*id)) {
    const QString path = ChooseUpdateFile();
    if (!path.isEmpty()) {
      labelFileName_->SetText(Translated(QStringLiteral("Loading '")) + QFileInfo(path).fileName() + QStringLiteral("'..."));
      RunLoader(QFile::encodeName(path).toStdString());
      labelFileName_->SetText(SelectFileText());
    }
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

std::optional<TDeviceID> TFormUpdateDevice::ConnectedApplication() const {
  if (!DevManager || !DeviceID) return std::nullopt;
  if (DevManager->IsConnected(*DeviceID)) return *DeviceID;
  const TDeviceID boot(KindDO5Bootloader, TransportUSB, ProductIdOfKind(KindDO5Bootloader));
  if (DeviceID->Kind == KindLFC && DevManager->IsConnected(boot)) return boot;
  if (DeviceID->Kind == KindDO5Bootloader)
    for (const TDeviceID& id : DevManager->ConnectedIds().Snapshot())
      if (id.Kind == KindLFC) return id;
  return std::nullopt;
}

void TFormUpdateDevice::RunWithLoader(const TDeviceID& id, const std::function<void(TQVUFileLoader&)>& work) {
  const TModuleBusy::Scope busy;
  updating_ = true;
  TFormLoadView view(this, labelStatus_, progressBar_, richEdit_);
  TQVULoadDisplay display(view);
  TQVUFileLoader loader(*DevManager, id);
  display.Attach(loader);
  display.Reset();
  loader.MinimumFirmwareVersion = TQVUFileLoader::FormMinimumFirmwareVersion;
  loader.KeptBlocksFolder = QFile::encodeName(MapBackupsFolder()).toStdString();
  loader.OnIdle = [this](TQVUFileLoader&) { RequestScan(); };
  RunOnWorker([&] { work(loader); });
  OfferConfigurationRetry(loader, display);
  updating_ = false;
}

void TFormUpdateDevice::RunLoader(const std::string& path) {
  const std::optional<TDeviceID> id = ConnectedApplication();
  if (!id || (id->Kind != KindDO5Bootloader && id->Kind != KindLFC)) return;
  const bool inBoot = id->Kind == KindDO5Bootloader;
  RunWithLoader(*id, [&path, inBoot](TQVUFileLoader& loader) {
    if (inBoot)
      (void)loader.UpdateBootDevice(path);
    else
      (void)loader.UpdateDevice(path);
  });
}

bool TFormUpdateDevice::OfferKeptConfiguration(const TDeviceID& id) {
  if (id.Kind != KindDO5Bootloader && id.Kind != KindLFC) return false;
  std::vector<std::string> problems;
  const std::string folder = QFile::encodeName(MapBackupsFolder()).toStdString();
  const std::vector<keptconfiguration::TKeptImage> images = keptconfiguration::Find(folder, problems);
  if (images.empty()) return false;
  // Kept images are only wanted by a module whose configuration is missing:
  // a good configuration is never replaced by an older one unasked.
  if (id.Kind == KindLFC) {
    bool intact = true;
    RunOnWorker([&] {
      TQVUFileLoader check(*DevManager, id);
      check.SwitchTimeoutMs = 2000;
      intact = check.CheckConfiguration() == 0;
    });
    if (intact) return false;
  }
  QStringList lines;
  lines << Translated(QStringLiteral("An earlier update kept images of the module's configuration sectors:"));
  for (const keptconfiguration::TKeptImage& image : images) lines << FromNative(image.Path);
  lines << Translated(QStringLiteral("Write them back to the module now?"));
  if (!TQuestions::Current().Ask(lines.join(QStringLiteral("\r\n")))) return false;
  labelFileName_->SetText(Translated(QStringLiteral("Writing the kept configuration back...")));
  RunWithLoader(id, [&images](TQVUFileLoader& loader) { (void)loader.RestoreConfiguration(images); });
  labelFileName_->SetText(SelectFileText());
  return true;
}

void TFormUpdateDevice::RunOnWorker(const std::function<void()>& work) {
  // The worker's last act is to queue the end of the wait behind the
  // texts it queued, so they are all shown when the wait ends.
  QEventLoop waiting;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  worker.join();
}

void TFormUpdateDevice::OfferConfigurationRetry(TQVUFileLoader& loader, TQVULoadDisplay& display) {
  while (loader.Error != 0 && loader.CanRetryConfiguration()) {
    if (!TQuestions::Current().Ask(RetryQuestion(loader))) {
      display.ShowText(NotWrittenText(loader).toStdString());
      return;
    }
    display.ShowText(Translated(QStringLiteral("Writing Configuration Again...")).toStdString());
    RunOnWorker([&loader] { (void)loader.RetryConfiguration(); });
  }
}
