// A map table as a Qt table model, for the table grid: the items are the
// table's values, the headers its axis breakpoints. The model holds and
// hands out values; texts are only how they are shown. An edit is parsed,
// checked and stored through the table's own SetValue, so quantisation and
// limits are the table's, and the cell then shows what was stored.
//
// An overlay shows something else in the cells than their values (the
// difference to another map, what a data log recorded there): while one is
// set the cells show its texts and take no edits; the values stay as they
// are and show again when the overlay is taken away.
//
// The table is not owned: SetTable with another table or none before it is
// destroyed. Without a table the model is one blank cell with blank axes.
// All calls come on the GUI thread.
#pragma once

#include <QAbstractTableModel>

class TZRTableData;

// The texts of the cells in an overlay. Not owned by the model.
class TZRCellOverlay {
 public:
  virtual ~TZRCellOverlay() = default;
  virtual QString CellText(int column, int row) const = 0;
};

class TZRTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TZRTableModel(QObject* parent = nullptr);

  TZRTableData* Table() const { return table_; }
  void SetTable(TZRTableData* table);

  const TZRCellOverlay* Overlay() const { return overlay_; }
  // Shows `overlay`'s texts in the cells; null shows the values again. The
  // overlay must stay until it is replaced or the table changes.
  void SetOverlay(const TZRCellOverlay* overlay);

  // The value of a cell in display units; 0 without a table.
  double Value(int column, int row) const;
  // Stores a value through the table and tells the views; false without a
  // table or outside it.
  bool SetValue(int column, int row, double value);

  // A cell's text: with `decimals` places when the value has a fraction
  // there, else as a whole number (a fuel 12 shows "12", a volts offset
  // 0.15 "0.150" and 2 "2").
  static QString FormatValue(double value, int decimals);
  // A breakpoint's text with `decimals` places.
  static QString FormatAxisValue(double value, int decimals);
  // Text typed or pasted as a number, in the user's notation or the C one;
  // false for anything else, infinities and NaN included.
  static bool ParseValue(const QString& text, double* value);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // Qt::DisplayRole: the cell's text; Qt::EditRole: its value.
  QVariant data(const QModelIndex& index, int role) const override;
  // Qt::EditRole with a number or a text: a text that is no number is
  // refused (false) and nothing is stored.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  TZRTableData* table_ = nullptr;
  const TZRCellOverlay* overlay_ = nullptr;
};
