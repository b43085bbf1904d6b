/*
 * Shows, under a log's graphs, the selected range's start, end, length and row count, with a table
 * of each graphed channel's minimum, maximum and average over that range, and lets the range be
 * written out as a log of its own. The graph drives the panel: its RangeChanged signal calls
 * Refresh. Refresh hides the panel while there is no range or no open log, and otherwise rebuilds
 * the label and the table from the graph's range and the player's log. Exporting starts in
 * ExportClicked, which offers a file name and passes the chosen path to ExportRange.
 */
#include "workspace/logs/datalograngepanel.h"

#include "channels/logging/datalogcut.h"
#include "channels/logging/datalogreader.h"
#include "dialogs/questions.h"
#include "shell/widgets/core.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/datalogplayer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <numeric>
#include <vector>

TDataLogRangePanel::TDataLogRangePanel(TDataLogGraph* graph, TDataLogPlayer* player, QWidget* parent)
    : QWidget(parent),
      graph_(graph),
      player_(player),
      spanLabel_(new QLabel(this)),
      figures_(new QTableWidget(0, 4, this)),
      exportButton_(new QPushButton(Translated(QStringLiteral("Export Range...")), this)) {
  figures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  figures_->verticalHeader()->hide();
  figures_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  figures_->horizontalHeader()->setStretchLastSection(true);
  // Room for the header and five graphs; more scroll.
  constexpr int shownGraphs = 5;
  // The table is capped at the header plus five rows, with the frame counted twice (top and
  // bottom); e.g. a 25 px header, 30 px rows and a 1 px frame give 25 + 5 × 30 + 2 = 177 px.
  figures_->setMaximumHeight(figures_->horizontalHeader()->sizeHint().height() +
                             shownGraphs * figures_->verticalHeader()->defaultSectionSize() +
                             2 * figures_->frameWidth());
  auto* top = new QHBoxLayout;
  top->addWidget(spanLabel_, 1);
  top->addWidget(exportButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addLayout(top);
  layout->addWidget(figures_);
  connect(graph_, &TDataLogGraph::RangeChanged, this, &TDataLogRangePanel::Refresh);
  connect(exportButton_, &QPushButton::clicked, this, &TDataLogRangePanel::ExportClicked);
  // Called once here so the panel starts hidden or filled to match the graph's state, before any
  // RangeChanged arrives.
  Refresh();
}

void TDataLogRangePanel::Refresh() {
  // Visibility is set before the early return, so losing the range or closing the log hides the
  // panel and its stale figures with it.
  setVisible(graph_->HasRange() && player_->IsOpen());
  if (!graph_->HasRange() || !player_->IsOpen()) return;
  const TDataLogReader& log = player_->Log();
  // The row count shown is end minus first; e.g. rows 100 and 250 give 150 rows.
  const auto [first, end] = graph_->RangeRows();
  spanLabel_->setText(Translated(QStringLiteral("Range %1 s to %2 s (%3 s, %4 rows)"))
                          .arg(graph_->RangeStart(), 0, 'f', 2)
                          .arg(graph_->RangeEnd(), 0, 'f', 2)
                          .arg(graph_->RangeEnd() - graph_->RangeStart(), 0, 'f', 2)
                          .arg(end - first));
  // The header labels are set on every refresh rather than once, so a refresh after a language
  // change translates them again.
  figures_->setHorizontalHeaderLabels({Translated(QStringLiteral("Channel")), Translated(QStringLiteral("Minimum")),
                                       Translated(QStringLiteral("Maximum")), Translated(QStringLiteral("Average"))});
  const std::vector<int> columns = graph_->Columns();
  // One table row per graph; setRowCount also drops rows left over from a refresh that had more
  // graphs.
  figures_->setRowCount(static_cast<int>(columns.size()));
  for (int graph = 0; graph < static_cast<int>(columns.size()); ++graph) {
    // Columns() holds one log column index per graph, in graph order, so the table row for graph i
    // takes its figures from RangeSpan(i).
    const TDataLogColumn& column = log.Columns()[static_cast<std::size_t>(columns[static_cast<std::size_t>(graph)])];
    const TDataLogSpan span = graph_->RangeSpan(graph);
    const QStringList texts{QString::fromStdString(column.Name), TDataLogGraph::FigureText(span.Min, column.Decimals),
                            TDataLogGraph::FigureText(span.Max, column.Decimals),
                            TDataLogGraph::FigureText(span.Average, column.Decimals + 1)};
    // New items are made on each refresh; setItem hands them to the table, which replaces the
    // previous item in that cell.
    for (int i = 0; i < texts.size(); ++i) figures_->setItem(graph, i, new QTableWidgetItem(texts[i]));
  }
}

bool TDataLogRangePanel::ExportRange(const QString& path) {
  // The same guard as Refresh, because ExportRange is public and can be called while the panel is
  // hidden.
  if (!graph_->HasRange() || !player_->IsOpen()) return false;
  const TDataLogReader& log = player_->Log();
  // Every column of the log is written, not just the graphed ones: iota fills 0 to ColumnCount -
  // 1, e.g. 0, 1, 2, 3 for four columns.
  std::vector<int> columns(static_cast<std::size_t>(log.ColumnCount()));
  std::iota(columns.begin(), columns.end(), 0);
  std::string message;
  // SaveDataLogCut reports failure through its return value and puts the reason in message, which
  // is shown to the user below.
  if (SaveDataLogCut(path.toStdString(), player_->FileName().toStdString(), log, graph_->RangeStart(),
                     graph_->RangeEnd(), columns, message))
    return true;
  TQuestions::Current().Inform(
      Translated(QStringLiteral("The range cannot be exported: %1")).arg(QString::fromStdString(message)),
      TQuestions::Tone::Error);
  return false;
}

// Offered beside the played log, named after it and the range.
void TDataLogRangePanel::ExportClicked() {
  const QFileInfo played(player_->FileName());
  // Start and end are rounded to whole seconds; e.g. run.csv played over 12.4 s to 57.6 s offers
  // run_12-58.csv in run.csv's own folder.
  const QString name = QStringLiteral("%1_%2-%3.csv")
                           .arg(played.completeBaseName())
                           .arg(graph_->RangeStart(), 0, 'f', 0)
                           .arg(graph_->RangeEnd(), 0, 'f', 0);
  QFileDialog dialog(window(), Translated(QStringLiteral("Export Range")), played.dir().filePath(name),
                     Translated(QStringLiteral("Data logs (*.csv)")));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog is run through TQuestions. Cancelling, or accepting with no file, returns without
  // exporting.
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ExportRange(dialog.selectedFiles().constFirst());
}
