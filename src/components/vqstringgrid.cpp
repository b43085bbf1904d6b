/*
 * A table view with at most one fixed row and one fixed column that serve as axis labels, over
 * either its own string model or any foreign model. In grid coordinates the fixed row and column
 * come first; data cells map to model indices shifted by fixedCols_ and fixedRows_, and the fixed
 * row and column map to the model's header data. paintEvent fills the area beyond the cells, then
 * PaintCells hands each visible cell to the grid-part painters. CellLook layers blank, selection,
 * selection-cross, model-background and trace colours into one look. The axis labels are parsed
 * lazily into breakpoints for LookupRow and LookupCol and are reparsed after any change to the
 * model's texts or shape.
 */
#include "components/vqstringgrid.h"

#include "components/vqgridparts.h"
#include "components/vqstringgridmodel.h"
#include "map/model/zrcelllookup.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <vector>

namespace {

const QColor kYellow(255, 255, 0);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

// An axis label as a number, in the user's notation or the C notation.
bool ParseLabel(const QString& text, double* value) {
  // The user's locale is tried first, so "1,5" reads as 1.5 where the comma is the separator; C
  // notation is the fallback, so "1.5" parses there too.
  bool ok = false;
  *value = QLocale().toDouble(text, &ok);
  if (!ok) *value = text.toDouble(&ok);
  return ok;
}

}  // namespace

TVQStringGrid::TVQStringGrid(QWidget* parent)
    : QTableView(parent),
      FixedHighlightColor(kBlack),
      SelectedColor(128, 128, 128),
      SelectedBlendColor(192, 192, 192),
      TextHighlightColor(kYellow),
      TextFixedHighlightColor(0, 255, 0),
      TextFixedColor(kBlack),
      strings_(new TVQStringGridModel(this)) {
  // The headers draw the fixed row and column, and the delegate supplies the in-cell editor.
  setHorizontalHeader(new TVQGridHeader(Qt::Horizontal, this));
  setVerticalHeader(new TVQGridHeader(Qt::Vertical, this));
  setItemDelegate(new TVQGridDelegate(this));
  setModel(strings_);
  // Qt's own grid is off: PaintCells draws the lines in one stroke per column and row.
  setShowGrid(false);
  setWordWrap(false);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(false);
  // No edit triggers yet; SetOptions below turns them on when goEditing is set.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Beyond the last cells the grid shows its dark background.
  QPalette dark = palette();
  dark.setColor(QPalette::Base, kBlack);
  setPalette(dark);
  setFrameShape(QFrame::NoFrame);
  // The cells cover the viewport; only the area beyond them is filled (in
  // paintEvent), so nothing is painted twice.
  setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);

  // The corner cell selects every data cell.
  if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    disconnect(corner, nullptr, this, nullptr);
    connect(corner, &QAbstractButton::clicked, this, [this] { ClickFixedCell(0, 0); });
    corner->installEventFilter(this);
    corner_ = corner;
  }
  // UpdateFonts comes first so the bold font exists before anything paints; SetOptions sets the
  // selection mode, ApplyShape sizes the headers, and the current cell becomes the first data
  // cell.
  UpdateFonts();
  SetOptions(options_);
  ApplyShape();
  SetCurrentCell(fixedCols_, fixedRows_);
}

// The trace cell count is set to zero before the view is torn down.
TVQStringGrid::~TVQStringGrid() { SetNumTraceCells(0); }

void TVQStringGrid::UpdateFonts() {
  // fonts_[0] is the plain font and fonts_[1] the bold one; both caches hold text in the old font,
  // so they are emptied.
  fonts_[0] = font();
  fonts_[1] = font();
  fonts_[1].setBold(true);
  tiles_.clear();
  textLayers_.clear();
}

