/*
 * Shows a TConnectionDoctor report. CheckAgain runs Examine, stores the result in report_, and
 * ShowReport renders the verdict and one HTML paragraph per finding. Copy formats the stored
 * report_, so it copies what is on screen without examining again. TNoAccessProbe keeps the
 * doctor's last ModuleWithoutAccess answer and asks again only after its interval has passed.
 */
#include "dialogs/checkconnectionform.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "components/gradientpanel.h"
#include "shell/widgets/core.h"

namespace {

constexpr QSize kInitialSize(860, 540);

// The marks of `veltroctl doctor`, in the colours of a traffic light.
QString Mark(TFindingStatus status) {
  // Note, and any value outside the listed enumerators, falls through to the "note" mark after the
  // switch.
  switch (status) {
    case TFindingStatus::Good:
      return QStringLiteral("<span style='color:#1b7f2a;font-weight:bold'>ok</span>");
    case TFindingStatus::Problem:
      return QStringLiteral("<span style='color:#b3261e;font-weight:bold'>FAIL</span>");
    case TFindingStatus::Note:
      break;
  }
  return QStringLiteral("<span style='color:#8a6d00;font-weight:bold'>note</span>");
}

// Escaping makes text from the doctor containing "<" or "&" show literally instead of being read
// as markup.
QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

QString FindingHtml(const TConnectionFinding& finding) {
  QString html = QStringLiteral("<p>%1&nbsp;&nbsp;<b>%2</b>: %3</p>")
                     .arg(Mark(finding.Status), Escaped(finding.What), Escaped(finding.Detail));
  // The fix paragraph is added only when there is one; pre-wrap and monospace keep the line breaks
  // and spacing of commands.
  if (!finding.Fix.empty())
    html += QStringLiteral("<p style='margin-left:24px;white-space:pre-wrap;font-family:monospace'>%1</p>")
                .arg(Escaped(finding.Fix));
  return html;
}

}  // namespace

TFormCheckConnection::TFormCheckConnection(QWidget* owner, TConnectionDoctor doctor)
    : TFormBase(owner), doctor_(std::move(doctor)) {
  setWindowTitle(Translated(QStringLiteral("Check Connection")));
  auto* group = new QGroupBox(Translated(QStringLiteral("Check Connection")), PanelMain());
  labelVerdict_ = new QLabel(group);
  labelVerdict_->setWordWrap(true);
  labelVerdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = labelVerdict_->font();
  bold.setBold(true);
  labelVerdict_->setFont(bold);
  findings_ = new QTextBrowser(group);
  // With link opening off, a click on an anchor in a finding does not make the browser navigate
  // away from the report.
  findings_->setOpenLinks(false);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(labelVerdict_);
  groupLayout->addWidget(findings_, 1);

  buttonCheckAgain_ = new QPushButton(Translated(QStringLiteral("Check Again")), PanelMain());
  buttonCopy_ = new QPushButton(Translated(QStringLiteral("Copy")), PanelMain());
  buttonClose_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  // As the default button, Close takes Enter.
  buttonClose_->setDefault(true);
  connect(buttonCheckAgain_, &QPushButton::clicked, this, &TFormCheckConnection::CheckAgain);
  connect(buttonCopy_, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(QString::fromStdString(FormatReport(report_))); });
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(buttonCheckAgain_);
  buttons->addWidget(buttonCopy_);
  buttons->addStretch();
  buttons->addWidget(buttonClose_);

  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);
  resize(kInitialSize);
  // The first examination runs in the constructor, so the report is already filled before the
  // dialog is shown.
  CheckAgain();
}

void TFormCheckConnection::CheckAgain() {
  report_ = doctor_.Examine();
  ShowReport();
}

void TFormCheckConnection::ShowReport() {
  labelVerdict_->setText(QString::fromStdString(report_.Verdict));
  // Light tones: the verdict stands on the frame's dark gradient.
  labelVerdict_->setStyleSheet(report_.Usable ? QStringLiteral("color:#7ee08a")
                                              : QStringLiteral("color:#ff8a80"));
  QString html;
  for (const TConnectionFinding& finding : report_.Findings) html += FindingHtml(finding);
  findings_->setHtml(html);
}

TNoAccessProbe::TNoAccessProbe(std::chrono::milliseconds interval, TConnectionDoctor doctor)
    : interval_(interval), doctor_(std::move(doctor)) {}

bool TNoAccessProbe::ModuleWithoutAccess() {
  // An invalid timer means there was no earlier look, so the first call always asks. With a 5000
  // ms interval, a call at 3 s returns the stored answer and one at 5 s or later asks again.
  if (!lastLook_.isValid() || lastLook_.elapsed() >= interval_.count()) {
    withoutAccess_ = doctor_.ModuleWithoutAccess();
    lastLook_.start();
  }
  return withoutAccess_;
}
