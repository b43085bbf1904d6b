/*
 * Shows a data log's statistics and fuel suggestions over the cells of the table on screen, and
 * lists the suggested changes. Each setter and every control lead into Refresh, which rebuilds the
 * statistics overlay and has Correct recompute the suggestions. ShowOverlay, FillList and Note
 * then show the results. The model shows one overlay at a time; the two this form builds are owned
 * here as statistics_ and corrections_, and the destructor takes back either one. The map the log
 * ran on is found by the log's map hash, in the history store or else the module copy, and is
 * cached until the hash or a source changes.
 */
#include "workspace/logs/dataloganalysisform.h"

#include "channels/logging/datalogpair.h"
#include "channels/logging/datalogreader.h"
#include "dialogs/questions.h"
#include "history/historystore.h"
#include "logmaps/logfuelsuggestion.h"
#include "map/model/zraxis.h"
#include "map/model/zrmap.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"
#include "workspace/logs/datalogoverlay.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString AxisText(const TZRAxis* axis, int index) {
  // Pressure axes get two decimals, other axes none. A missing axis gives an empty text.
  return axis ? TZRTableModel::FormatAxisValue(axis->GetValue(index), axis->AxisId() == ZRAxisPressure ? 2 : 0)
              : QString();
}

QString AxisHeader(const TZRAxis* axis) { return axis ? TZRStringGridManager::AxisTitle(axis->AxisId()) : QString(); }

QDoubleSpinBox* MakeSpin(QWidget* parent, double low, double high, int decimals, double step, double value) {
  auto* spin = new QDoubleSpinBox(parent);
  spin->setRange(low, high);
  spin->setDecimals(decimals);
  spin->setSingleStep(step);
  spin->setValue(value);
  return spin;
}

// "Steady state: 120 rows".
QString FilterText(int filter, long long removed) {
  // The translated filter name gets a capital first letter.
  QString name = Translated(QString::fromLatin1(ZRFuelFilterName(filter)));
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return Translated(QStringLiteral("%1: %2 rows")).arg(name).arg(removed);
}

}  // namespace

TDataLogAnalysisForm::TDataLogAnalysisForm(TZRTableModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setWindowTitle(Translated(QStringLiteral("Log Statistics and Suggestions")));
  showBox_ = new QComboBox(this);
  // The item order must match the Shows enum, since SetShows and CurrentShows cast between the
  // index and the enum.
  for (const char* shows : {"Values", "Log Statistics", "Suggestions", "Weighted Hits", "Error (%)"})
    showBox_->addItem(Translated(QString::fromLatin1(shows)));
  // Seven columns, labelled by FillList: row axis, column axis, hits, error, logged, now,
  // suggested.
  list_ = new QTableWidget(0, 7, this);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  // Each column as wide as its header in any language; the list scrolls
  // sideways rather than cutting one.
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->horizontalHeader()->setStretchLastSection(true);
  noteLabel_ = new QLabel(this);
  noteLabel_->setWordWrap(true);
  applyButton_ = new QPushButton(Translated(QStringLiteral("Apply Suggestions")), this);
  flaggedBox_ = new QCheckBox(Translated(QStringLiteral("Also change the cells edited since the log")), this);

  auto* shows = new QFormLayout;
  shows->addRow(Translated(QStringLiteral("Show in Grid")), showBox_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(flaggedBox_);
  buttons->addStretch(1);
  buttons->addWidget(applyButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(shows);
  layout->addLayout(BuildChannelControls());
  layout->addLayout(BuildCorrectionControls());
  layout->addWidget(list_, 1);
  layout->addWidget(noteLabel_);
  layout->addLayout(buttons);
  connect(showBox_, &QComboBox::currentIndexChanged, this, &TDataLogAnalysisForm::ShowOverlay);
  connect(applyButton_, &QPushButton::clicked, this, &TDataLogAnalysisForm::ApplyClicked);
  connect(flaggedBox_, &QCheckBox::toggled, this, &TDataLogAnalysisForm::Refresh);

  refreshLater_ = new QTimer(this);
  refreshLater_->setSingleShot(true);
  connect(refreshLater_, &QTimer::timeout, this, &TDataLogAnalysisForm::Refresh);
  if (model_) {
    // Cell edits trigger one refresh after the current event rather than one per changed cell.
    // Without a log there is nothing to recompute.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] {
      if (log_ != nullptr) refreshLater_->start(0);
    });
  }
  // Sets the enabled states and the note for the empty state.
  Refresh();
}

