/*
 * Shows the module's error log in a four-column themed list with a status line and a Close button.
 * Each show clears the list and starts a session job that reads the log, whose answer arrives in
 * LogRead; a failed read reports the job failure and leaves the list empty, while an empty log
 * gives one row of "None". Lines flattens the rows into ';'-joined text.
 */
#include "dialogs/errorinfoform.h"

#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/dialogparts.h"
#include "session/recordjobs.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFormErrorInfo::TFormErrorInfo(QWidget* owner, TModuleSessionQt& session) : TFormBase(owner, &session) {
  const TSWSetup& theme = Theme();
  setWindowTitle(Translated(QStringLiteral("Device Error Information")));
  resize(660, 260);
  auto* group = new QGroupBox(Translated(QStringLiteral("Device Error Information")), PanelMain());
  listBoxErrors_ = new QTreeWidget(group);
  listBoxErrors_->setRootIsDecorated(false);
  listBoxErrors_->setAlternatingRowColors(true);
  listBoxErrors_->setHeaderLabels({Translated(QStringLiteral("Error Code")), Translated(QStringLiteral("Description")),
                                   Translated(QStringLiteral("Timestamp")), Translated(QStringLiteral("Severity"))});
  // Pixel widths in header order: code, description, timestamp, severity.
  const int widths[] = {100, 230, 140, 140};
  for (int column = 0; column < 4; ++column) listBoxErrors_->setColumnWidth(column, widths[column]);
  // %1 is the text colour, %2 the dark background, %3 both the alternate row colour and the header
  // border, %4 and %5 the selected row's background and text.
  listBoxErrors_->setStyleSheet(
      QStringLiteral("QTreeWidget { color: %1; background: %2; alternate-background-color: %3; }"
                     "QTreeWidget::item:selected { background: %4; color: %5; }"
                     "QHeaderView::section { color: %1; background: %2; border: 1px solid %3; }")
          .arg(theme.TextColor.name(), theme.BackgroundDarkColor.name(), theme.GaugeDigitBackColor.name(),
               theme.ListSelectedColor.name(), theme.ListSelectedTextColor.name()));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(listBoxErrors_);
  buttonClose_ = new QPushButton(Translated(QStringLiteral("Close")), PanelMain());
  connect(buttonClose_, &QPushButton::clicked, this, &QDialog::close);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addWidget(PlacedStatusLine());
  layout->addWidget(buttonClose_, 0, Qt::AlignRight);
}

// Reads top-level rows only, since AddRow adds nothing else, and joins every column in order with
// ';'.
QStringList TFormErrorInfo::Lines() const {
  QStringList lines;
  for (int row = 0; row < listBoxErrors_->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = listBoxErrors_->topLevelItem(row);
    QStringList columns;
    for (int column = 0; column < listBoxErrors_->columnCount(); ++column) columns << item->text(column);
    lines << columns.join(QLatin1Char(';'));
  }
  return lines;
}

void TFormErrorInfo::showEvent(QShowEvent* event) {
  // The base show runs first; FormShow then starts a fresh read on every show.
  TFormBase::showEvent(event);
  FormShow();
}

void TFormErrorInfo::AddRow(const QStringList& columns) {
  listBoxErrors_->addTopLevelItem(new QTreeWidgetItem(columns));
}

void TFormErrorInfo::FormShow() {
  // Cleared before the job starts so rows from an earlier read never sit beside the new result.
  listBoxErrors_->clear();
  // ReadingText labels the job, and the answer's status and entries are handed on to LogRead.
  StartJob(ReadingText(), [this](TModuleSession& session) {
    return recordjobs::ReadErrorLog(
        session, Answer([this](int status, const std::vector<recordjobs::TErrorLogEntry>& entries) {
          LogRead(status, entries);
        }));
  });
}

void TFormErrorInfo::LogRead(int status, const std::vector<recordjobs::TErrorLogEntry>& entries) {
  // A log that could not be read leaves the list empty: "None" would claim
  // the module has no errors.
  if (status != 0) {
    ShowJobFailure(status);
    return;
  }
  const QString none = Translated(QStringLiteral("None"));
  // An empty log still gets a row, with "None" in all four columns.
  if (entries.empty()) AddRow({none, none, none, none});
  for (const recordjobs::TErrorLogEntry& entry : entries)
    // The entry holds the English texts of the module's code; they are texts
    // of the string table.
    AddRow({QString::number(entry.Code), Translated(QString::fromStdString(entry.Description)),
            Fixed(entry.Timestamp * 0.001, 3), Translated(QString::fromStdString(entry.Severity))});
}
