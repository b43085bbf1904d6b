// The table grid: X axis values in the fixed top row, Y axis values in the
// fixed left column, the table's cells in between. Adds to a plain string
// grid the selection colouring (a cross over the selection's rows and
// columns, axis labels included), keyboard editing of every selected cell at
// once (typing, Page Up/Down, hex mode) and the cell trace: a fading trail
// of the cells in which the engine has been running.
//
// Cells are addressed (column, row) over the whole grid, fixed cells
// included. Zero or one fixed row and column are supported; they stay in
// view while the cells scroll. A cell whose text is exactly " " is blank: a
// cell outside the table, coloured like a fixed cell and never edited.
//
// The cells come from a table model: the items are the cells right of and
// below the fixed ones, shown by their display text; the horizontal header
// texts fill the fixed row and the vertical ones the fixed column. By
// default that is the grid's own model of texts; SetModel shows another one
// (a map table, say) through the same surface: Cells reads it, SetCells and
// the user's edits write it with setData (the typed text, Qt::EditRole).
//
// All calls come on the GUI thread; Lock guards the trace entries.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QTableView>

#include <mutex>
#include <vector>

class QKeyEvent;
class TVQStringGridModel;

struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TGridRect&) const = default;
};

struct TTraceEntry {
  double Intensity = 0;
  int Row = -1;
  int Col = -1;
};

// How one cell is painted.
struct TCellLook {
  QColor Brush;
  QColor Font;
  bool Bold = false;
  bool TraceFrame = false;  // the 2-pixel frame just outside the live cell
  bool Fading = false;      // a colour of the trace, which changes as it fades
};

class TVQStringGrid : public QTableView {
  Q_OBJECT

 public:
  enum Option {
    goFixedVertLine = 1,
    goFixedHorzLine = 2,
    goVertLine = 4,
    goHorzLine = 8,
    goRangeSelect = 16,
    goEditing = 32,
  };

  explicit TVQStringGrid(QWidget* parent = nullptr);
  ~TVQStringGrid() override;

