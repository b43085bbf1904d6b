// The table grid's own cells: a plain grid of texts, fixed row and column
// included, addressed (column, row) as the grid addresses them. As a table
// model it shows what a foreign model of the grid shows: the cells right of
// and below the fixed ones as items, the fixed row as the horizontal header
// and the fixed column as the vertical one. The top-left fixed cell is no
// item and no header; Text and SetText reach it.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class TVQStringGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TVQStringGridModel(QObject* parent = nullptr);

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int FixedCols() const { return fixedCols_; }
  int FixedRows() const { return fixedRows_; }
  // Texts keep their (column, row) where the new shape still has it.
  void SetShape(int cols, int rows, int fixedCols, int fixedRows);

  // "" outside the grid; a text outside the grid is dropped.
  QString Text(int col, int row) const;
  void SetText(int col, int row, const QString& text);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool Contains(int col, int row) const { return col >= 0 && row >= 0 && col < colCount_ && row < rowCount_; }
  std::size_t At(int col, int row) const { return static_cast<std::size_t>(row) * colCount_ + col; }

  int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
  std::vector<QString> texts_;
};
