// The model, cell painter and axis headers behind TVQStringGrid. The model
// shows the grid's non-fixed cells; the fixed row and column are painted by
// the headers so that they stay in view while the cells scroll.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>

class TVQStringGrid;

class TVQGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TVQGridModel(TVQStringGrid* grid);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void Reset();
  void CellChanged(int col, int row);

 private:
  TVQStringGrid* grid_;
};

class TVQGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TVQGridDelegate(TVQStringGrid* grid);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TVQStringGrid* grid_;
};

// Paints one grid cell: its brush, its text centred, and the grid lines on
// its right and bottom edges.
void PaintGridCell(QPainter* painter, const TVQStringGrid& grid, const QRect& rect, int col, int row, bool fixed);

class TVQGridHeader : public QHeaderView {
  Q_OBJECT

 public:
  TVQGridHeader(Qt::Orientation orientation, TVQStringGrid* grid);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TVQStringGrid* grid_;
};
