/*
 * Links the table grid, the map tree and a table model. A table chosen in the tree goes through
 * ShowTable: it sets the title, the axis titles, the model's table and the column widths, and only
 * fuel and ignition tables become editable. Each keystroke in an in-cell editor is checked so that
 * the editor can be marked refused. Copy writes the texts the grid shows. Paste parses fields and
 * stores them through the model, so grid coordinates are shifted by the fixed row and column. An
 * event filter spreads the columns again whenever the grid is resized.
 */
#include "workspace/zrstringgridmanager.h"

#include "components/stringgridpanel.h"
#include "components/vqgridparts.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "workspace/maptreeviewmanager.h"
#include "workspace/zrtablemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>

namespace {

// Texts met on the way to a number ("", a lone minus) are not marked.
bool IsIncomplete(const QString& text) { return text.isEmpty() || text == QLatin1String("-"); }

}  // namespace

TZRStringGridManager::TZRStringGridManager(TStringGridPanel* panel, TMapTreeViewManager* treeManager,
                                           QObject* parent)
    : QObject(parent), panel_(panel), treeManager_(treeManager), model_(new TZRTableModel(this)) {
  panel_->SetFixedColor(QColor(31, 31, 31));
  Grid()->SetModel(model_);
  // The filter only watches for resizes (see eventFilter).
  Grid()->installEventFilter(this);
  connect(panel_, &TStringGridPanel::SetEditText, this,
          [this](TVQStringGrid*, int col, int row, const QString& text) { CellTextChanged(col, row, text); });
  // Any tree action first ends a pending cell edit, so typed text is committed before the tree can
  // change the table.
  connect(treeManager_, &TMapTreeViewManager::TreeAction, this, &TZRStringGridManager::EndEdit);
  connect(treeManager_, &TMapTreeViewManager::TableSelected, this, &TZRStringGridManager::ShowTableFromTree);
  connect(treeManager_, &TMapTreeViewManager::TableRestored, this, &TZRStringGridManager::RestoreSelection);
  // table_ is still null here, so the selection is not saved and the grid starts blank.
  ClearGrid();
}

TZRStringGridManager::~TZRStringGridManager() {
  // The grid stops calling into this manager and its model before the manager is destroyed.
  Grid()->removeEventFilter(this);
  Grid()->SetModel(nullptr);
}

TVQStringGrid* TZRStringGridManager::Grid() const { return panel_->Grid(); }

void TZRStringGridManager::ShowTable(TZRTableData* table) {
  // `table` must not be null; it is dereferenced throughout.
  if (titleLabel_) titleLabel_->setText(GetTableTitle(*table));
  if (const TZRAxis* axis = table->ColumnAxis()) panel_->SetXAxisTitle(AxisTitle(axis->AxisId()));
  if (const TZRAxis* axis = table->RowAxis()) panel_->SetYAxisTitle(AxisTitle(axis->AxisId()));
  model_->SetTable(table);
  table_ = table;
  panel_->SetEditEnabled(table->Kind() == ZRKindFuel || table->Kind() == ZRKindIgnition);
  // This runs after table_ is set, because AdjustColumnWidths does nothing useful without a table.
  AdjustColumnWidths();
}

void TZRStringGridManager::ShowTableFromTree(TZRTableData* table) {
  if (table) ShowTable(table);
  // The signal is emitted even for null, while the grid keeps showing the previous table.
  emit TableChanged(table);
}

void TZRStringGridManager::ClearGrid() {
  // The selection is saved only while a table is shown, so a second ClearGrid keeps the first
  // saved selection.
  if (table_) savedSelection_ = Grid()->Selection();
  if (titleLabel_) {
    titleLabel_->clear();
    // repaint redraws the emptied label at once instead of waiting for the event loop.
    titleLabel_->repaint();
  }
  panel_->SetEditEnabled(false);
  panel_->SetXAxisTitle(QString());
  panel_->SetYAxisTitle(QString());
  model_->SetTable(nullptr);
  table_ = nullptr;
  panel_->SetDefaultColWidth(0);
  panel_->update();
}

