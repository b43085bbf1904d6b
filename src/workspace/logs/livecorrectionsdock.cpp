/*
 * Shows fuel corrections for the fuel table in the grid while a recording runs. While rows are
 * set, a timer calls Refresh every RefreshInterval. Refresh copies the shared rows and keeps
 * logged_, a copy of the table that is taken again whenever the count of map sections changes. It
 * recomputes suggestion_ with logmaps::SuggestFromLog only when the row count moved. ShowGrid then
 * repaints every cell from table_ and suggestion_ and sets the note and the buttons. Setting
 * refreshedRows_ to -1, as SetRows, SetTable and Apply do, forces the next Refresh to recompute.
 */
#include "workspace/logs/livecorrectionsdock.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "logmaps/livelogrows.h"
#include "map/build/zrcellcorrections.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"
#include "workspace/logs/datalogoverlay.h"
#include "workspace/map/zrtablemodel.h"

namespace {

// An error map of cells all within this (percent) stays pale.
constexpr double kSmallestErrorReach = 5.0;

// Header text for one breakpoint: pressure axes get two decimals, other axes none, and a missing
// axis gives an empty header.
QString AxisText(const TZRAxis* axis, int index) {
  return axis ? TZRTableModel::FormatAxisValue(axis->GetValue(index), axis->AxisId() == ZRAxisPressure ? 2 : 0)
              : QString();
}

}  // namespace

