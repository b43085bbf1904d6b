/*
 * Runs the device update window. Browse checks the engine watch and the session, looks for kept
 * configuration images in the backups folder, and either offers them back or asks for an update
 * file. When the module is connected, a check job runs first. Restoring and updating both go
 * through RunExclusive, which builds a loader and its display inside the session's exclusive job
 * and hands them to a work function; TJobLoadView carries the loader's texts to the window through
 * the job context. Once Browse has set updating_, the chain ends in Finish, and until then reject
 * refuses to close the window.
 */
#include "dialogs/updatedeviceform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/enginewatch.h"
#include "dialogs/questions.h"
#include "session/qt/modulesessionqt.h"
#include "shell/core/appfolder.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"
#include "shell/widgets/swsetup.h"
#include "update/apply/qvufileloader.h"
#include "update/apply/qvuloaddisplay.h"
#include "update/file/qvscatalogue.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Made when shown: a constant would be made before the translator exists.
QString SelectFileText() { return Translated(QStringLiteral("Select An Update File...")); }
// Shown in the status line when the session is missing, has neither a connected module nor a boot
// module, or refuses a job.
QString NotConnectedText() { return Translated(QStringLiteral("The module is not connected.")); }

// The update form's controls as the loader's display writes them from the
// session's worker: the status line and the log are changed on the form's
// thread, one change after the other, through the job's context; the
// progress goes through the context too, by the step the loader is in.
class TJobLoadView : public TQVULoadView {
 public:
  // The loader and the job context are locals of the job lambda in RunExclusive, so this view is
  // only valid while that lambda runs.
  TJobLoadView(TShadowLabel* status, QPlainTextEdit* log, TJobContext& job, const TQVUFileLoader& loader)
      : status_(status), log_(log), job_(job), loader_(loader) {}

  void SetStatus(const TCoreText& text) override {
    // AskOwner hands back the lambda's result, so the change has run, or has been dropped, before
    // this returns; that is what lets the lambda hold `text` by reference.
    OnOwner([this, &text] { status_->SetText(Tr(text)); });
  }
  // The loader's current step goes out as the stage; JobProgress ignores the stage and shows only
  // the percent.
  void SetProgress(int percent) override { job_.Progress(static_cast<int>(loader_.Step), percent); }
  void AppendLog(const std::string& stamp, const TCoreText& text) override {
    OnOwner([this, &stamp, &text] { log_->appendPlainText(QString::fromStdString(stamp) + Tr(text)); });
  }
  void ClearLog() override {
    OnOwner([this] { log_->clear(); });
  }

 private:
  // Nothing is changed once the window is gone.
  void OnOwner(const std::function<void()>& change) {
    (void)job_.AskOwner<bool>(
        [&change] {
          // The change has no answer of its own; true only satisfies AskOwner's typed result,
          // false is its default when the window is gone, and both are discarded.
          change();
          return true;
        },
        false);
  }

  TShadowLabel* status_;
  QPlainTextEdit* log_;
  TJobContext& job_;
  const TQVUFileLoader& loader_;
};

// The inverse of QFile::encodeName, which this file uses to hand paths to the loader; it turns the
// loader's native paths back into display text.
QString FromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Used both to look for kept images on Browse and as the loader's KeptBlocksFolder, so a restore
// finds what a failed update kept.
std::string BackupsFolder() { return QFile::encodeName(MapBackupsFolder()).toStdString(); }

// A text made on the owner's thread (where the translator lives), for the
// job to show; empty when the window is gone.
std::string OwnerText(TJobContext& context, std::function<QString()> text) {
  // The std::function is moved into the lambda. When the window is gone, the empty default comes
  // back, and ShowNextStep then shows nothing.
  return context.AskOwner<std::string>([text = std::move(text)] { return text().toStdString(); }, std::string());
}

