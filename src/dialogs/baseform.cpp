/*
 * Implements the frame shared by the tool dialogs: a frameless dialog filled by one gradient
 * panel, styled from the theme, with a status label that starts hidden. StartJob and JobAnswered
 * count outstanding jobs in pendingJobs_, and the status line clears when the last one answers.
 * ShowJobFailure picks its message from the job status. Execute hands the dialog to TQuestions and
 * returns ModalOK, which subclasses set before closing.
 */
#include "dialogs/baseform.h"

#include "components/componentstyle.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/questions.h"
#include "session/qt/modulesessionqt.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The placeholders map as follows: %1 text, %2 button background, %3 button text, %4 group bevel
// light, %5 group bevel shadow. A pressed button swaps to %4 behind %2.
QString ThemeStyleSheet(const TSWSetup& s) {
  return QStringLiteral(
             "QLabel { color: %1; }"
             "QPushButton { background: %2; color: %3; border: 1px solid %4; padding: 4px 16px; }"
             "QPushButton:hover { border-color: %3; }"
             "QPushButton:pressed { background: %4; color: %2; }"
             "QPushButton:disabled { color: gray; }"
             "QGroupBox { color: silver; border: 1px solid silver; border-bottom-color: %5;"
             "  border-right-color: %5; margin-top: 1.2em; padding-top: 0.4em; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
             "QProgressBar { background: %2; color: %3; border: 1px solid %4; text-align: center; }"
             "QProgressBar::chunk { background: %1; }"
             "QLineEdit { background: %2; color: %3; border: 1px solid %4; padding: 2px; }"
             "QLineEdit:disabled { color: gray; }")
      .arg(s.TextColor.name(), s.ButtonColor.name(), s.ButtonTextColor.name(), s.GroupBevelLightColor.name(),
           s.GroupBevelShadowColor.name());
}

}  // namespace

TFormBase::TFormBase(QWidget* owner, TModuleSessionQt* session, TChanManager* chanManager)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), Session(session), ChanManager(chanManager) {
  QFont frameFont;
  // The second family is used where the first is not installed.
  frameFont.setFamilies({QStringLiteral("Venus Rising"), QStringLiteral("DejaVu Sans")});
  frameFont.setPointSize(8);
  setFont(frameFont);
  resize(426, 238);

  panelMain_ = new TGradientPanel(this);
  StyleFramePanel(panelMain_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panelMain_);
  // A style sheet set on the dialog reaches every child widget, so subclasses inherit the theme
  // without setting their own.
  setStyleSheet(ThemeStyleSheet(Theme()));
  // The label exists even in dialogs that never place it, so StartJob and ShowJobFailure always
  // have a target; it becomes visible only through PlacedStatusLine.
  labelStatus_ = ThemeLabel(QString(), panelMain_);
  labelStatus_->setVisible(false);
}

TFormBase::~TFormBase() = default;

const TSWSetup& TFormBase::Theme() {
  // The built-in setup is made once, on the first call that finds no SWSetup.
  static const TSWSetup builtIn;
  return SWSetup ? *SWSetup : builtIn;
}

void TFormBase::StyleFramePanel(TGradientPanel* panel) {
  const TSWSetup& s = Theme();
  panel->SetStyle(TGradientPanel::Style::TopLeft);
  panel->SetColors(s.BackgroundLightColor, s.BackgroundDarkColor);
  panel->SetBevel(TGradientPanel::Bevel::Raised, 2);
  panel->SetBevelColors(s.PanelBevelLightColor, s.PanelBevelShadowColor);
}

TGaugeColors TFormBase::GaugeColors() {
  const TSWSetup& s = Theme();
  return TGaugeColors{s.GaugeLightColor,     s.GaugeDarkColor, s.GaugeDigitBackColor,
                      s.GaugeDigitForeColor, s.GaugeTextColor, s.GaugeTextShadowColor};
}

bool TFormBase::Execute() {
  // Reset on each call so that running the same dialog again cannot report an earlier OK.
  ModalOK = false;
  TQuestions::Current().Run(*this);
  return ModalOK;
}

bool TFormBase::StartJob(const QString& doing, const std::function<bool(TModuleSession& session)>& submit) {
  // A missing session and a submit that queued nothing get the same message, and the counter is
  // left alone because no answer will come.
  if (!Session || !submit(Session->Session())) {
    labelStatus_->SetText(Translated(QStringLiteral("The module is not connected.")));
    return false;
  }
  // With two jobs running, the status line clears only after the second one answers; it shows the
  // text of the latest job started.
  ++pendingJobs_;
  labelStatus_->SetText(doing);
  return true;
}

void TFormBase::JobAnswered() {
  // Answer calls this before its handler, so a failure text written by the handler is not wiped
  // out here.
  if (--pendingJobs_ == 0) labelStatus_->SetText(QString());
}

TShadowLabel* TFormBase::PlacedStatusLine() {
  labelStatus_->setVisible(true);
  return labelStatus_;
}

QString TFormBase::ReadingText() { return Translated(QStringLiteral("Reading...")); }

QString TFormBase::WritingText() { return Translated(QStringLiteral("Writing...")); }

void TFormBase::WriteFailed(int status) {
  ShowJobFailure(status);
  TQuestions::Current().Inform(Translated(QStringLiteral("Error Sending Configuration")), TQuestions::Tone::Warning);
}

void TFormBase::ShowJobFailure(int status) {
  labelStatus_->SetText(recordjobs::NoAnswer(status) ? Translated(QStringLiteral("The module does not answer."))
                                                     : Translated(QStringLiteral("The module refused the request.")));
}

void TFormBase::showEvent(QShowEvent* event) {
  // Centred on the owner form (or the screen without one).
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QRect area = owner ? owner->frameGeometry() : screen()->availableGeometry();
  // Aligns the two centres: with the area centred at (500,400) and a 426×238 dialog, whose rect
  // centre is (212,118), the dialog moves to (288,282).
  move(area.center() - rect().center());
  QDialog::showEvent(event);
}
