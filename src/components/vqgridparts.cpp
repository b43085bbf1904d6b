/*
 * Paint helpers, the editor delegate and the headers of TVQStringGrid. The helpers draw one cell:
 * first its face from the grid's cell look, then one-pixel lines on its right and bottom edges, as
 * the grid's options allow. The headers paint their sections as the grid's fixed cells. The
 * delegate's line editor hands each edit to the grid as it is typed, so nothing is stored on
 * commit. Its key filter turns Page keys into selection steps and upper-cases hex letters.
 */
#include "components/vqgridparts.h"

#include "components/vqstringgrid.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kEditorBase(255, 255, 255);
const QColor kEditorText(0, 0, 0);
const QColor kRefusedText(176, 0, 0);

}  // namespace

void MarkEditorRefused(QLineEdit* editor, bool refused) {
  QPalette palette = editor->palette();
  // The grid's own palette is dark (its background beyond the cells): the
  // editor sets every colour it draws with.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Base, kEditorBase);
    // A refused entry changes only the text colour.
    palette.setColor(group, QPalette::Text, refused ? kRefusedText : kEditorText);
    palette.setColor(group, QPalette::Highlight, QColor(0, 90, 180));
    palette.setColor(group, QPalette::HighlightedText, kEditorBase);
  }
  editor->setPalette(palette);
}

bool HasGridLine(const TVQStringGrid& grid, bool fixed, bool vertical) {
  const int options = grid.Options();
  // The fixed flags govern the header cells and the other flags the ordinary cells.
  if (vertical) return options & (fixed ? TVQStringGrid::goFixedVertLine : TVQStringGrid::goVertLine);
  return options & (fixed ? TVQStringGrid::goFixedHorzLine : TVQStringGrid::goHorzLine);
}

QColor GridLineColor(bool fixed) { return fixed ? QColor(0, 0, 0) : QColor(160, 160, 160); }

void PaintGridCellFace(QPainter* painter, const TVQStringGrid& grid, const QRect& rect, int col, int row) {
  // An empty rect, such as a zero-width section, paints nothing.
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const QString text = grid.Cells(col, row);
  const TCellLook look = grid.CellLook(col, row, text);
  // A fading look fills the rect with its brush and draws only the text image over it. Otherwise
  // the grid supplies the whole cell as one tile.
  if (look.Fading) {
    painter->fillRect(rect, look.Brush);
    painter->drawImage(rect.topLeft(), grid.CellText(look, text, rect.size()));
    return;
  }
  painter->drawImage(rect.topLeft(), grid.CellTile(look, text, rect.size()));
}

void PaintGridCell(QPainter* painter, const TVQStringGrid& grid, const QRect& rect, int col, int row, bool fixed) {
  const bool vert = HasGridLine(grid, fixed, true), horz = HasGridLine(grid, fixed, false);
  // The face gives up one pixel on each side that gets a line, so the line does not cover it.
  PaintGridCellFace(painter, grid, rect.adjusted(0, 0, vert ? -1 : 0, horz ? -1 : 0), col, row);
  const QColor line = GridLineColor(fixed);
  if (vert) painter->fillRect(rect.right(), rect.top(), 1, rect.height(), line);
  if (horz) painter->fillRect(rect.left(), rect.bottom(), rect.width(), 1, line);
}

TVQGridDelegate::TVQGridDelegate(TVQStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* TVQGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  editor->setAlignment(Qt::AlignCenter);
  editor->setFont(grid_->font());
  MarkEditorRefused(editor, false);
  // Each edit goes to the grid at once, which is why setModelData stores nothing.
  connect(editor, &QLineEdit::textEdited, grid_, [grid = grid_](const QString& text) { grid->EditorTextEdited(text); });
  return editor;
}

void TVQGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // Once typed into, the editor keeps what was typed: the model may show
  // the stored text formatted differently.
  auto* lineEdit = static_cast<QLineEdit*>(editor);
  if (!lineEdit->isModified())
    lineEdit->setText(grid_->Cells(index.column() + grid_->FixedCols(), index.row() + grid_->FixedRows()));
}