// What failed, where the module is left, where the images of the erased
// sectors are, and the question.
QString RetryQuestion(const TQVUFileLoader& loader) {
  QStringList lines;
  // A FailedBlock of 0 names no block, so the generic sentence is used; any other value is looked
  // up in the catalogue for its name.
  if (const std::uint8_t block = loader.SetupLoader->FailedBlock; block != 0)
    lines << Translated(QStringLiteral("Writing the configuration block \"%1\" to the module failed."))
                 .arg(QString::fromStdString(TQVSCatalogue::Instance().BlockName(block)));
  else
    lines << Translated(QStringLiteral("Writing the configuration to the module failed."));
  if (loader.InBoot)
    lines << Translated(
        QStringLiteral("The module keeps its boot application until its configuration is written."));
  // Each kept file gets its own line under the heading, so the user can find the images before
  // answering.
  if (!loader.KeptFiles.empty()) {
    lines << Translated(QStringLiteral("The images of the erased configuration sectors are kept in:"));
    for (const std::string& path : loader.KeptFiles) lines << FromNative(path);
  }
  lines << Translated(QStringLiteral("Write the configuration again now?"));
  // Lines are joined with CRLF into one message for the question box.
  return lines.join(QStringLiteral("\r\n"));
}

QString NotWrittenText(const TQVUFileLoader& loader) {
  const QString text = Translated(QStringLiteral("Configuration Not Written"));
  // Without kept files only the title shows; with them it becomes, for example, Configuration Not
  // Written - Kept In "folder".
  if (loader.KeptFiles.empty()) return text;
  return text + QStringLiteral(" - ") +
         Translated(QStringLiteral("Kept In \"%1\"")).arg(FromNative(loader.KeptBlocksFolder));
}

// After a failed update, or a restore that leaves part of an update's
// configuration to write: what the user does next. Empty where the form
// itself offers the next step (a configuration retry, kept images).
QString NextStepText(const TQVUFileLoader& loader) {
  // A run without error gets advice only when a restore left part of an update's configuration
  // unwritten.
  if (loader.Error == 0)
    return loader.Unfinished() ? Translated(QStringLiteral(
                                     "The kept configuration is written back: load the update file again to "
                                     "write the rest of its configuration."))
                               : QString();
  // The firmware steps leave the module in its boot application, and the read, enter-boot and
  // data-write steps point at the connection; the remaining steps fall through to the empty text.
  switch (loader.FailedStep) {
    case TUpdateStep::EraseFirmware:
    case TUpdateStep::WriteFirmware:
    case TUpdateStep::ExitBoot:
      return Translated(QStringLiteral(
          "The module stays in its boot application: load the same update file again to finish the update."));
    case TUpdateStep::ReadConfiguration:
    case TUpdateStep::EnterBoot:
    case TUpdateStep::WriteDataConfiguration:
      return Translated(QStringLiteral(
          "Check the module's connection, then load the same update file again to finish the update."));
    case TUpdateStep::WriteFlashConfiguration:
    case TUpdateStep::CheckConfiguration:
    case TUpdateStep::None:
      break;
  }
  return {};
}

// After a failed update: asks whether to write the configuration again,
// for as long as the loader can and the user says yes.
void OfferConfigurationRetry(TQVUFileLoader& loader, TQVULoadDisplay& display, TJobContext& context) {
  // Each retry updates loader.Error, so a successful retry ends the loop with Error 0. If the
  // window is gone, AskOwner gives false and the loop ends as a "no".
  while (loader.Error != 0 && loader.CanRetryConfiguration()) {
    const bool again =
        context.AskOwner<bool>([&loader] { return TQuestions::Current().Ask(RetryQuestion(loader)); }, false);
    // The form's own texts are translated already; they show as they are.
    if (!again) {
      // The text was built and translated on the owner's thread by OwnerText and is only wrapped
      // here.
      display.ShowText(TCoreText(OwnerText(context, [&loader] { return NotWrittenText(loader); })));
      return;
    }
    display.ShowText(
        TCoreText(OwnerText(context, [] { return Translated(QStringLiteral("Writing Configuration Again...")); })));
    (void)loader.RetryConfiguration();
  }
}

void ShowNextStep(TQVUFileLoader& loader, TQVULoadDisplay& display, TJobContext& context) {
  // A complete success with nothing left unwritten adds no text to the status.
  if (loader.Error == 0 && !loader.Unfinished()) return;
  const std::string next = OwnerText(context, [&loader] { return NextStepText(loader); });
  if (!next.empty()) display.ShowText(TCoreText(next));
}

}  // namespace