TDataLogAnalysisForm::~TDataLogAnalysisForm() {
  // Only an overlay this form owns is taken from the model.
  if (model_ && model_->Overlay() != nullptr &&
      (model_->Overlay() == statistics_.get() || model_->Overlay() == corrections_.get()))
    model_->SetOverlay(nullptr);
}

// The per-cell table: which channel, which figure.
QLayout* TDataLogAnalysisForm::BuildChannelControls() {
  channelBox_ = new QComboBox(this);
  figureBox_ = new QComboBox(this);
  // The order must match TDataLogStatisticsOverlay::Figure, since Refresh casts the index.
  // SetSecondLog appends the difference after these five.
  for (const char* figure : {"Count", "Average", "Minimum", "Maximum", "Spread"})
    figureBox_->addItem(Translated(QString::fromLatin1(figure)));
  figureBox_->setCurrentIndex(static_cast<int>(TDataLogStatisticsOverlay::Figure::Average));
  // Wide enough for its items in any language chosen later.
  figureBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(Translated(QStringLiteral("Statistics of")), this));
  row->addWidget(channelBox_, 1);
  row->addWidget(figureBox_);
  connect(channelBox_, &QComboBox::currentIndexChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(figureBox_, &QComboBox::currentIndexChanged, this, &TDataLogAnalysisForm::Refresh);
  return row;
}