// A cell's tile is its background with its text laid over, the text laid
// out once per text and font colour.
const QImage& TVQStringGrid::CellTile(const TCellLook& look, const QString& text, const QSize& size) const {
  const qreal ratio = devicePixelRatioF();
  // The key holds everything that changes the tile's pixels: text, brush, font colour, weight,
  // size and pixel ratio.
  const TileKey key{text, look.Brush.rgb(), look.Font.rgb(), look.Bold, size, ratio};
  auto it = tiles_.constFind(key);
  if (it != tiles_.cend()) return *it;
  // A cache grown past any table's needs (the heat map's colours move with
  // its range) is started again.
  if (tiles_.size() > 4096) tiles_.clear();
  // An opaque image filled with the brush, with the cached text layer drawn over it.
  QImage tile(size * ratio, QImage::Format_RGB32);
  tile.setDevicePixelRatio(ratio);
  tile.fill(look.Brush);
  QPainter painter(&tile);
  // The text layer is cached apart from the brush, so a cell that only changes colour, as in
  // selection, reuses its laid-out text.
  painter.drawImage(QPoint(0, 0), CellText(look, text, size));
  painter.end();
  return *tiles_.insert(key, std::move(tile));
}

const QImage& TVQStringGrid::CellText(const TCellLook& look, const QString& text, const QSize& size) const {
  // The brush is 0 in this key because the layer is transparent; one layer serves every brush.
  const TileKey key{text, 0, look.Font.rgb(), look.Bold, size, devicePixelRatioF()};
  auto it = textLayers_.constFind(key);
  if (it != textLayers_.cend()) return *it;
  if (textLayers_.size() > 4096) textLayers_.clear();
  QImage layer(key.size * key.ratio, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(key.ratio);
  layer.fill(Qt::transparent);
  QPainter painter(&layer);
  // Bold looks use fonts_[1].
  painter.setFont(fonts_[key.bold ? 1 : 0]);
  painter.setPen(QColor::fromRgb(key.font));
  painter.drawText(QRect(QPoint(0, 0), key.size), Qt::AlignCenter, key.text);
  painter.end();
  return *textLayers_.insert(key, std::move(layer));
}

void TVQStringGrid::changeEvent(QEvent* event) {
  // The caches are emptied on every font change; the base handler still gets the event.
  if (event->type() == QEvent::FontChange) UpdateFonts();
  QTableView::changeEvent(event);
}

bool TVQStringGrid::eventFilter(QObject* object, QEvent* event) {
  if (object == corner_ && event->type() == QEvent::Paint) {
    QPainter painter(corner_);
    // Painted as the fixed cell (0, 0); returning true keeps the button from painting itself.
    PaintGridCell(&painter, *this, corner_->rect(), 0, 0, true);
    return true;
  }
  return QTableView::eventFilter(object, event);
}

QString TVQStringGrid::Cells(int col, int row) const {
  const QAbstractItemModel* cells = model();
  // The own texts directly, without a QVariant: painting reads the text of
  // every visible cell twice.
  if (cells == strings_) return strings_->Text(col, row);
  // The bounds are checked against the grid's counts, which include the fixed row and column.
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return QString();
  const bool fixedCol = col < fixedCols_, fixedRow = row < fixedRows_;
  if (!fixedCol && !fixedRow) return cells->index(row - fixedRows_, col - fixedCols_).data().toString();
  // With one fixed row and column, Cells(3, 0) is the horizontal header of model column 2.
  if (!fixedCol) return cells->headerData(col - fixedCols_, Qt::Horizontal).toString();
  if (!fixedRow) return cells->headerData(row - fixedRows_, Qt::Vertical).toString();
  return QString();  // a foreign model has no top-left cell
}

void TVQStringGrid::SetCells(int col, int row, const QString& text) {
  // Writes outside the grid are ignored.
  if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
  QAbstractItemModel* cells = model();
  const bool fixedCol = col < fixedCols_, fixedRow = row < fixedRows_;
  if (!fixedCol && !fixedRow) {
    cells->setData(cells->index(row - fixedRows_, col - fixedCols_), text, Qt::EditRole);
  } else if (!fixedCol) {
    cells->setHeaderData(col - fixedCols_, Qt::Horizontal, text, Qt::EditRole);
  } else if (!fixedRow) {
    cells->setHeaderData(row - fixedRows_, Qt::Vertical, text, Qt::EditRole);
  } else if (cells == strings_) {
    strings_->SetText(col, row, text);
    if (corner_) corner_->update();
  }
}

namespace {

// Blank means exactly one space; an empty text is not blank.
bool IsBlankText(const QString& text) { return text == QLatin1String(" "); }

}  // namespace

bool TVQStringGrid::IsBlank(int col, int row) const { return IsBlankText(Cells(col, row)); }

// The grid's counts are the model's plus the fixed row or column.
int TVQStringGrid::ColCount() const { return model()->columnCount() + fixedCols_; }
int TVQStringGrid::RowCount() const { return model()->rowCount() + fixedRows_; }

// Both setters reshape only the own model, even while a foreign model is shown.
void TVQStringGrid::SetColCount(int n) { ShapeOwnCells(n, strings_->RowCount()); }
void TVQStringGrid::SetRowCount(int n) { ShapeOwnCells(strings_->ColCount(), n); }

void TVQStringGrid::SetFixedCols(int n) {
  // Only 0 or 1 is kept.
  fixedCols_ = std::clamp(n, 0, 1);
  // The labels may have moved, so the breakpoints are reparsed on next use.
  breakpointsValid_ = false;
  ShapeOwnCells(strings_->ColCount(), strings_->RowCount());
  ApplyShape();
}

void TVQStringGrid::SetFixedRows(int n) {
  fixedRows_ = std::clamp(n, 0, 1);
  breakpointsValid_ = false;
  ShapeOwnCells(strings_->ColCount(), strings_->RowCount());
  ApplyShape();
}

// The grid's own model always holds the fixed row and column and at least
// one cell besides.
void TVQStringGrid::ShapeOwnCells(int cols, int rows) {
  // With one fixed column, SetColCount(0) still gives 2 columns: the label column and one data
  // column.
  cols = std::max({1, fixedCols_ + 1, cols});
  rows = std::max({1, fixedRows_ + 1, rows});
  // When nothing changes the own model is left alone, and so are its selection and views.
  if (cols == strings_->ColCount() && rows == strings_->RowCount() && fixedCols_ == strings_->FixedCols() &&
      fixedRows_ == strings_->FixedRows())
    return;
  // The selection is kept in grid coordinates and put back, clamped by SetSelection, but only
  // while the own model is shown.
  const TGridRect kept = Selection();
  strings_->SetShape(cols, rows, fixedCols_, fixedRows_);
  if (model() == strings_) SetSelection(kept);
}

void TVQStringGrid::SetModel(QAbstractItemModel* model) { setModel(model); }

void TVQStringGrid::setModel(QAbstractItemModel* model) {
  // A null model means the grid's own.
  if (model == nullptr) model = strings_;
  if (model == this->model()) return;
  // Connections to the previous model and its selection model are cut first.
  for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
  // The view makes a selection model for every model; the old one is ours.
  QItemSelectionModel* oldSelection = selectionModel();
  const TGridRect kept = Selection();
  // QTableView::setModel makes a new selection model and leaves the previous one alive, so it is
  // deleted after the switch.
  QTableView::setModel(model);
  delete oldSelection;
  const auto selectionMoved = [this] { UpdateSelectionCache(); };
  const auto shapeChanged = [this] { ModelShapeChanged(); };
  // A text change only invalidates the breakpoints; the view repaints itself.
  const auto textsChanged = [this] { breakpointsValid_ = false; };
  modelConnections_ = {
      connect(model, &QAbstractItemModel::dataChanged, this, textsChanged),
      connect(model, &QAbstractItemModel::headerDataChanged, this, textsChanged),
      connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionMoved),
      connect(selectionModel(), &QItemSelectionModel::currentChanged, this, selectionMoved),
      connect(model, &QAbstractItemModel::modelReset, this, shapeChanged),
      connect(model, &QAbstractItemModel::layoutChanged, this, shapeChanged),
      connect(model, &QAbstractItemModel::rowsInserted, this, shapeChanged),
      connect(model, &QAbstractItemModel::rowsRemoved, this, shapeChanged),
      connect(model, &QAbstractItemModel::columnsInserted, this, shapeChanged),
      connect(model, &QAbstractItemModel::columnsRemoved, this, shapeChanged),
  };
  // The caches are refreshed for the new model, then the kept selection is applied to it, clamped
  // to its size.
  ModelShapeChanged();
  SetSelection(kept);
}