void TZRStringGridManager::Clear() {
  treeManager_->SetMap(nullptr);
  ClearGrid();
}

void TZRStringGridManager::RestoreSelection() { Grid()->SetSelection(savedSelection_); }

void TZRStringGridManager::EndEdit() {
  TVQStringGrid* grid = Grid();
  // A grid that cannot take the focus gets no setFocus, and nothing else is done.
  if (!grid->isVisible() || !grid->isEnabled() || grid->focusPolicy() == Qt::NoFocus) return;
  grid->setFocus();
  // Losing the focus closes the in-cell editor; where it has not (no
  // active window), close it as the delegate would.
  if (QWidget* editor = grid->indexWidget(grid->currentIndex())) {
    // commitData comes first, so the typed text reaches the model before closeEditor removes the
    // editor.
    emit grid->itemDelegate()->commitData(editor);
    emit grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TZRStringGridManager::StoreCells() {
  TVQStringGrid* grid = Grid();
  if (table_ == nullptr) return;
  // The text goes to setData as a QString, so the model parses it and stores nothing when it is no
  // number.
  if (const auto* editor = qobject_cast<const QLineEdit*>(grid->indexWidget(grid->currentIndex())))
    model_->setData(grid->currentIndex(), editor->text(), Qt::EditRole);
}

void TZRStringGridManager::CellTextChanged(int col, int row, const QString& text) {
  // The model has stored the text, or refused it; an open editor on the
  // cell shows which.
  auto* editor = qobject_cast<QLineEdit*>(Grid()->indexWidget(model_->index(row - 1, col - 1)));
  if (editor == nullptr) return;
  double value = 0;
  // Only finished text that does not parse is marked. "" and "-" pass, "1.5" passes, and "abc" is
  // refused.
  const bool refused = !IsIncomplete(text) && !TZRTableModel::ParseValue(text, &value);
  MarkEditorRefused(editor, refused);
}

void TZRStringGridManager::AdjustColumnWidths() {
  if (table_ == nullptr) {
    panel_->SetDefaultColWidth(0);
    return;
  }
  const int minimum = static_cast<int>(panel_->DefaultRowHeight() * 3.6);
  const int count = panel_->ColCount();
  // For example, with a row height of 20 the minimum is 72; a grid width of 825 over 16 columns
  // gives (825 - 25) / 16 = 50, so 72 is used.
  const int width = count == 0 ? minimum : (Grid()->width() - 25) / count;
  panel_->SetDefaultColWidth(std::max(minimum, width));
}

bool TZRStringGridManager::eventFilter(QObject* object, QEvent* event) {
  if (object == Grid() && event->type() == QEvent::Resize) AdjustColumnWidths();
  // The event is passed on, so the grid still handles its own resize.
  return QObject::eventFilter(object, event);
}

QString TZRStringGridManager::GetTableTitle(const TZRTableData& table) {
  QString title = Translated(QStringLiteral("Map %1 - %2")).arg(table.Position).arg(QString::fromStdString(table.CylinderText()));
  // Module id 2 is prefixed "SFM - " and id 3 "IM - "; every other id gets no prefix.
  if (table.ModuleId == 2) return QStringLiteral("SFM - ") + title;
  if (table.ModuleId == 3) return QStringLiteral("IM - ") + title;
  return title;
}

QString TZRStringGridManager::AxisTitle(int axisId) {
  switch (axisId) {
    case ZRAxisRpm:
      return Translated(QStringLiteral("Engine RPM"));
    case ZRAxisPressure:
      return Translated(QStringLiteral("Pressure"));
    case ZRAxisTps:
      return Translated(QStringLiteral("Throttle (%)"));
    default:
      return Translated(QStringLiteral("Unknown"));
  }
}

bool TZRStringGridManager::GridHasFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  // A focused child, such as an open in-cell editor, also counts, so the clipboard commands work
  // while a cell is being edited.
  return focus && (focus == Grid() || Grid()->isAncestorOf(focus));
}

void TZRStringGridManager::CopyCells() {
  if (!GridHasFocus()) return;
  const TGridRect s = Grid()->Selection();
  QStringList rows;
  for (int r = s.Top; r <= s.Bottom; ++r) {
    QStringList fields;
    // Cells gives the text the grid shows, so the copy holds the displayed texts and not the
    // stored values.
    for (int c = s.Left; c <= s.Right; ++c) fields << Grid()->Cells(c, r);
    rows << fields.join(QLatin1Char('\t'));
  }
  // Rows are joined by CRLF with no trailing break; SplitPasted drops a trailing break anyway.
  QApplication::clipboard()->setText(rows.join(QStringLiteral("\r\n")));
}

bool TZRStringGridManager::CanPaste() const {
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  return table_ != nullptr && clipboard && clipboard->hasText();
}

QList<QStringList> TZRStringGridManager::SplitPasted(const QString& text) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  static const QRegularExpression spaces(QStringLiteral("[ ]+"));
  QStringList lines = text.split(lineBreak);
  // The copy's closing line break ends the last line; it opens no line.
  while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty()) lines.removeLast();
  // Where the comma is the decimal point, a comma separates no fields.
  const bool commaIsPoint = QLocale().decimalPoint() == QLatin1String(",");
  QList<QStringList> rows;
  for (const QString& line : std::as_const(lines)) {
    // The first separator found decides for each line on its own: "1;2,5" splits into "1" and
    // "2,5", and that comma stays inside the field.
    if (line.contains(QLatin1Char('\t')))
      rows << line.split(QLatin1Char('\t'));
    else if (line.contains(QLatin1Char(';')))
      rows << line.split(QLatin1Char(';'));
    else if (line.contains(QLatin1Char(',')) && !commaIsPoint)
      rows << line.split(QLatin1Char(','));
    else
      rows << line.trimmed().split(spaces, Qt::SkipEmptyParts);
  }
  return rows;
}