QLayout* TDataLogAnalysisForm::BuildCorrectionControls() {
  const TZRFuelCorrectionOptions defaults;
  readingBox_ = new QComboBox(this);
  auto* filters = new QGroupBox(Translated(QStringLiteral("Filters (rows removed)")), this);
  auto* filterGrid = new QGridLayout(filters);
  // Every filter starts on. The grid places two per row, so filter 3 sits at row 1, column 1.
  for (int f = 0; f < ZRFilterCount; ++f) {
    auto* box = new QCheckBox(FilterText(f, 0), filters);
    box->setChecked(true);
    filterGrid->addWidget(box, f / 2, f % 2);
    connect(box, &QCheckBox::toggled, this, &TDataLogAnalysisForm::Refresh);
    filterBoxes_[static_cast<std::size_t>(f)] = box;
  }
  delayBox_ = new QCheckBox(Translated(QStringLiteral("Sensor delay (s), idle to redline")), this);
  delayBox_->setChecked(defaults.DelayCorrection);
  delayIdleSpin_ = MakeSpin(this, 0.0, 2.0, 3, 0.01, defaults.DelayAtIdle);
  delayRedlineSpin_ = MakeSpin(this, 0.0, 2.0, 3, 0.01, defaults.DelayAtRedline);
  targetTableButton_ = new QRadioButton(Translated(QStringLiteral("Target AFR Table")), this);
  targetConstantButton_ = new QRadioButton(Translated(QStringLiteral("Constant")), this);
  targetConstantButton_->setChecked(true);
  // Lambda below 3, an air/fuel ratio above: the corrector tells them apart.
  targetSpin_ = MakeSpin(this, 0.5, 25.0, 2, 0.1, defaults.Cell.TargetAfr);
  // Shown without decimals; Options truncates the value to an int.
  minHitsSpin_ = MakeSpin(this, 1.0, 100000.0, 0, 5.0, defaults.Cell.MinRows);
  maxChangeSpin_ = MakeSpin(this, 0.5, 100.0, 1, 1.0, defaults.Cell.MaxChange);

  auto* delay = new QHBoxLayout;
  delay->addWidget(delayBox_);
  delay->addWidget(delayIdleSpin_);
  delay->addWidget(delayRedlineSpin_);
  auto* target = new QHBoxLayout;
  target->addWidget(targetTableButton_);
  target->addWidget(targetConstantButton_);
  target->addWidget(targetSpin_);
  auto* form = new QFormLayout;
  form->addRow(Translated(QStringLiteral("Wide-band Channel")), readingBox_);
  form->addRow(filters);
  form->addRow(delay);
  form->addRow(Translated(QStringLiteral("Target")), target);
  form->addRow(Translated(QStringLiteral("Minimum Weighted Hits")), minHitsSpin_);
  form->addRow(Translated(QStringLiteral("Maximum Change (%)")), maxChangeSpin_);

  connect(readingBox_, &QComboBox::currentIndexChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(delayBox_, &QCheckBox::toggled, this, &TDataLogAnalysisForm::Refresh);
  // Any option change recomputes the suggestions at once.
  for (QDoubleSpinBox* spin : {delayIdleSpin_, delayRedlineSpin_, targetSpin_, minHitsSpin_, maxChangeSpin_})
    connect(spin, &QDoubleSpinBox::valueChanged, this, &TDataLogAnalysisForm::Refresh);
  connect(targetTableButton_, &QRadioButton::toggled, this, &TDataLogAnalysisForm::Refresh);
  return form;
}

// Without a log there is nothing to show over the cells: the grid goes
// back to the values, which can be typed into again.
void TDataLogAnalysisForm::SetLog(const TDataLogReader* log) {
  log_ = log;
  // Applied tables and the cached logged map belong to the previous log.
  applied_.clear();
  logged_ = nullptr;
  if (log_ == nullptr) {
    // Blocked so the switch to values does not run ShowOverlay before the channels are refilled.
    // The Refresh below runs it once.
    const QSignalBlocker quiet(showBox_);
    SetShows(Shows::Values);
  }
  FillChannels();
  Refresh();
}

void TDataLogAnalysisForm::ChannelsChanged() {
  // Both choices are kept by name across the refill. A name no longer present leaves FillChannels'
  // default.
  const QString channel = channelBox_->currentText(), reading = readingBox_->currentText();
  FillChannels();
  for (const auto& [box, text] : {std::pair{channelBox_, channel}, std::pair{readingBox_, reading}}) {
    const QSignalBlocker quiet(box);
    if (const int kept = box->findText(text); kept >= 0) box->setCurrentIndex(kept);
  }
  Refresh();
}

// The difference is offered while there is a second log to take it from.
void TDataLogAnalysisForm::SetSecondLog(const TDataLogReader* second) {
  second_ = second;
  // The difference item sits at this index, after the five base figures.
  constexpr int difference = static_cast<int>(TDataLogStatisticsOverlay::Figure::AverageDifference);
  {
    const QSignalBlocker quiet(figureBox_);
    // Removed when the second log goes, with Average chosen instead if it was selected. It is
    // added once when a second log comes.
    if (second_ == nullptr && figureBox_->count() > difference) {
      if (figureBox_->currentIndex() == difference)
        figureBox_->setCurrentIndex(static_cast<int>(TDataLogStatisticsOverlay::Figure::Average));
      figureBox_->removeItem(difference);
    } else if (second_ != nullptr && figureBox_->count() == difference) {
      figureBox_->addItem(Translated(QStringLiteral("Average Difference (Overlay - Log)")));
    }
  }
  Refresh();
}

void TDataLogAnalysisForm::SetRowFilter(std::vector<std::uint8_t> rows) {
  rowFilter_ = std::move(rows);
  Refresh();
}

// The chosen channel's statistics over the second log, where it has the
// channel.
std::optional<TZRCellStatistics> TDataLogAnalysisForm::SecondStatistics() const {
  const int channel = channelBox_->currentIndex();
  if (second_ == nullptr || log_ == nullptr || table_ == nullptr || channel < 0 || channel >= log_->ColumnCount())
    return std::nullopt;
  // The first log's chosen column is matched by name in the second log. All of the second log's
  // map rows are used, without the row filter.
  const int column = datalog::MatchingColumn(*second_, log_->Columns()[static_cast<std::size_t>(channel)]);
  return logmaps::CellStatistics(*second_, *table_, column, logmaps::MapRows(*second_).Rows);
}

// The log's channels by name; the wide-band AFR chosen where the log has
// it, else the first other measured air/fuel ratio or lambda, for both the
// statistics and the corrections.
void TDataLogAnalysisForm::FillChannels() {
  // Blocked so the refill triggers no Refresh per item; the callers refresh once.
  const QSignalBlocker quietChannel(channelBox_), quietReading(readingBox_);
  channelBox_->clear();
  readingBox_->clear();
  if (log_ == nullptr) return;
  const auto& columns = log_->Columns();
  for (const TDataLogColumn& column : columns) {
    channelBox_->addItem(QString::fromStdString(column.Name));
    readingBox_->addItem(QString::fromStdString(column.Name));
  }
  const int chosen = logmaps::DefaultReadingColumn(*log_);
  // When no reading column is found, the statistics fall back to the first column. The reading box
  // keeps the negative index, and Correct then reports that no measured ratio is chosen.
  channelBox_->setCurrentIndex(std::max(chosen, 0));
  readingBox_->setCurrentIndex(chosen);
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

void TDataLogAnalysisForm::SetHistory(THistoryStore* history) {
  history_ = history;
  // Looked up again by the next Correct, since the new history may keep the map.
  logged_ = nullptr;
  Refresh();
}

void TDataLogAnalysisForm::SetModuleCopy(const TZRMap* map) {
  moduleCopy_ = map;
  logged_ = nullptr;
  Refresh();
}

const TZRTableData* TDataLogAnalysisForm::LoggedTable(const std::string& hash) {
  // Looked up again when the hash changes or nothing was found before.
  if (hash != loggedHash_ || logged_ == nullptr) {
    loggedHash_ = hash;
    logged_ = FindLoggedMap(hash);
  }
  if (logged_ == nullptr || deviceMap_ == nullptr) return nullptr;
  // The fuel table is taken from the logged map at the shown table's position and name.
  return logmaps::FuelTable(*logged_, logmaps::PositionOf(*deviceMap_, *table_), table_->Name());
}

// The history first: it keeps every map the module had, also after the
// module got another.
const TZRMap* TDataLogAnalysisForm::FindLoggedMap(const std::string& hash) {
  // loggedMap_ owns a map loaded from history; the module copy is returned without being owned.
  loggedMap_.reset();
  if (hash.empty()) return nullptr;
  std::vector<THistoryRevision> revisions;
  if (history_ != nullptr && history_->IsOpen() &&
      history_->RevisionsWithHash(QString::fromStdString(hash), revisions) && !revisions.empty())
    loggedMap_ = history_->LoadMap(revisions.back().Id);
  if (loggedMap_ != nullptr) return loggedMap_.get();
  QString unhashed;
  // The module copy counts only when its own hash equals the log's.
  if (moduleCopy_ != nullptr && THistoryStore::MapHash(*moduleCopy_, unhashed).toStdString() == hash)
    return moduleCopy_;
  return nullptr;
}

void TDataLogAnalysisForm::SetShows(Shows shows) { showBox_->setCurrentIndex(static_cast<int>(shows)); }

TDataLogAnalysisForm::Shows TDataLogAnalysisForm::CurrentShows() const {
  return static_cast<Shows>(showBox_->currentIndex());
}

// Correct passes these options on, and ShowOverlay reads MinRows from them.
TZRFuelCorrectionOptions TDataLogAnalysisForm::Options() const {
  TZRFuelCorrectionOptions options;
  options.Cell.MinRows = static_cast<int>(minHitsSpin_->value());
  options.Cell.MaxChange = maxChangeSpin_->value();
  options.Cell.TargetAfr = targetSpin_->value();
  for (std::size_t f = 0; f < filterBoxes_.size(); ++f) options.Filters[f] = filterBoxes_[f]->isChecked();
  options.DelayCorrection = delayBox_->isChecked();
  options.DelayAtIdle = delayIdleSpin_->value();
  options.DelayAtRedline = delayRedlineSpin_->value();
  return options;
}

const TZRTableData* TDataLogAnalysisForm::TargetTable() const {
  if (table_ == nullptr || deviceMap_ == nullptr) return nullptr;
  return TZRCellCorrections::TargetAfrTable(*deviceMap_, *table_);
}

void TDataLogAnalysisForm::Refresh() {
  const TZRTableData* target = TargetTable();
  targetTableButton_->setEnabled(target != nullptr);
  // Without a target table the constant is forced on, and its box is enabled.
  if (target == nullptr && targetTableButton_->isChecked()) targetConstantButton_->setChecked(true);
  targetSpin_->setEnabled(!(target != nullptr && targetTableButton_->isChecked()));
  delayIdleSpin_->setEnabled(delayBox_->isChecked());
  delayRedlineSpin_->setEnabled(delayBox_->isChecked());

  // The old overlays stay alive until the model shows the new ones.
  std::unique_ptr<TDataLogStatisticsOverlay> statistics;
  if (table_ != nullptr && log_ != nullptr) {
    const auto figure = static_cast<TDataLogStatisticsOverlay::Figure>(figureBox_->currentIndex());
    statistics = std::make_unique<TDataLogStatisticsOverlay>(
        logmaps::CellStatistics(*log_, *table_, channelBox_->currentIndex(), logmaps::MapRows(*log_).Rows,
                                rowFilter_),
        figure, figure == TDataLogStatisticsOverlay::Figure::AverageDifference ? SecondStatistics() : std::nullopt);
  }
  // Both overlays are moved into locals, so ShowOverlay always builds a new corrections overlay.
  // The locals free the old ones when Refresh returns.
  const std::unique_ptr<TDataLogStatisticsOverlay> oldStatistics = std::move(statistics_);
  const std::unique_ptr<TFuelCorrectionOverlay> oldCorrections = std::move(corrections_);
  statistics_ = std::move(statistics);
  // Correct fills correction_ and suggestions_ first, because the filter counts, overlay, list and
  // note all read them.
  Correct();
  ShowFilterCounts();
  ShowOverlay();
  FillList();
  noteLabel_->setText(Note());
  applyButton_->setEnabled(!suggestions_.empty());
}

// The corrections of the shown fuel table from the chosen wide-band column,
// or why none were attempted.
void TDataLogAnalysisForm::Correct() {
  // Every result is cleared first. Each early return then leaves an empty correction and, where
  // one is given, the reason in notCorrected_.
  correction_ = {};
  suggestions_.clear();
  listed_.clear();
  flagged_.clear();
  loggedKnown_ = false;
  notCorrected_.clear();
  otherMapRows_ = 0;
  if (log_ == nullptr || table_ == nullptr) return;
  if (table_->Kind() != ZRKindFuel) {
    notCorrected_ = Translated(QStringLiteral("Suggestions are made for fuel tables."));
    return;
  }
  const int reading = readingBox_->currentIndex();
  // A formula channel chosen is taken as the user's measured ratio.
  const bool formula = reading >= log_->LoggedColumnCount();
  if (reading < 0 || (!formula && !logmaps::IsMeasuredRatio(log_->Columns()[static_cast<std::size_t>(reading)]))) {
    notCorrected_ = Translated(
        QStringLiteral("Suggestions are made from a measured air/fuel ratio: choose the log's wide-band channel."));
    return;
  }
  // Checked before suggesting, so an applied log is not applied to the same table again.
  if (Applied()) {
    notCorrected_ =
        Translated(QStringLiteral("The suggestions of this log were applied to this table; record a new log."));
    return;
  }
  // The target table is used only while its button is checked.
  const TZRTableData* target = targetTableButton_->isChecked() ? TargetTable() : nullptr;
  logmaps::TLogFuelRequest request;
  request.ReadingColumn = reading;
  request.Options = Options();
  request.LoggedTable = LoggedTable(logmaps::MapRows(*log_).MapHash);
  // When false, the suggestions start from the map on screen, and both Note and ApplyClicked say
  // so.
  loggedKnown_ = request.LoggedTable != nullptr;
  const logmaps::TLogFuelSuggestion suggestion = logmaps::SuggestFromLog(*log_, *table_, target, request);
  if (!suggestion.Ran()) {
    notCorrected_ = Tr(suggestion.Problem);
    notCorrected_[0] = notCorrected_[0].toUpper();
    notCorrected_ += QLatin1Char('.');
    return;
  }
  otherMapRows_ = suggestion.Map.OtherMapRows;
  correction_ = suggestion.Correction;
  flagged_ = suggestion.Flagged;
  // listed_ always includes cells edited since the log, so the list shows them marked.
  // suggestions_ includes them only while the box is checked, and is what Apply sends.
  listed_ = suggestion.Changes(*table_, true);
  suggestions_ = suggestion.Changes(*table_, flaggedBox_->isChecked());
}

void TDataLogAnalysisForm::ShowFilterCounts() {
  // Counts come from the last correction; after an early return every filter shows 0.
  for (int f = 0; f < ZRFilterCount; ++f)
    filterBoxes_[static_cast<std::size_t>(f)]->setText(FilterText(f, correction_.Removed[static_cast<std::size_t>(f)]));
}

void TDataLogAnalysisForm::ShowOverlay() {
  if (!model_) return;
  using Figure = TFuelCorrectionOverlay::Figure;
  // Without a log the grid shows the values, whatever the box says.
  const Shows shows = log_ != nullptr ? CurrentShows() : Shows::Values;
  if (shows == Shows::Suggestions || shows == Shows::Hits || shows == Shows::Error) {
    const Figure figure = shows == Shows::Hits ? Figure::Hits : shows == Shows::Error ? Figure::Error : Figure::Suggested;
    // Built afresh on every call, with each flagged cell marked and MinRows taken from the
    // options.
    auto overlay = std::make_unique<TFuelCorrectionOverlay>(correction_, figure, Options().Cell.MinRows, table_);
    for (const logmaps::TLogFlaggedCell& cell : flagged_) overlay->Flag(cell.Column, cell.Row);
    const std::unique_ptr<TFuelCorrectionOverlay> old = std::move(corrections_);
    corrections_ = std::move(overlay);
    // A correction overlay is given to the model only while a table is shown.
    model_->SetOverlay(table_ ? corrections_.get() : nullptr);
    return;
  }
  const TZRCellOverlay* overlay = shows == Shows::Statistics ? statistics_.get() : nullptr;
  // Statistics, or no overlay. The model is only told when the overlay differs from its current
  // one.
  if (overlay != model_->Overlay()) model_->SetOverlay(overlay);
}

void TDataLogAnalysisForm::FillList() {
  const TZRAxis* rows = table_ ? table_->RowAxis() : nullptr;
  const TZRAxis* columns = table_ ? table_->ColumnAxis() : nullptr;
  // The first two headers follow the table's own axes.
  list_->setHorizontalHeaderLabels({AxisHeader(rows), AxisHeader(columns), Translated(QStringLiteral("Hits")),
                                    Translated(QStringLiteral("Error (%)")), Translated(QStringLiteral("Logged")),
                                    Translated(QStringLiteral("Now")), Translated(QStringLiteral("Suggested"))});
  list_->setRowCount(static_cast<int>(listed_.size()));
  const int decimals = table_ ? table_->Decimals() : 0;
  const QString edited = Translated(
      QStringLiteral("Edited since the log was recorded: left as it is unless the cells edited since the log are "
                     "to be changed too."));
  for (int i = 0; i < list_->rowCount(); ++i) {
    const TZRCellChange& change = listed_[static_cast<std::size_t>(i)];
    // Each listed change is matched by position to its correction cell, for the hits, the error
    // and the logged value.
    const auto cell = std::find_if(correction_.Cells.begin(), correction_.Cells.end(), [&](const TZRFuelCell& c) {
      return c.Column == change.Column && c.Row == change.Row;
    });
    const bool flagged = std::any_of(flagged_.begin(), flagged_.end(), [&](const logmaps::TLogFlaggedCell& c) {
      return c.Column == change.Column && c.Row == change.Row;
    });
    const QStringList texts{AxisText(rows, change.Row),
                            AxisText(columns, change.Column),
                            QString::number(cell->Hits, 'f', 0),
                            TFuelCorrectionOverlay::ErrorText(cell->Error),
                            TZRTableModel::FormatValue(cell->OldValue, decimals),
                            TZRTableModel::FormatValue(change.OldValue, decimals),
                            TZRTableModel::FormatValue(change.NewValue, decimals)};
    for (int column = 0; column < texts.size(); ++column) {
      auto* item = new QTableWidgetItem(texts[column]);
      if (flagged) {
        item->setBackground(TFuelCorrectionOverlay::FlaggedColor());
        item->setToolTip(edited);
      }
      list_->setItem(i, column, item);
    }
  }
  // Wide enough for every column, in whatever language the headers are.
  constexpr int cellPadding = 12;  // px, the cell's margins
  // Starts from both frame edges and the vertical scroll bar.
  int width = 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < list_->columnCount(); ++column) {
    int wanted = list_->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < list_->rowCount(); ++row)
      wanted = std::max(wanted, list_->fontMetrics().horizontalAdvance(list_->item(row, column)->text()) + cellPadding);
    width += wanted;
  }
  list_->setMinimumWidth(width);
}

void TDataLogAnalysisForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Refresh rebuilds every translated text: headers, filter labels, list and note.
  if (event->type() != QEvent::LanguageChange) return;
  Refresh();
  // A language with longer words needs more room than the window had.
  resize(size().expandedTo(sizeHint()));
}

// Why there is nothing to suggest, or how much there is.
QString TDataLogAnalysisForm::Note() const {
  if (log_ == nullptr) return Translated(QStringLiteral("No log is open."));
  if (table_ == nullptr) return Translated(QStringLiteral("No table is shown."));
  // Reached only with both a log and a table, in which case Refresh built statistics_.
  if (statistics_->Statistics().Total() == 0)
    return Translated(QStringLiteral("No row of the log falls into this table (the log needs the channels of its axes)."));
  if (!notCorrected_.isEmpty()) return notCorrected_;
  // A correction that ran but refused gives its reason.
  if (correction_.Refused())
    return Translated(QStringLiteral("No suggestions: %1.")).arg(RefusalText(correction_));
  QString note = Translated(QStringLiteral("%1 of %2 log rows counted; %3 cells to change."))
                     .arg(correction_.Used)
                     .arg(correction_.Rows)
                     .arg(suggestions_.size());
  if (otherMapRows_ > 0)
    note += QStringLiteral(" ") +
            Translated(QStringLiteral("%1 rows recorded on another map were left out.")).arg(otherMapRows_);
  if (!flagged_.empty())
    note += QStringLiteral(" ") +
            Translated(QStringLiteral("%1 cells were edited since the log was recorded (marked).")).arg(flagged_.size());
  if (!loggedKnown_)
    note += QStringLiteral(" ") +
            Translated(QStringLiteral("The map this log ran on is not known: the suggestions start from the map on "
                                      "screen."));
  return note;
}

void TDataLogAnalysisForm::ApplyClicked() {
  if (table_ == nullptr || suggestions_.empty()) return;
  // Without a known logged map the user must agree to treat the map on screen as the one the log
  // ran on.
  if (!loggedKnown_ &&
      !TQuestions::Current().Ask(Translated(QStringLiteral(
          "The map this log ran on is not known (the log names none, or the map history does not keep it). Apply "
          "the suggestions to the map on screen as if the log ran on it?"))))
    return;
  // Remembered, so every later Refresh for this table reports the log as applied until SetLog.
  applied_.push_back(table_);
  emit ApplySuggestions(table_, suggestions_);
  Refresh();
}

bool TDataLogAnalysisForm::Applied() const {
  return std::find(applied_.begin(), applied_.end(), table_) != applied_.end();
}