void TVQStringGrid::ModelShapeChanged() {
  breakpointsValid_ = false;
  {
    // traceMapValid_ is written only under traceLock_, here and in ApplyShape.
    std::lock_guard lock(traceLock_);
    traceMapValid_ = false;
  }
  UpdateSelectionCache();
  viewport()->update();
}

void TVQStringGrid::SetDefaultRowHeight(int h) {
  // Negative heights become 0.
  defaultRowHeight_ = std::max(0, h);
  ApplyShape();
}

void TVQStringGrid::SetDefaultColWidth(int w) {
  // Negative widths become 0.
  defaultColWidth_ = std::max(0, w);
  ApplyShape();
}

void TVQStringGrid::ApplyShape() {
  {
    std::lock_guard lock(traceLock_);
    traceMapValid_ = false;
  }
  const TGridRect kept = Selection();
  // The header height equals the row height and the header width the column width, so the fixed
  // row and column line up with the data cells; a header is hidden when its axis has no fixed
  // line.
  horizontalHeader()->setDefaultSectionSize(defaultColWidth_);
  verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
  horizontalHeader()->setVisible(fixedRows_ > 0);
  verticalHeader()->setVisible(fixedCols_ > 0);
  horizontalHeader()->setFixedHeight(defaultRowHeight_);
  verticalHeader()->setFixedWidth(defaultColWidth_);
  // Resizing may move cells, so the kept selection is re-applied.
  SetSelection(kept);
  viewport()->update();
}

