// The modal frame every tool dialog derives from: a borderless window whose
// gradient panel carries the controls, which reaches the module through the
// module session and its live values through the channel manager, and
// reports whether the user confirmed.
//
// The dialog never waits on the module: each exchange is a session job
// (session/recordjobs.h) whose answer comes back on the GUI thread. While a
// job of the dialog runs, its status line says so ("Reading..."), and a
// job that fails leaves the reason there.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <type_traits>
#include <utility>

#include "session/recordjobs.h"

class QGroupBox;
class TChanManager;
class TGradientPanel;
class TModuleSession;
class TModuleSessionQt;
class TSWSetup;
class TShadowLabel;
struct TGaugeColors;

class TFormBase : public QDialog {
  Q_OBJECT

 public:
  // The session and the channel manager may be null (a dialog that does
  // not reach the module); neither is owned.
  explicit TFormBase(QWidget* owner, TModuleSessionQt* session = nullptr, TChanManager* chanManager = nullptr);
  ~TFormBase() override;

  // Shows the dialog modally (through TQuestions::Run, so that a test can
  // answer it) and returns ModalOK.
  bool Execute();

  TModuleSessionQt* const Session;
  TChanManager* const ChanManager;
  bool ModalOK = false;

  // A job of this dialog is waiting for the module.
  bool Pending() const { return pendingJobs_ > 0; }
  // The line that tells what the dialog waits for, or why the module did
  // not do what was asked.
  TShadowLabel* StatusLine() const { return labelStatus_; }

  TGradientPanel* PanelMain() const { return panelMain_; }

  // The theme in force: the application's setup, or the built-in one when
  // the application-wide objects do not exist (tools, tests).
  static const TSWSetup& Theme();
  // Gradient and bevel of the frame panels, in the theme colours.
  static void StyleFramePanel(TGradientPanel* panel);
  // The theme's gauge colours, for StyleGauge.
  static TGaugeColors GaugeColors();

 protected:
  void showEvent(QShowEvent* event) override;

  // The status line, shown, for the dialog's layout. It keeps its height
  // while empty, so that nothing moves when a job starts or ends.
  TShadowLabel* PlacedStatusLine();

  // Queues a job through `submit` (given the session's core; false when it
  // queued nothing) and says `doing` in the status line until an answer
  // made by Answer arrives. False, with "The module is not connected." in
  // the status line, when there is no module to ask.
  bool StartJob(const QString& doing, const std::function<bool(TModuleSession& session)>& submit);
  // The answer of a job started with StartJob: runs `handle` with the
  // job's results on the GUI thread, only while the dialog exists.
  template <class Handler>
  auto Answer(Handler handle) {
    return [dialog = QPointer<TFormBase>(this), handle = std::move(handle)](auto&&... results) {
      if (!dialog) return;
      dialog->JobAnswered();
      handle(std::forward<decltype(results)>(results)...);
    };
  }
  // Puts why a job failed (`status`, a job status) into the status line.
  void ShowJobFailure(int status);
  // "Reading...", as the status line says it while a read runs.
  static QString ReadingText();

  // Reads the records as one job, "Reading..." meanwhile. `use` gets them
  // once all were read; a failed read is said in the status line and
  // `failed` (when given) runs.
  template <class... Records>
  void ReadRecords(std::type_identity_t<std::function<void(const Records&... records)>> use,
                   std::function<void()> failed = {}) {
    StartJob(ReadingText(), [&](TModuleSession& session) {
      return recordjobs::Read<Records...>(
          session, Answer([this, use = std::move(use), failed = std::move(failed)](int status, const Records&... records) {
            if (status == 0) {
              use(records...);
              return;
            }
            ShowJobFailure(status);
            if (failed) failed();
          }));
    });
  }

  // Writes the records as one job, made by `button`, which stays disabled
  // until the module has answered, so that one press writes once. `written`
  // runs when all were written; otherwise the dialog says why and "Error
  // Sending Configuration", and stays as it is, values kept.
  template <class... Records>
  void WriteRecords(QPushButton* button, std::function<void()> written, const Records&... records) {
    button->setEnabled(false);
    const bool queued = StartJob(WritingText(), [&](TModuleSession& session) {
      return recordjobs::Write(session, Answer([this, button, written = std::move(written)](int status) {
                                 button->setEnabled(true);
                                 if (status == 0) written();
                                 else WriteFailed(status);
                               }),
                               records...);
    });
    if (!queued) button->setEnabled(true);
  }

 private:
  void JobAnswered();
  static QString WritingText();
  void WriteFailed(int status);

  TGradientPanel* panelMain_;
  TShadowLabel* labelStatus_;
  int pendingJobs_ = 0;
};
