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
// With the heat map on, each value cell has a background colour
// (Qt::BackgroundRole) on a colour-blind-safe ramp from the table's 5th
// percentile (purple) to its 95th (yellow), so that an outlier does not
// flatten the rest; an overlay may colour its cells instead.
//
// Edits go to the document, which stores them in its undo history and
// tells the model (and every other view) which cells changed; without a
// document the model only shows.
//
// The table is not owned: SetTable with another table or none before it is
// destroyed. Without a table the model is one blank cell with blank axes.
// All calls come on the GUI thread.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QLocale>

#include "map/edit/zrbulkedit.h"

class TMapDocument;
class TZRAxis;
class TZRTableData;

// The texts of the cells in an overlay. Not owned by the model.
class TZRCellOverlay {
 public:
  virtual ~TZRCellOverlay() = default;
  virtual QString CellText(int column, int row) const = 0;
  // The cell's background; an invalid colour leaves the grid's own.
  virtual QColor CellColor(int /*column*/, int /*row*/) const { return {}; }
};

class TZRTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Edits go to `document` (not owned); none: the model only shows.
  explicit TZRTableModel(TMapDocument* document = nullptr, QObject* parent = nullptr);

  TZRTableData* Table() const { return table_; }
  void SetTable(TZRTableData* table);

  const TZRCellOverlay* Overlay() const { return overlay_; }
  // Shows `overlay`'s texts in the cells; null shows the values again. The
  // overlay must stay until it is replaced or the table changes.
  void SetOverlay(const TZRCellOverlay* overlay);

  // The value of a cell in display units; 0 without a table.
  double Value(int column, int row) const;
  // Stores a value, rounded to the table's decimals, through the document;
  // false without a table or a document, or outside the table.
  bool SetValue(int column, int row, double value);

  bool HeatMap() const { return heatMap_; }
  void SetHeatMap(bool on);
  // The ramp's colour at `fraction` (0 lowest, 1 highest; clamped).
  static QColor HeatColor(double fraction);
  // A colour for a figure with a sign (an error): white at 0, blue towards
  // -1 and red towards +1 (clamped), light enough for the text.
  static QColor DivergingColor(double balance);
  // The share of cells below the ramp's ends.
  static constexpr double ColourLowPercentile = 0.05;
  static constexpr double ColourHighPercentile = 0.95;

  // A cell's text: with `decimals` places when the value has a fraction
  // there, else as a whole number (a fuel 12 shows "12", a volts offset
  // 0.15 "0.150" and 2 "2").
  static QString FormatValue(double value, int decimals);
  static QString FormatValue(double value, int decimals, const QLocale& locale);
  // The user's notation for numbers, without thousands separators (an RPM
  // of 1000 reads "1000", as the axis labels and the clipboard expect), as
  // a plain locale: the system locale itself asks the system again for
  // every number, which costs more than the number over a whole table.
  static QLocale NumberLocale();
  // The places an axis's breakpoints are shown with: 2 for pressure, else
  // none.
  static int AxisDecimals(const TZRAxis& axis);
  // A breakpoint's text with `decimals` places.
  static QString FormatAxisValue(double value, int decimals);
  // Text typed or pasted as a number, in the user's notation or the C one;
  // false for anything else, infinities and NaN included.
  static bool ParseValue(const QString& text, double* value);
  // The same in `locale`'s notation or the C one: for many fields at once,
  // with NumberLocale made once.
  static bool ParseValue(const QString& text, const QLocale& locale, double* value);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // Qt::DisplayRole: the cell's text; Qt::EditRole: its value;
  // Qt::BackgroundRole: the overlay's or the heat map's colour, if any.
  QVariant data(const QModelIndex& index, int role) const override;
  // Qt::EditRole with a number or a text: a text that is no number is
  // refused (false) and nothing is stored.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // SetValue stored another value than it was given: the table's limit or
  // its nearest step.
  void ValueLimited(double wanted, double stored);

 private:
  QVariant Background(int column, int row) const;
  void TableValuesChanged(const TZRTableData* table, TZRCellRect cells);
  void FindColourRange() const;

  TMapDocument* document_;
  TZRTableData* table_ = nullptr;
  const TZRCellOverlay* overlay_ = nullptr;
  // NumberLocale, taken again with each table.
  QLocale locale_;
  bool heatMap_ = false;
  // The table's lowest and highest value, found again after a change.
  mutable double lowest_ = 0.0, highest_ = 0.0;
  mutable bool rangeKnown_ = false;
};