void TVQStringGrid::SetOptions(int options) {
  options_ = options;
  // Range selection gives one contiguous block; otherwise one cell at a time.
  setSelectionMode(options_ & goRangeSelect ? QAbstractItemView::ContiguousSelection
                                            : QAbstractItemView::SingleSelection);
  SetEditingOption(options_ & goEditing);
  viewport()->update();
}

void TVQStringGrid::SetEditingOption(bool on) {
  // Editing changes nothing on screen: no repaint, unlike the other options.
  options_ = on ? options_ | goEditing : options_ & ~goEditing;
  // Typing any key or pressing the platform's edit key opens the editor.
  setEditTriggers(on ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                     : QAbstractItemView::NoEditTriggers);
}

void TVQStringGrid::SetFixedColor(const QColor& c) {
  fixedColor_ = c;
  // The fixed colour shows in the headers and in blank data cells, so both the widget and its
  // viewport are updated.
  update();
  viewport()->update();
}

void TVQStringGrid::SetGridFont(const QFont& font) {
  setFont(font);
  UpdateFonts();
  // The headers are given the font explicitly as well.
  horizontalHeader()->setFont(font);
  verticalHeader()->setFont(font);
  viewport()->update();
}

void TVQStringGrid::SetColors(const QColor& fixedHighlight, const QColor& selected, const QColor& selectedBlend,
                              const QColor& textHighlight, const QColor& textFixedHighlight,
                              const QColor& textFixed) {
  FixedHighlightColor = fixedHighlight;
  SelectedColor = selected;
  SelectedBlendColor = selectedBlend;
  TextHighlightColor = textHighlight;
  TextFixedHighlightColor = textFixedHighlight;
  TextFixedColor = textFixed;
  update();
  viewport()->update();
}

void TVQStringGrid::SetEditEnabled(bool on) {
  editEnabled_ = on;
  // Turning editing off also clears the editing option; turning it on does not restore that
  // option.
  if (!on) SetEditingOption(false);
  viewport()->update();
}

TGridRect TVQStringGrid::Selection() const { return selection_; }

void TVQStringGrid::UpdateSelectionCache() {
  const TGridRect now = SelectionFromModel();
  // An unchanged rectangle returns early, so a selection signal that moves nothing repaints
  // nothing.
  if (now == selection_) return;
  selection_ = now;
  // The selection colours a cross over whole rows and columns, axis labels
  // included: everything may change.
  viewport()->update();
  horizontalHeader()->viewport()->update();
  verticalHeader()->viewport()->update();
  if (corner_) corner_->update();
}

TGridRect TVQStringGrid::SelectionFromModel() const {
  const QItemSelection selection = selectionModel() ? selectionModel()->selection() : QItemSelection();
  // An empty selection counts as the current cell alone, so the cross still follows the cursor.
  if (selection.isEmpty()) return TGridRect{Col(), Row(), Col(), Row()};
  // The bounding box of all ranges in grid coordinates. With one fixed row and column, model cells
  // (0, 0) and (row 2, column 3) give Left 1, Top 1, Right 4, Bottom 3.
  TGridRect r{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const QItemSelectionRange& range : selection) {
    r.Left = std::min(r.Left, range.left() + fixedCols_);
    r.Top = std::min(r.Top, range.top() + fixedRows_);
    r.Right = std::max(r.Right, range.right() + fixedCols_);
    r.Bottom = std::max(r.Bottom, range.bottom() + fixedRows_);
  }
  return r;
}

