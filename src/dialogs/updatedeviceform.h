// Device update: the user picks an update file and the firmware update
// loader applies it to the connected module, with a status line, a progress
// bar and a numbered log (shown with "Details"). An update is refused while
// the engine runs.
//
// The update runs as the module session's exclusive job: the session lets
// the module go (the window stops watching it), the job takes the module
// into its boot application and back, and the session takes it on anew
// when the job ends. The loader's texts are carried to this window on its
// own thread, in order; the progress bar follows the job's progress. For
// the whole update the buttons are disabled and the window cannot be
// closed.
//
// An update whose configuration writing failed part-way can write the
// configuration again: the user is asked right away, and the retry runs in
// the same job. Configuration sectors kept in files by an earlier update are
// offered for writing back when the module runs its boot application or its
// configuration sectors do not check out. After a failed update the status
// line says what comes next: the same file loaded again finishes the update
// (also from the boot application, by "Recover Device"), never writing a
// part twice.
#pragma once

#include "dialogs/baseform.h"

#include <functional>
#include <string>
#include <vector>

#include "update/apply/keptconfiguration.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TEngineWatch;
class TJobContext;
class TModuleSessionQt;
class TQVUFileLoader;
class TQVULoadDisplay;
class TShadowLabel;

class TFormUpdateDevice : public TFormBase {
  Q_OBJECT

 public:
  static constexpr int LogHeight = 150;
  // Client height with the log shown.
  static constexpr int DetailsHeight = 340;
  // The session's names of the form's jobs.
  static constexpr const char* UpdateJobName = "Update";
  static constexpr const char* CheckJobName = "Check Configuration";

  // `channelWatch` (not owned; may be null: no engine check) tells whether
  // the engine runs. `session` (not owned; may be null: nothing to update)
  // owns the module; the form updates its module, or its boot application
  // while only that is connected.
  TFormUpdateDevice(QWidget* owner, const TEngineWatch* channelWatch, TModuleSessionQt* session);

  void SetShowDetails(bool show);
  bool ShowDetails() const { return showDetails_; }
  // From Browse until the update (or the check, the restore) has ended.
  bool Updating() const { return updating_; }

  TShadowLabel* LabelFileName() const { return labelFileName_; }
  TShadowLabel* LabelStatus() const { return labelStatus_; }
  QProgressBar* ProgressBar() const { return progressBar_; }
  QPlainTextEdit* RichEdit() const { return richEdit_; }
  QPushButton* ButtonLoad() const { return buttonLoad_; }
  QPushButton* ButtonDetails() const { return buttonDetails_; }
  QPushButton* ButtonClose() const { return buttonClose_; }

 signals:
  // What Browse started has ended; the buttons are enabled again.
  void Finished();

 public slots:
  // Refused while an update runs.
  void reject() override;

 protected:
  // The open-file dialog; an empty path when the user cancels it.
  virtual QString ChooseUpdateFile();

 private:
  // A run of the loader inside the exclusive job, with the display set up
  // as an update makes it.
  using TLoaderWork = std::function<void(TQVUFileLoader&, TQVULoadDisplay&, TJobContext&)>;

  void ButtonLoadClick();
  void ButtonDetailsClick() { SetShowDetails(!showDetails_); }
  // Asks for the update file and runs the update for it; ends the Browse
  // when the user cancels.
  void ChooseAndUpdate();
  // Kept configuration images: offered for writing back when the module
  // runs its boot application, or when a check job finds its configuration
  // sectors damaged; otherwise the update file is asked for.
  void ConsiderKeptConfiguration(std::vector<keptconfiguration::TKeptImage> images);
  void OfferKeptConfiguration(const std::vector<keptconfiguration::TKeptImage>& images);
  // Submits `work` as the session's exclusive job; `label` is shown as the
  // file line until it ends. False when the session refused it.
  bool RunExclusive(const QString& label, TLoaderWork work);
  // Ends the Browse: buttons enabled, Finished.
  void Finish();
  // The progress of the form's job, from the session.
  void JobProgress(const QString& job, int stage, double percent);

  const TEngineWatch* channelWatch_;
  bool showDetails_ = true;
  bool updating_ = false;

  TShadowLabel* labelFileName_;
  TShadowLabel* labelStatus_;
  TShadowLabel* labelWarning_;
  QProgressBar* progressBar_;
  QPlainTextEdit* richEdit_;
  QPushButton* buttonLoad_;
  QPushButton* buttonDetails_;
  QPushButton* buttonClose_;
};
