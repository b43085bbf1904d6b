/*
 * Lists the history store's revisions in a dock, filtered to the connected module and files, and
 * shows one cell's change events below them. Refresh reads up to kListed revisions from the store
 * and rebuilds the list. It runs on construction and after each SetStore or SetSerial, and the
 * buttons follow the selection and the store. Compare and Open only emit the selected revision id,
 * and Cell History only emits a request, which the window answers with ShowCellHistory.
 */
#include "workspace/history/historydock.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/historystore.h"
#include "shell/widgets/core.h"

namespace {

// How many revisions the list shows: a module's afternoon, not its life.
constexpr int kListed = 200;

// A flat, single-selection list whose columns size to their contents.
QTreeWidget* MakeList(QWidget* parent, const QStringList& headers) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setHeaderLabels(headers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return list;
}

// Times are shown in local time, seconds included.
QString When(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

THistoryDock::THistoryDock(QWidget* parent) : QDockWidget(Translated(QStringLiteral("Map History")), parent) {
  // A fixed object name lets QMainWindow's saved state find this dock again.
  setObjectName(QStringLiteral("DockMapHistory"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  state_ = new QLabel(body);
  state_->setWordWrap(true);
  // What happened and what it changed come first: the dock is narrow.
  revisions_ = MakeList(body, {QStringLiteral("#"), Translated(QStringLiteral("What")),
                               Translated(QStringLiteral("Changes")), Translated(QStringLiteral("Time")),
                               Translated(QStringLiteral("Module"))});
  auto* buttons = new QHBoxLayout;
  compare_ = new QPushButton(Translated(QStringLiteral("Compare")), body);
  open_ = new QPushButton(Translated(QStringLiteral("Open")), body);
  cellHistory_ = new QPushButton(Translated(QStringLiteral("Cell History")), body);
  for (QPushButton* button : {compare_, open_, cellHistory_}) buttons->addWidget(button);
  cellTitle_ = new QLabel(body);
  cellTitle_->setWordWrap(true);
  cellEvents_ = MakeList(body, {QStringLiteral("#"), Translated(QStringLiteral("Before")),
                                Translated(QStringLiteral("After")), Translated(QStringLiteral("What")),
                                Translated(QStringLiteral("Time"))});
  layout->addWidget(state_);
  // The revision list gets three parts of the spare height and the cell events two.
  layout->addWidget(revisions_, 3);
  layout->addLayout(buttons);
  layout->addWidget(cellTitle_);
  layout->addWidget(cellEvents_, 2);
  setWidget(body);
  setMinimumWidth(340);

  connect(revisions_, &QTreeWidget::itemSelectionChanged, this, &THistoryDock::UpdateButtons);
  connect(compare_, &QPushButton::clicked, this, [this] {
    if (const std::optional<qint64> revision = SelectedRevision()) emit CompareRequested(*revision);
  });
  connect(open_, &QPushButton::clicked, this, [this] {
    if (const std::optional<qint64> revision = SelectedRevision()) emit OpenRequested(*revision);
  });
  connect(cellHistory_, &QPushButton::clicked, this, &THistoryDock::CellHistoryRequested);
  // With no store yet, this shows the history as off and leaves every button disabled.
  Refresh();
}

void THistoryDock::SetStore(THistoryStore* store) {
  store_ = store;
  Refresh();
}

void THistoryDock::SetSerial(const QString& serial) {
  serial_ = serial;
  Refresh();
}

void THistoryDock::Refresh() {
  // Cleared first, so with no store the list stays empty under the off message.
  revisions_->clear();
  std::vector<THistoryRevision> revisions;
  if (store_ == nullptr) {
    state_->setText(Translated(QStringLiteral("The map history is off for this run.")));
  } else if (!store_->Revisions(std::nullopt, kListed, revisions)) {
    state_->setText(store_->ErrorText());
  } else {
    state_->setText(serial_.isEmpty() ? Translated(QStringLiteral("Every module and file"))
                                      : Translated(QStringLiteral("Module %1 and files")).arg(serial_));
  }
  // With a module: its revisions and those of files (opened, saved, edited
  // here), not other modules'.
  if (!serial_.isEmpty())
    std::erase_if(revisions, [this](const THistoryRevision& r) { return !r.Serial.isEmpty() && r.Serial != serial_; });
  // The filter runs after the store's limit, so fewer than kListed may show: of 200 read with 50
  // from another module, 150 are listed. Revisions with no serial are kept.
  for (const THistoryRevision& revision : revisions) {
    auto* item = new QTreeWidgetItem(revisions_, {QString::number(revision.Id), revision.Event, revision.Summary,
                                                  When(revision.Time), revision.Serial});
    // The id is kept as item data, so SelectedRevision reads it back without parsing the text.
    item->setData(0, Qt::UserRole, revision.Id);
  }
  // Drawn now: a refresh after a transfer comes while the pointer rests.
  revisions_->viewport()->update();
  UpdateButtons();
}

// Replaces any earlier cell's events; rows come in the order given.
void THistoryDock::ShowCellHistory(const QString& cell, const std::vector<THistoryCellEvent>& events) {
  cellTitle_->setText(cell);
  cellEvents_->clear();
  for (const THistoryCellEvent& event : events) {
    new QTreeWidgetItem(cellEvents_, {QString::number(event.Revision.Id), QString::number(event.Before),
                                      QString::number(event.After), event.Revision.Event,
                                      When(event.Revision.Time)});
  }
  // An empty event list gives one placeholder row with no revision number.
  if (events.empty()) new QTreeWidgetItem(cellEvents_, {QString(), Translated(QStringLiteral("never changed"))});
}

std::optional<qint64> THistoryDock::SelectedRevision() const {
  const QList<QTreeWidgetItem*> selected = revisions_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  // Single selection makes the first selected item the only one.
  return selected.first()->data(0, Qt::UserRole).toLongLong();
}

void THistoryDock::UpdateButtons() {
  const bool chosen = SelectedRevision().has_value();
  compare_->setEnabled(chosen);
  open_->setEnabled(chosen);
  // Cell History needs only a store, not a chosen revision.
  cellHistory_->setEnabled(store_ != nullptr);
}
