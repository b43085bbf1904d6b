/*
 * Implements the analysis tool window. The controls feed Refresh, which rebuilds three things from
 * the chosen log channel over the shown table: the cell statistics, the suggested fuel changes and
 * both overlays. It then gives the grid the chosen overlay, lists the suggestions and writes in
 * the note why there are none. SetLog, SetTable and each option change lead to Refresh. Model
 * edits lead to it through a zero-delay single-shot timer, so a burst of dataChanged signals
 * refreshes once. Tables whose suggestions were applied are remembered until the next SetLog.
 */
#include "workspace/dataloganalysisform.h"

#include "channels/logging/datalogreader.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "workspace/datalogoverlay.h"
#include "workspace/zrstringgridmanager.h"
#include "workspace/zrtablemodel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString AxisText(const TZRAxis* axis, int index) {
  // Pressure axis values get two decimals and every other axis none; a null axis gives an empty
  // text.
  return axis ? TZRTableModel::FormatAxisValue(axis->GetValue(index), axis->AxisId() == ZRAxisPressure ? 2 : 0)
              : QString();
}

QString AxisHeader(const TZRAxis* axis) { return axis ? TZRStringGridManager::AxisTitle(axis->AxisId()) : QString(); }

// A measured air/fuel ratio: the wide-band channel, or a channel named as an
// AFR that is not a target. The corrections scale fuel by measured / target,
// which means nothing for any other quantity (an RPM average would ask for
// the largest change everywhere).
bool IsMeasuredAfr(const TDataLogColumn& column) {
  // A column passes either by its channel id or by its name. A name holding both "AFR" and
  // "Target" is not taken as measured.
  if (column.ChannelId == TDataLogAnalysisForm::DefaultChannel) return true;
  return column.Name.find("AFR") != std::string::npos && column.Name.find("Target") == std::string::npos;
}

}  // namespace

TDataLogAnalysisForm::TDataLogAnalysisForm(TZRTableModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(Translated(QStringLiteral("Log Statistics and Suggestions")));
  BuildControls();
  refreshLater_ = new QTimer(this);
  refreshLater_->setSingleShot(true);
  connect(refreshLater_, &QTimer::timeout, this, &TDataLogAnalysisForm::Refresh);
  if (model_) {
    // start(0) on a pending single-shot timer restarts it, so many changes in one event-loop turn
    // give one Refresh. Without a log there is nothing to recompute.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] {
      if (log_ != nullptr) refreshLater_->start(0);
    });
  }
  Refresh();
}

TDataLogAnalysisForm::~TDataLogAnalysisForm() {
  // The model's overlay is cleared only when it is one of this form's. These overlays die with the
  // form, and an overlay set by someone else must stay.
  if (model_ && model_->Overlay() != nullptr &&
      (model_->Overlay() == statistics_.get() || model_->Overlay() == changes_.get()))
    model_->SetOverlay(nullptr);
}