  // Cells and shape. The top-left fixed cell keeps a text only in the grid's
  // own model. ColCount and RowCount follow the model; SetColCount and
  // SetRowCount shape the grid's own model (a foreign one has its shape).
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);
  bool IsBlank(int col, int row) const;
  int ColCount() const;
  void SetColCount(int n);
  int RowCount() const;
  void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int h);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int w);
  int Options() const { return options_; }
  void SetOptions(int options);
  QColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(const QColor& c);
  void SetGridFont(const QFont& font);

  // Shows the cells of `model` (not owned; it must outlive its use here),
  // or the grid's own ones again for nullptr.
  void SetModel(QAbstractItemModel* model);
  void setModel(QAbstractItemModel* model) override;
  using QTableView::edit;

  // Selection and current cell, in grid coordinates.
  TGridRect Selection() const;
  void SetSelection(const TGridRect& rect);
  int Col() const;
  int Row() const;
  void SetCurrentCell(int col, int row);

  // Colour scheme.
  bool EditEnabled() const { return editEnabled_; }
  void SetEditEnabled(bool on);
  bool HexMode() const { return hexMode_; }
  void SetHexMode(bool on) { hexMode_ = on; }
  QColor FixedHighlightColor, SelectedColor, SelectedBlendColor, TextHighlightColor, TextFixedHighlightColor,
      TextFixedColor;
  void SetColors(const QColor& fixedHighlight, const QColor& selected, const QColor& selectedBlend,
                 const QColor& textHighlight, const QColor& textFixedHighlight, const QColor& textFixed);

  // The look of a cell, as the colour event decides it. A value cell that
  // the model gives a background (Qt::BackgroundRole) shows it, with black
  // or white text, whichever reads better; the selection covers it, the
  // selection's cross tints it and the trace blends over it.
  TCellLook CellLook(int col, int row) const;
  // The same for a cell whose text the caller has read already: painting
  // reads each cell's text once.
  TCellLook CellLook(int col, int row, const QString& text) const;
  static QColor TranslateColor(const QColor& color, int delta);
  static QColor ReadableTextColor(const QColor& background);
  // The colour halfway between a and b.
  static QColor Blend(const QColor& a, const QColor& b);

  // Cell trace.
  bool CellTraceEnabled() const { return cellTraceEnabled_; }
  void SetCellTraceEnabled(bool on);
  int TraceDuration() const { return traceDuration_; }
  void SetTraceDuration(int ms);
  int TraceUpdateRate() const { return traceUpdateRate_; }
  void SetTraceUpdateRate(int ms);
  int NumTraceCells() const { return static_cast<int>(trace_.size()); }
  void SetNumTraceCells(int n);
  int TracePos() const { return tracePos_; }
  int TraceRow() const { return traceRow_; }
  int TraceCol() const { return traceCol_; }
  TTraceEntry TraceEntry(int index) const;
  // One point of the live operating point, in axis units: the column input
  // first, then the row input.
  void SetTraceValues(double xValue, double yValue);
  // The trace colour of a cell over `base`: yellow blended by the most
  // recent visit's intensity, or `base` when the trace has not passed there.
  QColor TraceColor(int col, int row, const QColor& base) const;
  void Lock() const { traceLock_.lock(); }
  void Unlock() const { traceLock_.unlock(); }

  // Row (column) whose axis label is nearest to y (x), for rising labels;
  // -1 when the grid has too few rows or a label is missing or no number.
  int LookupRow(double y) const;
  int LookupCol(double x) const;

  // A cell's face (its brush, its text centred in its font) for a look, a
  // text and a size. Tables repeat few of them, so each face is drawn once
  // and then copied: that keeps repainting a large table cheap.
  const QImage& CellTile(const TCellLook& look, const QString& text, const QSize& size) const;
  // The text of such a face alone, on a transparent ground: for faces whose
  // colour passes (the trace's fading cells), which are filled and get
  // their text laid over rather than a face of their own each.
  const QImage& CellText(const TCellLook& look, const QString& text, const QSize& size) const;

  // Page Up or Down without Shift or Ctrl: the key that steps the selected
  // cells by one in their last decimal place. With Shift or Ctrl the grid
  // leaves the key to its owner (a larger step), or pages as a table does.
  static bool IsPlainPageKey(const QKeyEvent& event);

  // The height that shows every row: the fixed row, the rows, the frame
  // and the horizontal scroll bar.
  int HeightForAllRows() const;

  // Whether a key would open the in-cell editor now ("goEditing").
  bool EditingOption() const { return (options_ & goEditing) != 0; }
  // The top-left fixed cell; clicking it selects every data cell.
  QWidget* CornerCell() const { return corner_; }

 signals:
  // Raised for every cell the user changes: while typing, for each cell the
  // typed text spreads to, and for each cell stepped by Page Up/Down.
  void SetEditText(TVQStringGrid* sender, int col, int row, const QString& value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyboardSearch(const QString& search) override;
  bool eventFilter(QObject* object, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  friend class TVQGridDelegate;
  friend class TVQGridHeader;

  void SetEditingOption(bool on);
  void UpdateSelectionCache();
  TGridRect SelectionFromModel() const;
  void UpdateFonts();
  void CommitEditor();
  bool AnySelectedCellNotBlank() const;
  void StepSelection(int delta);
  void SpreadTyped(const QKeyEvent& event);
  void EditorTextEdited(const QString& text);
  void ClickFixedCell(int col, int row);
  void RaiseSetEditText(int col, int row, const QString& text);
  void UpdateNumTraceCells();
  void ShapeOwnCells(int cols, int rows);
  void ApplyShape();
  void ModelShapeChanged();
  int Lookup(double value, bool rows) const;
  // The fixed row's (column's) labels as breakpoints, parsed once per
  // change of the model: the trace looks them up at every update.
  const std::vector<double>& Breakpoints(bool rows) const;
  void RebuildTraceMap() const;
  QRect CellRect(int col, int row) const;
  // The model's background of a value cell; invalid when it gives none.
  QColor CellBackground(int col, int row) const;
  void PaintCells(QPainter& painter, const QRect& area) const;

  int fixedCols_ = 1, fixedRows_ = 1;
  int defaultRowHeight_ = 24, defaultColWidth_ = 64;
  int options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TVQStringGridModel* strings_;
  // What the grid follows of the model in use and of its selection model.
  std::vector<QMetaObject::Connection> modelConnections_;
  mutable std::vector<double> rowBreakpoints_, colBreakpoints_;
  mutable bool breakpointsValid_ = false;
  QColor fixedColor_{31, 31, 31};
  bool editEnabled_ = false;
  bool hexMode_ = false;
  bool cellTraceEnabled_ = false;
  int traceDuration_ = 0;
  int traceUpdateRate_ = 0;
  std::vector<TTraceEntry> trace_;
  int tracePos_ = 0;
  int traceRow_ = -1, traceCol_ = -1;
  mutable std::recursive_mutex traceLock_;
  // Per cell, the intensity of its most recent visit (-1: none); rebuilt
  // after the trace or the grid's shape changes.
  mutable std::vector<double> traceMap_;
  mutable int traceMapCols_ = 0, traceMapRows_ = 0;
  mutable bool traceMapValid_ = false;
  QWidget* corner_ = nullptr;
  TGridRect selection_{1, 1, 1, 1};
  QFont fonts_[2];
  struct TileKey {
    QString text;
    QRgb brush, font;
    bool bold;
    QSize size;
    qreal ratio;  // device pixels per pixel of the screen shown on
    bool operator==(const TileKey&) const = default;
    friend size_t qHash(const TileKey& key, size_t seed) {
      return qHashMulti(seed, key.text, key.brush, key.font, key.bold, key.size.width(), key.size.height(), key.ratio);
    }
  };
  mutable QHash<TileKey, QImage> tiles_;
  // The texts of the tiles on a transparent ground, by everything but the
  // background.
  mutable QHash<TileKey, QImage> textLayers_;
};