TLiveCorrectionsDock::TLiveCorrectionsDock(QWidget* parent) : QDockWidget(parent) {
  setObjectName(QStringLiteral("LiveCorrectionsDock"));
  setWindowTitle(Translated(QStringLiteral("Live Corrections")));
  auto* body = new QWidget(this);
  // Starts as 0 × 0; ShowGrid sizes it to the table on every call.
  grid_ = new QTableWidget(0, 0, body);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  noteLabel_ = new QLabel(body);
  noteLabel_->setWordWrap(true);
  applyButton_ = new QPushButton(Translated(QStringLiteral("Apply Suggestions")), body);
  sendButton_ = new QPushButton(Translated(QStringLiteral("Send Map")), body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(applyButton_);
  buttons->addWidget(sendButton_);
  auto* layout = new QVBoxLayout(body);
  layout->addWidget(grid_, 1);
  layout->addWidget(noteLabel_);
  layout->addLayout(buttons);
  setWidget(body);

  timer_ = new QTimer(this);
  timer_->setInterval(RefreshInterval);
  connect(timer_, &QTimer::timeout, this, &TLiveCorrectionsDock::Refresh);
  connect(applyButton_, &QPushButton::clicked, this, [this] {
    if (table_ == nullptr) return;
    // Emitted only when there is something to change, so an empty Apply adds no edit.
    std::vector<TZRCellChange> changes = suggestion_.Changes(*table_, false);
    if (!changes.empty()) emit ApplySuggestions(table_, std::move(changes));
    // Forces the recompute even when no row has arrived, so the grid shows the suggestions against
    // the edited table at once.
    refreshedRows_ = -1;
    Refresh();
  });
  connect(sendButton_, &QPushButton::clicked, this, &TLiveCorrectionsDock::SendMapRequested);
  // Starts empty, with the note asking for a fuel table.
  ShowGrid();
}

TLiveCorrectionsDock::~TLiveCorrectionsDock() = default;

void TLiveCorrectionsDock::SetRows(std::shared_ptr<const TLiveLogRows> rows) {
  rows_ = std::move(rows);
  // A new or ended recording forgets the snapshot, so the first Refresh with rows copies the
  // table's current values.
  refreshedRows_ = -1;
  logged_.reset();
  if (rows_ != nullptr) {
    // Old figures are cleared only when new rows come; with null they stay on show while the timer
    // stops.
    suggestion_ = {};
    timer_->start();
  } else {
    timer_->stop();
  }
  Refresh();
}

// The same table again (the grid shown anew) keeps the values the rows ran on.
void TLiveCorrectionsDock::SetTable(TZRTableData* table, const TZRDeviceMap* deviceMap) {
  // The same table and device map keep both the snapshot and the suggestion.
  if (table == table_ && deviceMap == deviceMap_) return;
  table_ = table;
  deviceMap_ = deviceMap;
  refreshedRows_ = -1;
  logged_.reset();
  suggestion_ = {};
  Refresh();
}

// Nothing new since the last refresh: nothing to compute.
void TLiveCorrectionsDock::Refresh() {
  // Only a fuel table with rows is computed; otherwise the grid just shows the table and the
  // current suggestion_.
  if (rows_ != nullptr && table_ != nullptr && table_->Kind() == ZRKindFuel) {
    const TLogRowsInMemory rows = rows_->Copy();
    // The snapshot is taken on the first refresh, and again whenever the rows report a different
    // count of map sections. It copies the table with its layout and both axes.
    if (logged_ == nullptr || rows.MapSections().size() != loggedSections_) {
      logged_ = std::make_unique<TZRTableData>(*table_, table_->Layout(), table_->ColumnAxis(), table_->RowAxis());
      loggedSections_ = rows.MapSections().size();
    }
    // Compares against the last count, so a refresh with no new rows keeps suggestion_ as it is.
    if (rows.RowCount() != refreshedRows_) {
      refreshedRows_ = rows.RowCount();
      logmaps::TLogFuelRequest request;
      request.LoggedTable = logged_.get();
      // Without a device map, no target table is passed.
      const TZRTableData* target =
          deviceMap_ != nullptr ? TZRCellCorrections::TargetAfrTable(*deviceMap_, *table_) : nullptr;
      suggestion_ = logmaps::SuggestFromLog(rows, *table_, target, request);
    }
  }
  ShowGrid();
  // Emitted on every call, also when nothing was recomputed.
  emit Refreshed();
}

void TLiveCorrectionsDock::ShowGrid() {
  // Without a table, the grid has no rows or columns and the loops below do nothing.
  const int rows = table_ ? table_->RowCount() : 0, columns = table_ ? table_->ColumnCount() : 0;
  grid_->setRowCount(rows);
  grid_->setColumnCount(columns);
  QStringList rowHeaders, columnHeaders;
  for (int r = 0; r < rows; ++r) rowHeaders << AxisText(table_->RowAxis(), r);
  for (int c = 0; c < columns; ++c) columnHeaders << AxisText(table_->ColumnAxis(), c);
  grid_->setVerticalHeaderLabels(rowHeaders);
  grid_->setHorizontalHeaderLabels(columnHeaders);
  const TZRFuelCorrectionOptions options;
  // Default options give the minimum; it is held to at least 1, so a cell with no weighted hits
  // never counts as enough.
  const double minHits = std::max(options.Cell.MinRows, 1);
  // The colour reach is the largest absolute error among cells with enough hits, but never below
  // 5. For example, a largest error of 3 % gives a reach of 5 and a colour position of 0.6, while
  // 12 % gives a reach of 12 and reaches the end of the ramp.
  double reach = kSmallestErrorReach;
  for (const TZRFuelCell& cell : suggestion_.Correction.Cells)
    if (cell.Hits >= minHits) reach = std::max(reach, std::abs(cell.Error));
  // Every cell first shows the table's own value in grey; only cells with a suggestion are
  // overwritten below, so the rest keep this look.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto* item = new QTableWidgetItem(TZRTableModel::FormatValue(table_->GetValue(c, r), table_->Decimals()));
      item->setForeground(Qt::gray);
      grid_->setItem(r, c, item);
    }
  }
  for (const TZRFuelCell& cell : suggestion_.Correction.Cells) {
    // A cell outside the grid's size has no item and is skipped.
    QTableWidgetItem* item = grid_->item(cell.Row, cell.Column);
    if (item == nullptr) continue;
    const bool enough = cell.Hits >= minHits;
    item->setText(TZRTableModel::FormatValue(cell.NewValue, table_->Decimals()));
    item->setForeground(Qt::black);
    // Error divided by reach stays within -1 to 1 for counted cells; cells below the minimum of
    // hits get the too-few-hits colour instead.
    item->setBackground(enough ? TZRTableModel::DivergingColor(cell.Error / reach)
                               : TFuelCorrectionOverlay::TooFewHitsColor());
    item->setToolTip(Translated(QStringLiteral("Weighted hits: %1, error: %2 %"))
                         .arg(cell.Hits, 0, 'f', 0)
                         .arg(TFuelCorrectionOverlay::ErrorText(cell.Error)));
  }
  noteLabel_->setText(Note());
  // Apply is enabled only when the suggestion would change at least one cell.
  applyButton_->setEnabled(table_ != nullptr && !suggestion_.Changes(*table_, false).empty());
  sendButton_->setEnabled(table_ != nullptr);
}

QString TLiveCorrectionsDock::Note() const {
  // The note's checks go in order: no fuel table, no recording yet, the engine did not run, the
  // correction was refused, and then the counts.
  if (table_ == nullptr || table_->Kind() != ZRKindFuel)
    return Translated(QStringLiteral("Show a fuel table in the grid to see its corrections."));
  // Shown only before any rows were counted; after a recording ends, its figures stay instead.
  if (rows_ == nullptr && suggestion_.Correction.Rows == 0)
    return Translated(QStringLiteral("Start a data log: the corrections fill in as the drive goes on."));
  if (!suggestion_.Ran()) return Tr(suggestion_.Problem);
  const TZRFuelCorrection& correction = suggestion_.Correction;
  if (correction.Refused()) return Translated(QStringLiteral("No suggestions: %1.")).arg(RefusalText(correction));
  QString note = Translated(QStringLiteral("%1 of %2 log rows counted; %3 cells to change."))
                     .arg(correction.Used)
                     .arg(correction.Rows)
                     .arg(suggestion_.Changes(*table_, false).size());
  if (suggestion_.Map.OtherMapRows > 0)
    note += QStringLiteral(" ") + Translated(QStringLiteral("%1 rows recorded on another map were left out."))
                                      .arg(suggestion_.Map.OtherMapRows);
  return note;
}