void TZRStringGridManager::PasteCells() {
  if (!CanPaste() || !GridHasFocus()) return;
  // The text is cut to MaxPasteLength before it is split, so a field at the cut may arrive
  // shortened.
  const QList<QStringList> lines = SplitPasted(QApplication::clipboard()->text().left(MaxPasteLength));
  const TGridRect s = Grid()->Selection();
  const bool singleCell = s.Left == s.Right && s.Top == s.Bottom;
  const int cols = Grid()->ColCount(), rows = Grid()->RowCount();
  int refused = 0;
  for (int k = 0; k < lines.size(); ++k) {
    const QStringList& fields = lines[k];
    for (int j = 0; j < fields.size(); ++j) {
      const int col = s.Left + j, row = s.Top + k;
      // From a single selected cell, the paste runs to the grid's edges; for a larger selection,
      // it is clipped to the selection. For example, from column 8 of a 10-column grid only two
      // fields per line land.
      const bool lands = singleCell ? col < cols && row < rows : col <= s.Right && row <= s.Bottom;
      // An empty field keeps its place and leaves its cell as it is.
      if (!lands || fields[j].trimmed().isEmpty()) continue;
      double value = 0;
      if (TZRTableModel::ParseValue(fields[j], &value))
        model_->SetValue(col - Grid()->FixedCols(), row - Grid()->FixedRows(), value);
      else
        ++refused;
    }
  }
  // Only landing fields that are not empty and not numbers are counted.
  if (refused > 0)
    emit StatusText(Translated(QStringLiteral("Paste left %1 cell(s) as they were: their fields are not numbers")).arg(refused));
}

void TZRStringGridManager::SelectAllCells() {
  if (!GridHasFocus()) return;
  // An open editor commits before the selection is replaced.
  EndEdit();
  TVQStringGrid* grid = Grid();
  const QModelIndex first = model_->index(0, 0);
  const QModelIndex last = model_->index(model_->rowCount() - 1, model_->columnCount() - 1);
  // NoUpdate moves the current index to the last cell without touching the selection;
  // ClearAndSelect then replaces the whole selection.
  grid->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
  grid->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
  grid->viewport()->update();
}