void TVQStringGrid::SetSelection(const TGridRect& rect) {
  const int lastCol = model()->columnCount() - 1, lastRow = model()->rowCount() - 1;
  // A model with no rows or no columns has nothing to select.
  if (lastCol < 0 || lastRow < 0) return;
  auto at = [&](int col, int row) {
    // Grid coordinates are clamped into the model, so a fixed cell such as (0, 0) selects the
    // first data cell.
    return model()->index(std::clamp(row - fixedRows_, 0, lastRow), std::clamp(col - fixedCols_, 0, lastCol));
  };
  // The current index is set with NoUpdate, so it moves without selecting; the range is selected
  // next.
  selectionModel()->setCurrentIndex(at(rect.Left, rect.Top), QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(at(rect.Left, rect.Top), at(rect.Right, rect.Bottom)),
                           QItemSelectionModel::ClearAndSelect);
  UpdateSelectionCache();
}

// Without a valid current index the current cell is the first data cell.
int TVQStringGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() + fixedCols_ : fixedCols_; }
int TVQStringGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + fixedRows_ : fixedRows_; }

void TVQStringGrid::SetCurrentCell(int col, int row) { SetSelection(TGridRect{col, row, col, row}); }

bool TVQStringGrid::AnySelectedCellNotBlank() const {
  // The selection always holds at least one cell; the scan stops at the first cell that is not
  // blank.
  const TGridRect s = Selection();
  for (int r = s.Top; r <= s.Bottom; ++r)
    for (int c = s.Left; c <= s.Right; ++c)
      if (!IsBlank(c, r)) return true;
  return false;
}

QRect TVQStringGrid::CellRect(int col, int row) const {
  // Fixed cells lie in the headers, not the viewport, so they get a null rectangle.
  if (col < fixedCols_ || row < fixedRows_ || col >= ColCount() || row >= RowCount()) return QRect();
  return visualRect(model()->index(row - fixedRows_, col - fixedCols_));
}

void TVQStringGrid::paintEvent(QPaintEvent* event) {
  // The cells are painted here directly: one pass over the visible cells,
  // without the per-item style options of the generic item view.
  QPainter painter(viewport());
  const QRect area = event->rect();

  // Where the last column and row end in viewport coordinates: columns 400 pixels wide in all,
  // scrolled by 50, end at 350. Only the strips past these ends are filled with the base colour.
  const int right = horizontalHeader()->length() - horizontalHeader()->offset();
  const int bottom = verticalHeader()->length() - verticalHeader()->offset();
  const QColor base = palette().color(QPalette::Base);
  painter.fillRect(QRect(right, 0, viewport()->width() - right, viewport()->height()).intersected(area), base);
  painter.fillRect(QRect(0, bottom, right, viewport()->height() - bottom).intersected(area), base);

  // Under a clip of one rectangle the cells' tiles are copied as they are;
  // under the whole region they would be blended span by span.
  for (const QRect& part : event->region()) {
    painter.setClipRect(part);
    PaintCells(painter, part);
  }
  painter.setClipping(false);

  if (!cellTraceEnabled_) return;
  const QRect cell = CellRect(traceCol_, traceRow_);
  // The test grows by 2 pixels to take in the frame drawn outside the cell.
  if (!cell.isValid() || !event->region().intersects(cell.adjusted(-2, -2, 2, 2))) return;
  // One-pixel lines filled rather than stroked: the region's clip is not a
  // rectangle, and a stroke under it is rasterised span by span.
  const auto outline = [&painter](const QRect& r) {
    painter.fillRect(r.left(), r.top(), r.width(), 1, kBlack);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, kBlack);
    painter.fillRect(r.left(), r.top(), 1, r.height(), kBlack);
    painter.fillRect(r.right(), r.top(), 1, r.height(), kBlack);
  };
  // A framed trace cell gets two more rings outside its own, 3 pixels of black in all.
  if (CellLook(traceCol_, traceRow_).TraceFrame) {
    outline(cell.adjusted(-1, -1, 1, 1));
    outline(cell.adjusted(-2, -2, 2, 2));
  }
  outline(cell);
}

