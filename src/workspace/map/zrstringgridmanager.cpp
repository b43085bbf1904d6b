/*
 * Puts one table at a time into the grid and runs the grid's clipboard commands. The document's
 * signals drive the grid: ShowTable swaps the model's table, and ClearGrid empties it while
 * keeping the selection in savedSelection_ until RestoreSelection brings it back. A paste goes
 * through ReadPasted, which splits the text with SplitPasted and then either places numbers by
 * their breakpoints (AxisBlockOf) or lays the block at the selection. PasteCells then turns the
 * result into cell changes for the document. Grid coordinates include the fixed row and column;
 * table coordinates are found by subtracting FixedCols and FixedRows.
 */
#include "workspace/map/zrstringgridmanager.h"

#include "components/stringgridpanel.h"
#include "components/vqgridparts.h"
#include "map/model/zraxis.h"
#include "map/model/zrtabledata.h"
#include "shell/widgets/core.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/zrtablemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Texts met on the way to a number ("", a lone minus) are not marked.
bool IsIncomplete(const QString& text) { return text.isEmpty() || text == QLatin1String("-"); }

// NaN marks a field whose cell stays as it is; PasteCells skips every NaN.
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// A field as a number; NaN for an empty one, and for one that is no number,
// which `notNumbers` counts.
double FieldValue(const QString& field, const QLocale& locale, int& notNumbers) {
  // A blank or whitespace-only field gives NaN but does not count as "not a number".
  if (field.trimmed().isEmpty()) return kNoNumber;
  double value = 0;
  if (TZRTableModel::ParseValue(field, locale, &value)) return value;
  ++notNumbers;
  return kNoNumber;
}

// With no axis the header field is empty, so the copied line keeps its column count.
QString BreakpointText(const TZRAxis* axis, int index) {
  return axis ? TZRTableModel::FormatAxisValue(axis->GetValue(index), axis->Decimals()) : QString();
}

}  // namespace

// The grid starts blank. A table the document already shows is put in at once, because no
// ShownTableChanged signal will come for it.
TZRStringGridManager::TZRStringGridManager(TStringGridPanel* panel, TMapDocument& document, QObject* parent)
    : QObject(parent), panel_(panel), document_(document), model_(new TZRTableModel(&document, this)) {
  panel_->SetFixedColor(QColor(31, 31, 31));
  Grid()->SetModel(model_);
  Grid()->installEventFilter(this);
  connect(panel_, &TStringGridPanel::SetEditText, this,
          [this](TVQStringGrid*, int col, int row, const QString& text) { CellTextChanged(col, row, text); });
  connect(&document_, &TMapDocument::ShownTableChanged, this, &TZRStringGridManager::ShowTable);
  connect(&document_, &TMapDocument::ShownTableKept, this, &TZRStringGridManager::RestoreSelection);
  // table_ is still null here, so savedSelection_ keeps its default of {1,1,1,1}.
  ClearGrid();
  if (TZRTableData* shown = document_.ShownTable()) ShowTable(shown);
}

TZRStringGridManager::~TZRStringGridManager() {
  Grid()->removeEventFilter(this);
  Grid()->SetModel(nullptr);
}

TVQStringGrid* TZRStringGridManager::Grid() const { return panel_->Grid(); }

void TZRStringGridManager::ShowTable(TZRTableData* table) {
  // The editor commits into the table it was opened on before the model moves to the new one; in
  // the other order, the typed text would land in the wrong table.
  CloseEditor();
  if (table == nullptr) {
    ClearGrid();
  } else {
    model_->SetTable(table);
    table_ = table;
    RetranslateTitles();
    // Only fuel and ignition tables can be edited.
    panel_->SetEditEnabled(table->Kind() == ZRKindFuel || table->Kind() == ZRKindIgnition);
    AdjustColumnWidths();
  }
  // Emitted for null as well, after the grid has been cleared.
  emit TableChanged(table);
}

void TZRStringGridManager::RetranslateTitles() {
  if (table_ == nullptr) return;
  if (titleLabel_) titleLabel_->setText(GetTableTitle(*table_));
  if (const TZRAxis* axis = table_->ColumnAxis()) panel_->SetXAxisTitle(AxisTitle(axis->AxisId()));
  if (const TZRAxis* axis = table_->RowAxis()) panel_->SetYAxisTitle(AxisTitle(axis->AxisId()));
}