// The header starts showDetails_ as true; the SetShowDetails(false) at the end hides the log and
// sets the smaller height.
TFormUpdateDevice::TFormUpdateDevice(QWidget* owner, const TEngineWatch* channelWatch, TModuleSessionQt* session)
    : TFormBase(owner, session), channelWatch_(channelWatch) {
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
  // Without a session nothing reports progress, so the bar stays at 0.
  if (Session != nullptr) connect(Session, &TModuleSessionQt::Progress, this, &TFormUpdateDevice::JobProgress);
  setFixedWidth(560);
  SetShowDetails(false);
}

void TFormUpdateDevice::SetShowDetails(bool show) {
  showDetails_ = show;
  richEdit_->setVisible(show);
  // For example, 340 with the log shown and 340 - 150 = 190 without it.
  setFixedHeight(show ? DetailsHeight : DetailsHeight - LogHeight);
  const QString details = Translated(QStringLiteral("Details"));
  buttonDetails_->setText(show ? QStringLiteral("<< ") + details : details + QStringLiteral(" >>"));
}

void TFormUpdateDevice::reject() {
  // Escape and the title bar's close are ignored while updating_ is set; the Close button is
  // disabled over the same span.
  if (!updating_) TFormBase::reject();
}

QString TFormUpdateDevice::ChooseUpdateFile() {
  // The theme's description comes first, so its .lvu entry is the filter selected when the dialog
  // opens.
  const QString filter = Theme().UpdateFileDescription +
                         QStringLiteral(" (.lvu) (*.lvu);;Torvane Update File (.qvu) (*.qvu)");
  QFileDialog dialog(this, windowTitle(), QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // A rejected dialog or an empty selection gives an empty path, which ChooseAndUpdate treats as a
  // cancelled Browse.
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void TFormUpdateDevice::ButtonLoadClick() {
  // This refusal comes before updating_ is set, so there is nothing for Finish to undo.
  if (channelWatch_ && channelWatch_->Valid() && channelWatch_->EngineRunning()) {
    TQuestions::Current().Inform(Translated(QStringLiteral("The vehicle engine is currently running.")) +
                                     QStringLiteral("\r\n") +
                                     Translated(QStringLiteral("The vehicle engine must be stopped before an update can begin.")),
                                 TQuestions::Tone::Information);
    return;
  }
  // Set before the connection check so that every later early return can go through Finish and
  // re-enable the buttons.
  updating_ = true;
  buttonLoad_->setEnabled(false);
  buttonClose_->setEnabled(false);
  const TModuleSession* session = Session != nullptr ? &Session->Session() : nullptr;
  // A module in its boot application counts as reachable even though the session is not Connected.
  if (session == nullptr || (!session->Connected() && session->BootModule() == nullptr)) {
    labelStatus_->SetText(NotConnectedText());
    Finish();
    return;
  }
  std::vector<std::string> problems;
  ConsiderKeptConfiguration(keptconfiguration::Find(BackupsFolder(), problems));
}

void TFormUpdateDevice::ConsiderKeptConfiguration(std::vector<keptconfiguration::TKeptImage> images) {
  if (images.empty()) {
    ChooseAndUpdate();
    return;
  }
  TModuleSession& session = Session->Session();
  // With only the boot module answering, the check job cannot run, so the images are offered
  // straight away.
  if (!session.Connected()) {
    OfferKeptConfiguration(images);
    return;
  }
  // Kept images are only wanted by a module whose configuration is missing:
  // a good configuration is never replaced by an older one unasked.
  const bool checking = session.Submit(
      CheckJobName,
      [](TJobContext& context) {
        TQVUFileLoader check(context.Devices(), context.Module());
        check.SwitchTimeoutMs = 2000;
        return check.CheckConfiguration();
      },
      [this, images = std::move(images)](int status) {
        // Status 0 means the configuration checks out; the images are then passed over and the
        // update file is asked for.
        if (status == 0)
          ChooseAndUpdate();
        else
          OfferKeptConfiguration(images);
      });
  // False means the session refused the check job, so the Browse ends here.
  if (!checking) {
    labelStatus_->SetText(NotConnectedText());
    Finish();
  }
}

void TFormUpdateDevice::OfferKeptConfiguration(const std::vector<keptconfiguration::TKeptImage>& images) {
  QStringList lines;
  lines << Translated(QStringLiteral("An earlier update kept images of the module's configuration sectors:"));
  for (const keptconfiguration::TKeptImage& image : images) lines << FromNative(image.Path);
  lines << Translated(QStringLiteral("Write them back to the module now?"));
  // Declining does not end the Browse; it goes on to the file choice.
  if (!TQuestions::Current().Ask(lines.join(QStringLiteral("\r\n")))) {
    ChooseAndUpdate();
    return;
  }
  const bool restoring = RunExclusive(Translated(QStringLiteral("Writing the kept configuration back...")),
                                      [images](TQVUFileLoader& loader, TQVULoadDisplay& display,
                                               TJobContext& context) {
                                        (void)loader.RestoreConfiguration(images);
                                        // A restore that leaves part of an update unwritten ends
                                        // with the advice to load the update file again.
                                        ShowNextStep(loader, display, context);
                                      });
  if (!restoring) {
    labelStatus_->SetText(NotConnectedText());
    Finish();
  }
}

void TFormUpdateDevice::ChooseAndUpdate() {
  const QString path = ChooseUpdateFile();
  if (path.isEmpty()) {
    Finish();
    return;
  }
  const std::string file = QFile::encodeName(path).toStdString();
  // The module's main application is updated as a whole; its boot
  // application gets the firmware and then the rest of the update.
  const bool inBoot = !Session->Session().Connected();
  const QString label = Translated(QStringLiteral("Loading '")) + QFileInfo(path).fileName() + QStringLiteral("'...");
  // `file` and `inBoot` are captured by value because the work runs later, inside the job.
  const bool updating =
      RunExclusive(label, [file, inBoot](TQVUFileLoader& loader, TQVULoadDisplay& display, TJobContext& context) {
        (void)(inBoot ? loader.UpdateBootDevice(file) : loader.UpdateDevice(file));
        OfferConfigurationRetry(loader, display, context);
        ShowNextStep(loader, display, context);
      });
  if (!updating) {
    labelStatus_->SetText(NotConnectedText());
    Finish();
  }
}

// BackupsFolder is evaluated on this thread when the job is submitted, not inside the job.
bool TFormUpdateDevice::RunExclusive(const QString& label, TLoaderWork work) {
  const bool queued = Session->Session().SubmitExclusive(
      UpdateJobName,
      [this, folder = BackupsFolder(), work = std::move(work)](TJobContext& context) {
        TQVUFileLoader loader(context.Devices(), context.Module());
        TJobLoadView view(labelStatus_, richEdit_, context, loader);
        TQVULoadDisplay display(view);
        display.Attach(loader);
        // Clears the display before the work starts, so a second run in the same window begins
        // with an empty log and status.
        display.Reset();
        loader.MinimumFirmwareVersion = TQVUFileLoader::FormMinimumFirmwareVersion;
        loader.KeptBlocksFolder = folder;
        // The module leaves the bus and comes back as its other
        // application: scans go on while the loader waits.
        loader.OnIdle = [&context](TQVUFileLoader&) { context.ScanDevices(); };
        work(loader, display, context);
        // The loader's error becomes the job's status; the completion callback below does not look
        // at it.
        return loader.Error;
      },
      [this](int) {
        // Runs on the window once the job has ended, whatever the outcome, and puts the file line
        // back to its prompt.
        labelFileName_->SetText(SelectFileText());
        Finish();
      });
  // Only a queued job changes the file line; a refused one leaves the prompt, and the caller shows
  // NotConnectedText.
  if (queued) labelFileName_->SetText(label);
  return queued;
}

void TFormUpdateDevice::Finish() {
  updating_ = false;
  buttonLoad_->setEnabled(true);
  buttonClose_->setEnabled(true);
  // Finished is emitted after the buttons are enabled again, so its receivers see the form ready
  // for another Browse.
  emit Finished();
}

void TFormUpdateDevice::JobProgress(const QString& job, int /*stage*/, double percent) {
  // Only the update job moves the bar; the check job's progress is ignored. The percent is
  // truncated toward zero.
  if (job == QLatin1String(UpdateJobName)) progressBar_->setValue(static_cast<int>(percent));
}