void TDataLogAnalysisForm::BuildControls() {
  channelBox_ = new QComboBox(this);
  showBox_ = new QComboBox(this);
  showBox_->addItem(Translated(QStringLiteral("Values")));
  showBox_->addItem(Translated(QStringLiteral("Log Statistics")));
  showBox_->addItem(Translated(QStringLiteral("Suggestions")));
  targetTableButton_ = new QRadioButton(Translated(QStringLiteral("Target AFR Table")), this);
  targetConstantButton_ = new QRadioButton(Translated(QStringLiteral("Constant")), this);
  // Constant is the default; SetTable switches to the table target whenever the position has one.
  targetConstantButton_->setChecked(true);
  targetSpin_ = new QDoubleSpinBox(this);
  targetSpin_->setRange(5.0, 25.0);
  targetSpin_->setDecimals(1);
  targetSpin_->setSingleStep(0.1);
  targetSpin_->setValue(TZRCorrectionOptions{}.TargetAfr);
  minRowsSpin_ = new QSpinBox(this);
  minRowsSpin_->setRange(1, 100000);
  minRowsSpin_->setValue(TZRCorrectionOptions{}.MinRows);
  maxChangeSpin_ = new QDoubleSpinBox(this);
  maxChangeSpin_->setRange(0.5, 100.0);
  maxChangeSpin_->setDecimals(1);
  maxChangeSpin_->setValue(TZRCorrectionOptions{}.MaxChange);
  list_ = new QTableWidget(0, 6, this);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  noteLabel_ = new QLabel(this);
  noteLabel_->setWordWrap(true);
  applyButton_ = new QPushButton(Translated(QStringLiteral("Apply Suggestions")), this);

  auto* target = new QHBoxLayout;
  target->addWidget(targetTableButton_);
  target->addWidget(targetConstantButton_);
  target->addWidget(targetSpin_);
  auto* form = new QFormLayout;
  form->addRow(Translated(QStringLiteral("Channel")), channelBox_);
  form->addRow(Translated(QStringLiteral("Show in Grid")), showBox_);
  form->addRow(Translated(QStringLiteral("Target AFR")), target);
  form->addRow(Translated(QStringLiteral("Minimum Rows")), minRowsSpin_);
  form->addRow(Translated(QStringLiteral("Maximum Change (%)")), maxChangeSpin_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(applyButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(list_, 1);
  layout->addWidget(noteLabel_);
  layout->addLayout(buttons);

  connect(channelBox_, &QComboBox::currentIndexChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(showBox_, &QComboBox::currentIndexChanged, this, &TDataLogAnalysisForm::ShowOverlay);
  connect(targetTableButton_, &QRadioButton::toggled, this, &TDataLogAnalysisForm::Refresh);
  connect(targetSpin_, &QDoubleSpinBox::valueChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(minRowsSpin_, &QSpinBox::valueChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(maxChangeSpin_, &QDoubleSpinBox::valueChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(applyButton_, &QPushButton::clicked, this, &TDataLogAnalysisForm::ApplyClicked);
}

void TDataLogAnalysisForm::SetLog(const TDataLogReader* log) {
  log_ = log;
  applied_.clear();
  FillChannels();
  Refresh();
}

// The log's channels by name; the wide-band AFR chosen where the log has it,
// else the first other measured AFR.
void TDataLogAnalysisForm::FillChannels() {
  // The blocker keeps clear and addItem from calling Refresh through currentIndexChanged. SetLog
  // calls Refresh itself once the list is filled.
  const QSignalBlocker quiet(channelBox_);
  channelBox_->clear();
  if (log_ == nullptr) return;
  for (const TDataLogColumn& column : log_->Columns()) channelBox_->addItem(QString::fromStdString(column.Name));
  int chosen = log_->FindColumn(DefaultChannel);
  const auto& columns = log_->Columns();
  // The loop runs only while nothing is chosen, so it stops at the first measured AFR. With none,
  // setCurrentIndex(max(-1, 0)) picks the first column.
  for (std::size_t i = 0; chosen < 0 && i < columns.size(); ++i)
    if (IsMeasuredAfr(columns[i])) chosen = static_cast<int>(i);
  channelBox_->setCurrentIndex(std::max(chosen, 0));
}

bool TDataLogAnalysisForm::ChannelIsAfr() const {
  const int index = channelBox_->currentIndex();
  // The index is checked against the log's columns because the box is empty without a log and
  // currentIndex is then -1.
  return log_ != nullptr && index >= 0 && static_cast<std::size_t>(index) < log_->Columns().size() &&
         IsMeasuredAfr(log_->Columns()[static_cast<std::size_t>(index)]);
}

void TDataLogAnalysisForm::SetTable(TZRTableData* table, const TZRDeviceMap* deviceMap) {
  table_ = table;
  deviceMap_ = deviceMap;
  {
    // The position's own target where it has one.
    const QSignalBlocker quietTable(targetTableButton_), quietConstant(targetConstantButton_);
    (TargetTable() ? targetTableButton_ : targetConstantButton_)->setChecked(true);
  }
  Refresh();
}

void TDataLogAnalysisForm::SetShows(Shows shows) { showBox_->setCurrentIndex(static_cast<int>(shows)); }

TDataLogAnalysisForm::Shows TDataLogAnalysisForm::CurrentShows() const {
  return static_cast<Shows>(showBox_->currentIndex());
}

// Only the three spin values are taken; every other option keeps its TZRCorrectionOptions default.
TZRCorrectionOptions TDataLogAnalysisForm::Options() const {
  TZRCorrectionOptions options;
  options.MinRows = minRowsSpin_->value();
  options.MaxChange = maxChangeSpin_->value();
  options.TargetAfr = targetSpin_->value();
  return options;
}

const TZRTableData* TDataLogAnalysisForm::TargetTable() const {
  // Without a table or a device map there is no target table, and Refresh then disables the table
  // button.
  if (table_ == nullptr || deviceMap_ == nullptr) return nullptr;
  return TZRCellCorrections::TargetAfrTable(*deviceMap_, *table_);
}

void TDataLogAnalysisForm::Refresh() {
  const TZRTableData* target = TargetTable();
  targetTableButton_->setEnabled(target != nullptr);
  // When the table target goes away the constant takes over, so byTable is true only with a
  // target.
  if (target == nullptr && targetTableButton_->isChecked()) targetConstantButton_->setChecked(true);
  const bool byTable = target != nullptr && targetTableButton_->isChecked();
  targetSpin_->setEnabled(!byTable);

  // The old overlays stay alive until the model shows the new ones.
  std::unique_ptr<TDataLogStatisticsOverlay> statistics;
  std::unique_ptr<TCellChangesOverlay> changes;
  std::vector<TZRCellChange> suggestions;
  if (table_ != nullptr && log_ != nullptr) {
    statistics = std::make_unique<TDataLogStatisticsOverlay>(
        DataLogCellStatistics(*log_, *table_, channelBox_->currentIndex()));
    // Suggestions need a fuel table, a measured AFR channel and a table not yet applied from this
    // log. Otherwise the list stays empty, but the changes overlay is still built from it.
    if (table_->Kind() == ZRKindFuel && ChannelIsAfr() && !Applied())
      suggestions = TZRCellCorrections::Suggest(*table_, statistics->Statistics(), byTable ? target : nullptr,
                                                Options());
    changes = std::make_unique<TCellChangesOverlay>(suggestions, table_->Decimals());
  }
  // The swap leaves the old overlays in the local pointers until the function returns, after
  // ShowOverlay has given the model the new ones. The model therefore never points at a destroyed
  // overlay.
  statistics_.swap(statistics);
  changes_.swap(changes);
  suggestions_ = std::move(suggestions);
  ShowOverlay();
  FillList();
  noteLabel_->setText(Note());
  applyButton_->setEnabled(!suggestions_.empty());
}

void TDataLogAnalysisForm::ShowOverlay() {
  if (!model_) return;
  const TZRCellOverlay* overlay = nullptr;
  if (CurrentShows() == Shows::Statistics) overlay = statistics_.get();
  if (CurrentShows() == Shows::Suggestions) overlay = changes_.get();
  // SetOverlay is called only on a change. Values gives null, which takes any overlay off the
  // grid.
  if (overlay != model_->Overlay()) model_->SetOverlay(overlay);
}

void TDataLogAnalysisForm::FillList() {
  const TZRAxis* rows = table_ ? table_->RowAxis() : nullptr;
  const TZRAxis* columns = table_ ? table_->ColumnAxis() : nullptr;
  list_->setHorizontalHeaderLabels({AxisHeader(rows), AxisHeader(columns), Translated(QStringLiteral("Rows")),
                                    Translated(QStringLiteral("Average")), Translated(QStringLiteral("Now")),
                                    Translated(QStringLiteral("Suggested"))});
  // One list row per suggested cell; the row axis value comes first and the column axis value
  // second, as in the headers.
  list_->setRowCount(static_cast<int>(suggestions_.size()));
  const int decimals = table_ ? table_->Decimals() : 0;
  for (int i = 0; i < list_->rowCount(); ++i) {
    const TZRCellChange& change = suggestions_[static_cast<std::size_t>(i)];
    // statistics_ is set whenever suggestions_ is non-empty, because Refresh builds both in the
    // same branch.
    const TZRCellStatistics& cells = statistics_->Statistics();
    const QStringList texts{AxisText(rows, change.Row),
                            AxisText(columns, change.Column),
                            QString::number(cells.Count(change.Column, change.Row)),
                            QString::number(cells.Average(change.Column, change.Row), 'f', 2),
                            TZRTableModel::FormatValue(change.OldValue, decimals),
                            TZRTableModel::FormatValue(change.NewValue, decimals)};
    for (int column = 0; column < texts.size(); ++column)
      list_->setItem(i, column, new QTableWidgetItem(texts[column]));
  }
}

// Why there is nothing to suggest, or how much there is.
QString TDataLogAnalysisForm::Note() const {
  if (log_ == nullptr) return Translated(QStringLiteral("No log is open."));
  if (table_ == nullptr) return Translated(QStringLiteral("No table is shown."));
  // statistics_ exists here because Refresh builds it whenever a log and a table are set, which
  // the two checks above ensure.
  if (statistics_->Statistics().Total() == 0)
    return Translated(QStringLiteral("No row of the log falls into this table (the log needs the channels of its axes)."));
  if (table_->Kind() != ZRKindFuel) return Translated(QStringLiteral("Suggestions are made for fuel tables."));
  if (!ChannelIsAfr())
    return Translated(QStringLiteral("Suggestions are made from a measured air/fuel ratio: choose the log's AFR channel."));
  if (Applied())
    return Translated(QStringLiteral("The suggestions of this log were applied to this table; record a new log."));
  return Translated(QStringLiteral("%1 of %2 log rows in the table; %3 cells to change."))
      .arg(statistics_->Statistics().Total())
      .arg(log_->RowCount())
      .arg(suggestions_.size());
}

void TDataLogAnalysisForm::ApplyClicked() {
  if (table_ == nullptr || suggestions_.empty()) return;
  // The table is recorded before the signal, so the Refresh that follows already suggests nothing
  // for it.
  applied_.push_back(table_);
  emit ApplySuggestions(table_, suggestions_);
  Refresh();
}

bool TDataLogAnalysisForm::Applied() const {
  // applied_ is cleared only by SetLog, so moving to another table and back still counts that
  // table as applied.
  return std::find(applied_.begin(), applied_.end(), table_) != applied_.end();
}
