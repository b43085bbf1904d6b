// The in-cell editor, cell painter and axis headers behind TVQStringGrid.
// The fixed row and column are painted by the headers so that they stay in
// view while the cells scroll.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>

class QLineEdit;
class TVQStringGrid;

// The in-cell editor: a plain line edit whose typing the grid follows. It
// opens on the cell's text as the grid shows it, and every change of that
// text reaches the model as it is typed.
class TVQGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TVQGridDelegate(TVQStringGrid* grid);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TVQStringGrid* grid_;
};

// The in-cell editor's colours: black on white, as a value cell reads, and
// a refused text (no number) in a dark red that reads as well on it.
void MarkEditorRefused(QLineEdit* editor, bool refused);

// Whether the grid draws its lines between fixed (or data) cells, and their
// colour.
bool HasGridLine(const TVQStringGrid& grid, bool fixed, bool vertical);
QColor GridLineColor(bool fixed);
// Paints a cell's brush and its text centred in `rect`.
void PaintGridCellFace(QPainter* painter, const TVQStringGrid& grid, const QRect& rect, int col, int row);
// Paints one cell with the grid lines on its right and bottom edges.
void PaintGridCell(QPainter* painter, const TVQStringGrid& grid, const QRect& rect, int col, int row, bool fixed);

class TVQGridHeader : public QHeaderView {
  Q_OBJECT

 public:
  TVQGridHeader(Qt::Orientation orientation, TVQStringGrid* grid);
  // Repaints one section; an index outside the header is ignored.
  void UpdateSection(int logicalIndex);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TVQStringGrid* grid_;
};