void TZRStringGridManager::ClearGrid() {
  // The selection is saved only while a table is shown, so two clears in a row keep the first
  // selection.
  if (table_) savedSelection_ = Grid()->Selection();
  if (titleLabel_) {
    titleLabel_->clear();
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

void TZRStringGridManager::RestoreSelection() { Grid()->SetSelection(savedSelection_); }

void TZRStringGridManager::EndEdit() {
  TVQStringGrid* grid = Grid();
  // A hidden, disabled or unfocusable grid leaves any open editor as it is.
  if (!grid->isVisible() || !grid->isEnabled() || grid->focusPolicy() == Qt::NoFocus) return;
  grid->setFocus();
  // Losing the focus closes the in-cell editor; where it has not (no
  // active window), close it as the delegate would.
  CloseEditor();
}

void TZRStringGridManager::CloseEditor() {
  TVQStringGrid* grid = Grid();
  if (QWidget* editor = grid->indexWidget(grid->currentIndex())) {
    // commitData comes first, so the model stores the editor's text before closeEditor takes the
    // editor away.
    emit grid->itemDelegate()->commitData(editor);
    emit grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TZRStringGridManager::StoreCells() {
  TVQStringGrid* grid = Grid();
  if (table_ == nullptr) return;
  // setData parses the text; a non-number is refused there and nothing is stored.
  if (const auto* editor = qobject_cast<const QLineEdit*>(grid->indexWidget(grid->currentIndex())))
    model_->setData(grid->currentIndex(), editor->text(), Qt::EditRole);
}

void TZRStringGridManager::CellTextChanged(int col, int row, const QString& text) {
  // The model has stored the text, or refused it; an open editor on the
  // cell shows which.
  auto* editor = qobject_cast<QLineEdit*>(Grid()->indexWidget(model_->index(row - 1, col - 1)));
  if (editor == nullptr) return;
  double value = 0;
  // A text still being typed ("" or "-") is never shown as refused.
  const bool refused = !IsIncomplete(text) && !TZRTableModel::ParseValue(text, &value);
  MarkEditorRefused(editor, refused);
}

void TZRStringGridManager::AdjustColumnWidths() {
  if (table_ == nullptr) {
    panel_->SetDefaultColWidth(0);
    return;
  }
  // The minimum is 3.6 row heights. With 20-pixel rows that is 72; a 700-pixel grid with 16
  // columns gives (700 - 25) / 16 = 42, so 72 is used.
  const int minimum = static_cast<int>(panel_->DefaultRowHeight() * 3.6);
  const int count = panel_->ColCount();
  // Zero columns would divide by zero, so the minimum is used instead.
  const int width = count == 0 ? minimum : (Grid()->width() - 25) / count;
  panel_->SetDefaultColWidth(std::max(minimum, width));
}

bool TZRStringGridManager::eventFilter(QObject* object, QEvent* event) {
  // Widths are recomputed on each resize. The base result is returned, so the event still reaches
  // the grid.
  if (object == Grid() && event->type() == QEvent::Resize) AdjustColumnWidths();
  return QObject::eventFilter(object, event);
}

// "Cylinder 1,2" and "Sensor 1" are the table's; the word is translated.
QString TZRStringGridManager::GetTableTitle(const TZRTableData& table) {
  // Only the leading word is translated: "Cylinder 1,2" becomes Translated("Cylinder ") + "1,2".
  QString units = QString::fromStdString(table.CylinderText());
  for (const QString& word : {QStringLiteral("Cylinder "), QStringLiteral("Sensor ")})
    if (units.startsWith(word)) units = Translated(word) + units.mid(word.size());
  QString title = Translated(QStringLiteral("Map %1 - %2")).arg(table.Position).arg(units);
  // Module ids 2 and 3 get a prefix that is not translated; every other id gets the title alone.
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
  // The in-cell editor is a child of the grid, so focus inside it counts too.
  return focus && (focus == Grid() || Grid()->isAncestorOf(focus));
}

void TZRStringGridManager::CopyCells() {
  if (!GridHasFocus()) return;
  // Cells gives the texts as shown; the lines are joined by CRLF with no closing line break.
  const TGridRect s = Grid()->Selection();
  QStringList rows;
  for (int r = s.Top; r <= s.Bottom; ++r) {
    QStringList fields;
    for (int c = s.Left; c <= s.Right; ++c) fields << Grid()->Cells(c, r);
    rows << fields.join(QLatin1Char('\t'));
  }
  QApplication::clipboard()->setText(rows.join(QStringLiteral("\r\n")));
}

void TZRStringGridManager::CopyCellsWithAxes() {
  if (!GridHasFocus() || table_ == nullptr) return;
  const TGridRect s = Grid()->Selection();
  // Subtracting the fixed columns and rows turns grid positions into axis indexes.
  const int dx = Grid()->FixedCols(), dy = Grid()->FixedRows();
  const TZRAxis* columns = table_->ColumnAxis();
  const TZRAxis* rows = table_->RowAxis();
  // The corner is not a number, and that is what AxisBlockOf looks for to recognise this layout
  // when it is pasted back.
  QStringList header{QStringLiteral("RPM \\ Throttle")};
  for (int c = s.Left; c <= s.Right; ++c) header << BreakpointText(columns, c - dx);
  QStringList lines{header.join(QLatin1Char('\t'))};
  for (int r = s.Top; r <= s.Bottom; ++r) {
    QStringList fields{BreakpointText(rows, r - dy)};
    for (int c = s.Left; c <= s.Right; ++c) fields << Grid()->Cells(c, r);
    lines << fields.join(QLatin1Char('\t'));
  }
  QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

bool TZRStringGridManager::CanPaste() const {
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  return table_ != nullptr && clipboard && clipboard->hasText();
}

QList<QStringList> TZRStringGridManager::SplitPasted(const QString& text) {
  // The static expressions are compiled once and reused by every paste.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  static const QRegularExpression spaces(QStringLiteral("[ ]+"));
  QStringList lines = text.split(lineBreak);
  // The copy's closing line break ends the last line; it opens no line.
  while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty()) lines.removeLast();
  // Where the comma is the decimal point, a comma separates no fields.
  const bool commaIsPoint = QLocale().decimalPoint() == QLatin1String(",");
  QList<QStringList> rows;
  for (const QString& line : std::as_const(lines)) {
    // The separator is chosen line by line, in this order: tab, semicolon, comma, spaces. With a
    // comma decimal point, "12,5 13,0" falls through to spaces and gives "12,5" and "13,0".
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

bool TZRStringGridManager::AxisBlockOf(const QList<QStringList>& lines, TZRAxisBlock& block) {
  // At least a header line and one row are needed, and the header needs a corner plus one
  // breakpoint.
  if (lines.size() < 2 || lines[0].size() < 2) return false;
  const QLocale locale = TZRTableModel::NumberLocale();
  double value = 0;
  const QString corner = lines[0][0].trimmed();
  // An empty or numeric corner means a plain block with no axes.
  if (corner.isEmpty() || TZRTableModel::ParseValue(corner, &value)) return false;
  TZRAxisBlock read;
  for (qsizetype j = 1; j < lines[0].size(); ++j) {
    // A single breakpoint that is not a number turns the whole text back into a plain block.
    if (!TZRTableModel::ParseValue(lines[0][j], &value)) return false;
    read.Columns.push_back(value);
  }
  int notNumbers = 0;
  for (qsizetype k = 1; k < lines.size(); ++k) {
    // value(0) gives "" for an empty line; that fails to parse and rejects the block.
    if (!TZRTableModel::ParseValue(lines[k].value(0), &value)) return false;
    read.Rows.push_back(value);
    std::vector<double>& values = read.Values.emplace_back();
    // The not-number count here is thrown away; ReadPasted counts these fields again for the
    // status text.
    for (qsizetype j = 1; j < lines[k].size(); ++j) values.push_back(FieldValue(lines[k][j], locale, notNumbers));
  }
  // `block` is written only on success, so on false the caller's block is left untouched.
  block = std::move(read);
  return true;
}

std::optional<TZRStringGridManager::Pasted> TZRStringGridManager::ReadPasted() {
  if (!CanPaste()) return std::nullopt;
  const QString text = QApplication::clipboard()->text();
  // Length is checked before splitting, so an oversized clipboard is refused as a whole.
  if (text.size() > MaxPasteLength) {
    emit StatusText(QStringLiteral("Paste refused: the clipboard holds more than %1 characters").arg(MaxPasteLength));
    return std::nullopt;
  }
  const QList<QStringList> lines = SplitPasted(text);
  const QLocale locale = TZRTableModel::NumberLocale();
  Pasted pasted;
  // The whole table is the default area; the breakpoint path keeps it as it is.
  pasted.Area = TZRBulkEdit::WholeTable(*table_);
  TZRAxisBlock axes;
  if (AxisBlockOf(lines, axes)) {
    // Laid over the whole table, each number at its breakpoints' cell.
    pasted.ByBreakpoints = true;
    const TZRPastePlan placed = TZRBulkEdit::PlaceByBreakpoints(*table_, axes);
    pasted.Unplaced = placed.Refused;
    // Every cell starts as NaN, so cells that no breakpoint reached are skipped by PasteCells.
    pasted.Block.Values.assign(static_cast<std::size_t>(pasted.Area.Bottom + 1),
                               std::vector<double>(static_cast<std::size_t>(pasted.Area.Right + 1), kNoNumber));
    for (const TZRCellChange& change : placed.Changes)
      pasted.Block.Values[static_cast<std::size_t>(change.Row)][static_cast<std::size_t>(change.Column)] =
          change.NewValue;
    // A second pass only to count non-numbers, because AxisBlockOf's count is discarded.
    for (const QStringList& line : lines.mid(1))
      for (const QString& field : line.mid(1)) FieldValue(field, locale, pasted.NotNumbers);
    return pasted;
  }
  // A plain block is anchored at the selection's top-left cell, in table coordinates.
  const TGridRect s = Grid()->Selection();
  const int dx = Grid()->FixedCols(), dy = Grid()->FixedRows();
  pasted.Block.Left = s.Left - dx;
  pasted.Block.Top = s.Top - dy;
  const bool singleCell = s.Left == s.Right && s.Top == s.Bottom;
  // Right and Bottom stay at the table's end, so the block runs on as far as the table reaches. On
  // a 16 x 12 table with the cell at column 14, row 10, a 5 x 5 block fills columns 14-15 and rows
  // 10-11, and the rest is dropped.
  if (singleCell) {
    pasted.Area.Left = pasted.Block.Left;
    pasted.Area.Top = pasted.Block.Top;
  } else {
    // A larger selection clips the block to itself.
    pasted.Area = {s.Left - dx, s.Top - dy, s.Right - dx, s.Bottom - dy};
  }
  for (const QStringList& line : lines) {
    std::vector<double>& values = pasted.Block.Values.emplace_back();
    // Lines keep their own lengths, so each field stays in its column even when the lines are
    // ragged.
    for (const QString& field : line) values.push_back(FieldValue(field, locale, pasted.NotNumbers));
  }
  return pasted;
}

QString TZRStringGridManager::LeftOutText(const Pasted& pasted) {
  QStringList parts;
  if (pasted.NotNumbers > 0)
    parts << Translated(QStringLiteral("%1 cell(s) as they were: their fields are not numbers")).arg(pasted.NotNumbers);
  if (pasted.Unplaced > 0)
    parts << Translated(QStringLiteral("%1 number(s) out: their breakpoints are not in the table")).arg(pasted.Unplaced);
  // When both counts are non-zero, they are joined with "; " into one sentence.
  return parts.isEmpty() ? QString() : Translated(QStringLiteral("Paste left %1")).arg(parts.join(QStringLiteral("; ")));
}

void TZRStringGridManager::PasteCells() {
  if (!GridHasFocus()) return;
  const std::optional<Pasted> pasted = ReadPasted();
  if (!pasted) return;
  std::vector<TZRCellChange> changes;
  const TZRCellBlock& block = pasted->Block;
  for (std::size_t k = 0; k < block.Values.size(); ++k) {
    const int row = block.Top + static_cast<int>(k);
    for (std::size_t j = 0; j < block.Values[k].size(); ++j) {
      const int column = block.Left + static_cast<int>(j);
      const double value = block.Values[k][j];
      const TZRCellRect& area = pasted->Area;
      // Outside the area, or NaN: the cell keeps its value.
      if (std::isnan(value) || column < area.Left || column > area.Right || row < area.Top || row > area.Bottom)
        continue;
      // To the nearest step the table shows, as a typed value is.
      changes.push_back({column, row, model_->Value(column, row), ZRRoundToDecimals(value, table_->Decimals())});
    }
  }
  // All changes go in one call, so the paste is one step of the document's history; the call is
  // made even when nothing changed.
  document_.ApplyChanges(QStringLiteral("Paste"), *table_, changes);
  if (const QString leftOut = LeftOutText(*pasted); !leftOut.isEmpty()) emit StatusText(leftOut);
}

void TZRStringGridManager::SelectAllCells() {
  if (!GridHasFocus()) return;
  // EndEdit commits any open editor first, so its text is not lost when the selection moves.
  EndEdit();
  TVQStringGrid* grid = Grid();
  const QModelIndex first = model_->index(0, 0);
  const QModelIndex last = model_->index(model_->rowCount() - 1, model_->columnCount() - 1);
  // The current cell moves to the last cell without changing the selection; the next line then
  // selects the whole range from the first cell.
  grid->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
  grid->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
  grid->viewport()->update();
}
