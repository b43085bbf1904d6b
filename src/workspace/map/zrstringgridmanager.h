// Puts one table of the open map into the table grid: the axis values in
// the fixed row and column, the values in the cells (through a
// TZRTableModel, so the grid shows and edits values, never loose texts),
// the axis titles, and the table's title in the label above the grid. Also
// the grid's clipboard and select-all commands.
//
// Edits land in the table as they are typed, checked by the model: a text
// that is no number is not stored and is drawn red while the in-cell editor
// is open; once the editor closes the cell shows the stored value again. A
// value beyond what the table holds is stored saturated, and the cell shows
// the stored value once the edit is committed.
//
// The grid shows the table the document shows, and redraws the cells the
// document says changed; typed and pasted values go to the document. When
// the document's map is replaced with a table shown, the cell selection
// comes back with the table at the same place of the new map. All calls
// come on the GUI thread.
#pragma once

#include "components/vqstringgrid.h"
#include "map/edit/zrbulkedit.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

class QLabel;
class TMapDocument;
class TStringGridPanel;
class TZRTableData;
class TZRTableModel;

class TZRStringGridManager : public QObject {
  Q_OBJECT

 public:
  // Clipboard text beyond this many characters is not pasted at all (a
  // cut could split a number); the largest table with its axes as text
  // takes a tenth of it.
  static constexpr int MaxPasteLength = 1 << 20;

  // The clipboard's numbers laid over the table shown, in table cells.
  struct Pasted {
    TZRCellBlock Block;
    TZRCellRect Area;          // the cells the numbers may go to
    int NotNumbers = 0;        // fields that are no number: their cells stay
    int Unplaced = 0;          // numbers at breakpoints the table lacks
    bool ByBreakpoints = false;
  };

  // Follows `document` (not owned).
  TZRStringGridManager(TStringGridPanel* panel, TMapDocument& document, QObject* parent = nullptr);
  ~TZRStringGridManager() override;

  TStringGridPanel* Panel() const { return panel_; }
  TZRTableModel* Model() const { return model_; }
  QLabel* TitleLabel() const { return titleLabel_; }
  void SetTitleLabel(QLabel* label) { titleLabel_ = label; }
  // The table shown, or null.
  TZRTableData* Table() const { return table_; }
  // The cell selection saved when the grid was last cleared with a table shown.
  TGridRect SavedSelection() const { return savedSelection_; }
  // The table's title and the axes' titles again, in the language chosen
  // since they were shown.
  void RetranslateTitles();
  // Ends a pending cell edit: the grid takes the focus and the in-cell
  // editor closes.
  void EndEdit();
  // Stores the text of an open in-cell editor, when it is a number.
  // Everything else is stored as it lands.
  void StoreCells();
  // Spreads the columns over the grid's width, none narrower than 3.6 rows.
  void AdjustColumnWidths();

  // "Map <position> - <cylinders>", with "SFM - " or "IM - " in front for
  // the secondary fuel and ignition modules' tables.
  static QString GetTableTitle(const TZRTableData& table);
  // The title of an axis id, translated.
  static QString AxisTitle(int axisId);

  // Clipboard and selection, while the grid has the focus.
  void CopyCells();
  // The selection with its breakpoints, tab-separated as a spreadsheet
  // takes it: a first line of the column axis's breakpoints (throttle)
  // after a corner naming the axes, then each row led by its row axis's
  // breakpoint (RPM).
  void CopyCellsWithAxes();
  bool CanPaste() const;
  // Pastes lines of numbers at the selection, as a spreadsheet's copy
  // gives them. Every field keeps its place: an empty one leaves its cell
  // as it is, and so does one that is no number, which StatusText counts.
  // A block with axes (CopyCellsWithAxes) goes by its breakpoints instead:
  // each number to the cell of its throttle and RPM, wherever that is;
  // numbers at breakpoints the table lacks are left out and counted. One
  // step of the document's history.
  void PasteCells();
  // What a paste would lay over the table; none (saying why in StatusText when it is not plain) when nothing can
  // be pasted. A single selected cell takes the whole block as far as the
  // table reaches, a larger selection only what falls inside it.
  std::optional<Pasted> ReadPasted();
  // The lines of pasted text and their fields: split by tabs, else by
  // semicolons, else by commas (unless the comma is the decimal point),
  // else by runs of spaces.
  static QList<QStringList> SplitPasted(const QString& text);
  // A block with axes: a first field that is no number, the rest of the
  // first line breakpoints, and each further line led by a breakpoint.
  // False for anything else.
  static bool AxisBlockOf(const QList<QStringList>& lines, TZRAxisBlock& block);
  // The status sentence for numbers a paste left: "" when none.
  static QString LeftOutText(const Pasted& pasted);
  void SelectAllCells();

 signals:
  // After the grid showed another table (null included).
  void TableChanged(TZRTableData* table);
  // A sentence for the status bar.
  void StatusText(const QString& text);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TVQStringGrid* Grid() const;
  bool GridHasFocus() const;
  void CellTextChanged(int col, int row, const QString& text);
  void ShowTable(TZRTableData* table);
  // Empties the grid (a blank 2 x 2), saving the selection of a table shown.
  void ClearGrid();
  // An open in-cell editor stores its text in the table it was opened on.
  void CloseEditor();
  void RestoreSelection();

  TStringGridPanel* panel_;
  TMapDocument& document_;
  TZRTableModel* model_;
  QLabel* titleLabel_ = nullptr;
  TZRTableData* table_ = nullptr;
  TGridRect savedSelection_{1, 1, 1, 1};
};
