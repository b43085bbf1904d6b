/*
 * Keeps every cell's text, fixed cells included, in one row-major vector and shows it as a Qt
 * table model. The items are the cells right of and below the fixed ones, and the header sections
 * are the fixed row and column. data and setData map an index to grid coordinates by adding
 * fixedCols_ and fixedRows_. SetShape resizes the grid and keeps the texts where old and new
 * shapes overlap. The top-left fixed cell is reachable only through Text and SetText.
 */
#include "components/vqstringgridmodel.h"

#include <algorithm>

TVQStringGridModel::TVQStringGridModel(QObject* parent)
    : QAbstractTableModel(parent), texts_(static_cast<std::size_t>(colCount_ * rowCount_)) {}

void TVQStringGridModel::SetShape(int cols, int rows, int fixedCols, int fixedRows) {
  // An unchanged shape returns early, so attached views are not reset for nothing.
  if (cols == colCount_ && rows == rowCount_ && fixedCols == fixedCols_ && fixedRows == fixedRows_) return;
  beginResetModel();
  std::vector<QString> kept(static_cast<std::size_t>(cols) * rows);
  // Copies the overlapping block into the new layout: shrinking 5×4 to 3×4 keeps columns 0–2, and
  // cell (2,1) lands at 1*3+2 = 5.
  for (int r = 0; r < std::min(rows, rowCount_); ++r)
    for (int c = 0; c < std::min(cols, colCount_); ++c)
      kept[static_cast<std::size_t>(r) * cols + c] = std::move(texts_[At(c, r)]);
  texts_ = std::move(kept);
  colCount_ = cols;
  rowCount_ = rows;
  fixedCols_ = fixedCols;
  fixedRows_ = fixedRows;
  endResetModel();
}

QString TVQStringGridModel::Text(int col, int row) const { return Contains(col, row) ? texts_[At(col, row)] : QString(); }

void TVQStringGridModel::SetText(int col, int row, const QString& text) {
  if (!Contains(col, row) || texts_[At(col, row)] == text) return;
  texts_[At(col, row)] = text;
  const int r = row - fixedRows_, c = col - fixedCols_;
  // The top-left fixed cell (r and c both negative) is neither an item nor a header, so it raises
  // no signal.
  if (r >= 0 && c >= 0)
    emit dataChanged(index(r, c), index(r, c), {Qt::DisplayRole, Qt::EditRole});
  else if (r < 0 && c >= 0)
    emit headerDataChanged(Qt::Horizontal, c, c);
  else if (c < 0 && r >= 0)
    emit headerDataChanged(Qt::Vertical, r, r);
}

int TVQStringGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rowCount_ - fixedRows_;
}

int TVQStringGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount_ - fixedCols_;
}

QVariant TVQStringGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
  return Text(index.column() + fixedCols_, index.row() + fixedRows_);
}

bool TVQStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Returns true for any valid index with EditRole, even when the text is unchanged.
  if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
  SetText(index.column() + fixedCols_, index.row() + fixedRows_, value.toString());
  return true;
}

QVariant TVQStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
  // Without a fixed row (or column) there is no header text.
  if (orientation == Qt::Horizontal) return fixedRows_ > 0 ? Text(section + fixedCols_, 0) : QVariant();
  return fixedCols_ > 0 ? Text(0, section + fixedRows_) : QVariant();
}

bool TVQStringGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (role != Qt::EditRole || section < 0) return false;
  if (orientation == Qt::Horizontal && fixedRows_ > 0 && section < columnCount())
    SetText(section + fixedCols_, 0, value.toString());
  else if (orientation == Qt::Vertical && fixedCols_ > 0 && section < rowCount())
    SetText(0, section + fixedRows_, value.toString());
  else
    return false;
  return true;
}

Qt::ItemFlags TVQStringGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}