void TVQStringGrid::PaintCells(QPainter& painter, const QRect& area) const {
  const int rows = model()->rowCount(), cols = model()->columnCount();
  const int firstRow = rowAt(area.top()), firstCol = columnAt(area.left());
  // rowAt and columnAt return -1 past the last cell; when the area starts there it lies wholly
  // beyond the cells, which paintEvent has already filled.
  if (firstRow < 0 || firstCol < 0) return;
  int lastRow = rowAt(area.bottom()), lastCol = columnAt(area.right());
  // An area ending past the cells is painted to the last row or column.
  if (lastRow < 0) lastRow = rows - 1;
  if (lastCol < 0) lastCol = cols - 1;
  const bool vert = HasGridLine(*this, false, true), horz = HasGridLine(*this, false, false);
  for (int r = firstRow; r <= lastRow; ++r) {
    // With lines on, each face is one pixel short, leaving the line's pixel to the stroke below.
    const int y = rowViewportPosition(r), h = rowHeight(r) - (horz ? 1 : 0);
    for (int c = firstCol; c <= lastCol; ++c)
      PaintGridCellFace(&painter, *this, QRect(columnViewportPosition(c), y, columnWidth(c) - (vert ? 1 : 0), h),
                        c + fixedCols_, r + fixedRows_);
  }
  // The lines in one stroke per column and row, not per cell.
  const QColor line = GridLineColor(false);
  const int top = rowViewportPosition(firstRow), bottom = rowViewportPosition(lastRow) + rowHeight(lastRow);
  const int left = columnViewportPosition(firstCol), right = columnViewportPosition(lastCol) + columnWidth(lastCol);
  if (vert)
    for (int c = firstCol; c <= lastCol; ++c)
      painter.fillRect(columnViewportPosition(c) + columnWidth(c) - 1, top, 1, bottom - top, line);
  if (horz)
    for (int r = firstRow; r <= lastRow; ++r)
      painter.fillRect(left, rowViewportPosition(r) + rowHeight(r) - 1, right - left, 1, line);
}

TCellLook TVQStringGrid::CellLook(int col, int row) const { return CellLook(col, row, Cells(col, row)); }

TCellLook TVQStringGrid::CellLook(int col, int row, const QString& text) const {
  const TGridRect sel = Selection();
  const bool fixed = col < fixedCols_ || row < fixedRows_;
  const bool selected = !fixed && col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom;
  bool countsFixed = fixed;
  // The default look is a white brush with the window text colour, not bold.
  TCellLook look{kWhite, palette().color(QPalette::WindowText), false, false};
  if (fixed) {
    look.Brush = fixedColor_;
    look.Font = TextFixedColor;
  }
  const bool traceRow = cellTraceEnabled_ && row == traceRow_;
  const bool traceCol = cellTraceEnabled_ && col == traceCol_;
  // A cell counts as the traced cell only off the first row and column.
  const bool traceCell = traceRow && traceCol && row > 0 && col > 0;

  if (!fixed) {
    // A blank data cell looks like a fixed cell and is treated as one for the rest of this method.
    if (IsBlankText(text)) {
      look.Brush = fixedColor_;
      look.Font = kBlack;
      countsFixed = true;
    } else if (selected) {
      look.Brush = SelectedColor;
      look.Font = TextHighlightColor;
    } else {
      look.Brush = kWhite;
      look.Font = kBlack;
    }
    // All data text is bold.
    look.Bold = true;
  }
  // Only unselected data cells that are not blank take the model's background; the own model never
  // has one.
  const QColor background = selected || countsFixed ? QColor() : CellBackground(col, row);
  if (background.isValid()) {
    look.Brush = background;
    look.Font = ReadableTextColor(background);
  }
  // The cross covers every cell that shares a row or a column with the selection. A coloured cell
  // (200, 0, 0) under the blend colour (192, 192, 192) becomes (196, 96, 96) halfway, and then
  // (198, 48, 48).
  const bool inSelectionCross =
      (col >= sel.Left && col <= sel.Right) || (row >= sel.Top && row <= sel.Bottom);
  if (!traceCell && !selected && inSelectionCross) {
    if (countsFixed) {
      look.Brush = FixedHighlightColor;
      look.Font = TextFixedHighlightColor;
    } else if (background.isValid()) {
      // The cross tints a coloured cell a quarter of the way, so its
      // colour still reads.
      look.Brush = Blend(background, Blend(background, SelectedBlendColor));
      look.Font = ReadableTextColor(look.Brush);
    } else {
      look.Brush = SelectedBlendColor;
    }
  }
  if (!countsFixed && cellTraceEnabled_) {
    // Tracing applies only when TraceColor returns a colour other than the brush so far; such a
    // cell is drawn bold and marked as fading.
    const QColor traced = TraceColor(col, row, look.Brush);
    if (traced != look.Brush) {
      look.TraceFrame = traceCell;
      look.Fading = true;
      look.Brush = traced;
      look.Font = ReadableTextColor(traced);
      look.Bold = true;
    }
  }
  // Labels and blank cells on the trace row or column get yellow text, whatever the steps above
  // gave.
  if ((traceRow || traceCol) && countsFixed) look.Font = kYellow;
  return look;
}