// Nothing is left to store: the grid wrote every change as it was typed.
void TVQGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

bool TVQGridDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QLineEdit*>(object);
  if (editor && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) {
      // Stepping works on the whole selection: commit, close, then step,
      // or hand a larger step's key to the grid, whose owner takes it.
      emit commitData(editor);
      emit closeEditor(editor, NoHint);
      if (TVQStringGrid::IsPlainPageKey(*key)) {
        // A plain Page Up steps the selection by 1, and a plain Page Down by -1.
        grid_->StepSelection(key->key() == Qt::Key_PageUp ? 1 : -1);
      } else {
        QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers());
        QCoreApplication::sendEvent(grid_, &forwarded);
      }
      return true;
    }
    const QString text = key->text();
    if (grid_->HexMode() && text.size() == 1 && text[0] >= QLatin1Char('a') && text[0] <= QLatin1Char('f')) {
      // A lower-case a to f is swallowed and sent again in upper case. The copy passes this filter
      // unchanged, because its text is no longer lower-case.
      QKeyEvent upper(QEvent::KeyPress, key->key(), key->modifiers(), text.toUpper(), key->isAutoRepeat());
      QCoreApplication::sendEvent(editor, &upper);
      return true;
    }
  }
  // Each released key lets the grid spread what was typed, and the event still goes on to the
  // default filter.
  if (editor && event->type() == QEvent::KeyRelease) grid_->SpreadTyped(*static_cast<QKeyEvent*>(event));
  return QStyledItemDelegate::eventFilter(object, event);
}

TVQGridHeader::TVQGridHeader(Qt::Orientation orientation, TVQStringGrid* grid)
    : QHeaderView(orientation, grid), grid_(grid) {
  // Sections keep the sizes the grid gives them, may shrink to zero and are never highlighted.
  setSectionResizeMode(QHeaderView::Fixed);
  setMinimumSectionSize(0);
  setHighlightSections(false);
}

void TVQGridHeader::UpdateSection(int logicalIndex) {
  // Sections outside the header's count are ignored.
  if (logicalIndex >= 0 && logicalIndex < count()) updateSection(logicalIndex);
}

void TVQGridHeader::paintEvent(QPaintEvent* event) {
  QHeaderView::paintEvent(event);
  // Beyond the last section: the grid's background, not a blank header.
  const int end = length() - offset();
  // end is where the last section stops, in viewport coordinates.
  const QRect rest = orientation() == Qt::Horizontal ? QRect(end, 0, viewport()->width() - end, viewport()->height())
                                                     : QRect(0, end, viewport()->width(), viewport()->height() - end);
  if (rest.isValid()) QPainter(viewport()).fillRect(rest, grid_->palette().color(QPalette::Base));
}

void TVQGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // A header section is fixed row 0 or fixed column 0, offset past the fixed cells, with the same
  // mapping as the editor.
  if (orientation() == Qt::Horizontal)
    PaintGridCell(painter, *grid_, rect, logicalIndex + grid_->FixedCols(), 0, true);
  else
    PaintGridCell(painter, *grid_, rect, 0, logicalIndex + grid_->FixedRows(), true);
}

void TVQGridHeader::mousePressEvent(QMouseEvent* event) {
  // Only a left click on a section is passed on; other buttons and clicks outside any section are
  // dropped, and QHeaderView's own handling never runs.
  if (event->button() != Qt::LeftButton) return;
  const int section = logicalIndexAt(event->position().toPoint());
  if (section < 0) return;
  if (orientation() == Qt::Horizontal)
    grid_->ClickFixedCell(section + grid_->FixedCols(), 0);
  else
    grid_->ClickFixedCell(0, section + grid_->FixedRows());
}

// The headers select by click only; dragging over them changes nothing.
void TVQGridHeader::mouseMoveEvent(QMouseEvent*) {}
void TVQGridHeader::mouseReleaseEvent(QMouseEvent*) {}
