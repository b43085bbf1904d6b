/*
 * Runs a typed condition over the played log and moves the player through the spans where it
 * holds. Search compiles the condition against the open log and keeps the resulting TLogFind.
 * Publish passes on its spans, and its row mask when Filter is ticked. Enter, Next and Previous
 * call Search first, so text typed but not yet entered is found before the player moves.
 */
#include "workspace/logs/datalogfindbar.h"

#include "channels/logging/datalogreader.h"
#include "logmath/logformula.h"
#include "logmath/logseries.h"
#include "shell/widgets/core.h"
#include "workspace/logs/datalogformulas.h"
#include "workspace/logs/datalogplayer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TDataLogFindBar::TDataLogFindBar(TDataLogPlayer* player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      conditionEdit_(new QLineEdit(this)),
      previousButton_(new QToolButton(this)),
      nextButton_(new QToolButton(this)),
      filterBox_(new QCheckBox(Translated(QStringLiteral("Filter")), this)),
      resultLabel_(new QLabel(this)) {
  setObjectName(QStringLiteral("DataLogFindBar"));
  conditionEdit_->setPlaceholderText(Translated(QStringLiteral("Find: a condition, e.g. {Engine RPM} > 6000")));
  conditionEdit_->setClearButtonEnabled(true);
  previousButton_->setText(Translated(QStringLiteral("Previous")));
  previousButton_->setToolTip(QStringLiteral("Shift+F3"));
  nextButton_->setText(Translated(QStringLiteral("Next")));
  nextButton_->setToolTip(QStringLiteral("F3"));
  filterBox_->setToolTip(Translated(QStringLiteral("Per-cell tables and scatter count only the rows found")));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(conditionEdit_, 2);
  layout->addWidget(previousButton_);
  layout->addWidget(nextButton_);
  layout->addWidget(filterBox_);
  layout->addWidget(resultLabel_, 1);

  // Enter finds from the played position on, else from the log's start.
  connect(conditionEdit_, &QLineEdit::returnPressed, this, [this] {
    // When no span starts after the played time, Enter falls back to the first span, wrapping to
    // the log's start; with no spans at all, -1 makes MoveTo do nothing.
    if (!Next()) MoveTo(find_.Spans().empty() ? -1 : 0);
  });
  connect(nextButton_, &QToolButton::clicked, this, &TDataLogFindBar::Next);
  connect(previousButton_, &QToolButton::clicked, this, &TDataLogFindBar::Previous);
  connect(filterBox_, &QCheckBox::toggled, this, &TDataLogFindBar::Publish);
  // A newly opened log makes the old spans and row numbers meaningless, so the condition is found
  // again over it.
  connect(player_, &TDataLogPlayer::Opened, this, &TDataLogFindBar::Refresh);
}

void TDataLogFindBar::Refresh() {
  // Clearing the remembered condition defeats Search's early return, so even unchanged text is
  // compiled again.
  found_.clear();
  Search();
}

// Finds the condition as typed, unless it was found already.
void TDataLogFindBar::Search() {
  const QString condition = conditionEdit_->text().trimmed();
  // An empty condition never returns here: it always resets the find and publishes empty spans and
  // an empty filter.
  if (condition == found_ && !condition.isEmpty()) return;
  found_ = condition;
  find_ = TLogFind();
  resultLabel_->setStyleSheet(QString());
  resultLabel_->clear();
  if (!condition.isEmpty() && player_->IsOpen()) {
    TLogFormula formula;
    if (formula.Compile(condition.toStdString(), player_->Log())) {
      find_ = TLogFind(SeriesTimes(player_->Log()), formula.Evaluate(player_->Log()));
      resultLabel_->setText(Translated(QStringLiteral("%1 spans, %2 rows, %3 s"))
                                .arg(find_.Spans().size())
                                .arg(find_.Rows())
                                .arg(find_.Seconds(), 0, 'f', 1));
    } else {
      // A condition that does not compile leaves find_ empty, so Next and Previous find nothing
      // while the error shows.
      resultLabel_->setStyleSheet(QStringLiteral("color: #d04040"));
      resultLabel_->setText(FormulaErrorText(formula.Error(), condition));
    }
  }
  Publish();
}

void TDataLogFindBar::Publish() {
  std::vector<std::pair<double, double>> spans;
  spans.reserve(find_.Spans().size());
  for (const TLogSpan& span : find_.Spans()) spans.emplace_back(span.From, span.To);
  emit SpansChanged(spans);
  // An empty vector means every row counts; the mask is sent only while Filter is ticked and a
  // condition is set.
  emit FilterChanged(filterBox_->isChecked() && !found_.isEmpty() ? find_.Mask() : std::vector<std::uint8_t>());
}

bool TDataLogFindBar::Next() {
  Search();
  return MoveTo(find_.Next(player_->Time()));
}

bool TDataLogFindBar::Previous() {
  Search();
  return MoveTo(find_.Previous(player_->Time()));
}

bool TDataLogFindBar::MoveTo(int span) {
  // A negative span means none was found, and the player stays where it is.
  if (span < 0 || !player_->IsOpen()) return false;
  player_->SetPosition(find_.Spans()[static_cast<std::size_t>(span)].FirstRow);
  return true;
}