QColor TVQStringGrid::CellBackground(int col, int row) const {
  const QAbstractItemModel* cells = model();
  // The own model carries no colours.
  if (cells == strings_) return {};
  const QVariant color = cells->index(row - fixedRows_, col - fixedCols_).data(Qt::BackgroundRole);
  // Anything that is no colour counts as no background.
  return color.canConvert<QColor>() ? color.value<QColor>() : QColor();
}

QColor TVQStringGrid::ReadableTextColor(const QColor& background) {
  // Weighted luminance: mid grey at 0.5 gets black text, and pure blue at 0.114 gets white.
  const double luminance =
      0.299 * background.redF() + 0.587 * background.greenF() + 0.114 * background.blueF();
  return luminance < 0.5 ? kWhite : kBlack;
}

QColor TVQStringGrid::Blend(const QColor& a, const QColor& b) {
  // The integer mean of each channel; alpha is not carried over.
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

QColor TVQStringGrid::TranslateColor(const QColor& color, int delta) {
  // Each channel is clamped: (250, 10, 0) shifted by 20 gives (255, 30, 20).
  return QColor(std::clamp(color.red() + delta, 0, 255), std::clamp(color.green() + delta, 0, 255),
                std::clamp(color.blue() + delta, 0, 255));
}

// The labels of the fixed row or column are the breakpoints, looked up as
// the map's cell lookup does; a label that is no number ends them.
int TVQStringGrid::Lookup(double value, bool rows) const {
  const int index = ZRLookupBreakpoint(Breakpoints(rows), value);
  // A negative index becomes -1; any other is moved past the fixed row or column into grid
  // coordinates.
  return index < 0 ? -1 : index + (rows ? fixedRows_ : fixedCols_);
}

const std::vector<double>& TVQStringGrid::Breakpoints(bool rows) const {
  // Both axes are parsed together on the first lookup after an invalidation.
  if (!breakpointsValid_) {
    const auto parse = [this](bool alongRows) {
      std::vector<double> breakpoints;
      const int count = alongRows ? RowCount() : ColCount();
      // The row labels come from column 0 and the column labels from row 0, one breakpoint per
      // data line.
      for (int p = alongRows ? fixedRows_ : fixedCols_; p < count; ++p) {
        double breakpoint = 0;
        // A label that parses as no number becomes NaN, keeping the position of every later label.
        if (!ParseLabel(alongRows ? Cells(0, p) : Cells(p, 0), &breakpoint)) breakpoint = std::nan("");
        breakpoints.push_back(breakpoint);
      }
      return breakpoints;
    };
    rowBreakpoints_ = parse(true);
    colBreakpoints_ = parse(false);
    breakpointsValid_ = true;
  }
  return rows ? rowBreakpoints_ : colBreakpoints_;
}

int TVQStringGrid::LookupRow(double y) const { return Lookup(y, true); }
int TVQStringGrid::LookupCol(double x) const { return Lookup(x, false); }

int TVQStringGrid::HeightForAllRows() const {
  // Every row has the default height. The scroll bar is counted whether or
  // not it shows: whether the columns fit depends on the widths the grid's
  // owner gives them once the grid has its size.
  return RowCount() * defaultRowHeight_ + 2 * frameWidth() + horizontalScrollBar()->sizeHint().height();
}
