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
// The table shown belongs to the tree manager's map; Clear or ClearGrid
// before that map goes. All calls come on the GUI thread.
#pragma once

#include "components/vqstringgrid.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QLabel;
class TMapTreeViewManager;
class TStringGridPanel;
class TZRTableData;
class TZRTableModel;

class TZRStringGridManager : public QObject {
  Q_OBJECT

 public:
  // Pasted text beyond this many characters is dropped.
  static constexpr int MaxPasteLength = 4095;

  TZRStringGridManager(TStringGridPanel* panel, TMapTreeViewManager* treeManager, QObject* parent = nullptr);
  ~TZRStringGridManager() override;

  TStringGridPanel* Panel() const { return panel_; }
  TZRTableModel* Model() const { return model_; }
  QLabel* TitleLabel() const { return titleLabel_; }
  void SetTitleLabel(QLabel* label) { titleLabel_ = label; }
  // The table shown, or null.
  TZRTableData* Table() const { return table_; }
  // The cell selection saved when the grid was last cleared with a table shown.
  TGridRect SavedSelection() const { return savedSelection_; }

  // Shows `table` (not null).
  void ShowTable(TZRTableData* table);
  // Empties the grid (a blank 2 x 2), saving the selection of a table shown.
  void ClearGrid();
  // Empties the tree too.
  void Clear();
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
  bool CanPaste() const;
  // Pastes lines of numbers at the selection, as a spreadsheet's copy
  // gives them. Every field keeps its place: an empty one leaves its cell
  // as it is, and so does one that is no number, which StatusText counts.
  void PasteCells();
  // The lines of pasted text and their fields: split by tabs, else by
  // semicolons, else by commas (unless the comma is the decimal point),
  // else by runs of spaces.
  static QList<QStringList> SplitPasted(const QString& text);
  void SelectAllCells();

 signals:
  // After a table was shown on the tree's request (null included); the cell
  // trace manager listens.
  void TableChanged(TZRTableData* table);
  // A sentence for the status bar.
  void StatusText(const QString& text);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  TVQStringGrid* Grid() const;
  bool GridHasFocus() const;
  void CellTextChanged(int col, int row, const QString& text);
  void ShowTableFromTree(TZRTableData* table);
  void RestoreSelection();

  TStringGridPanel* panel_;
  TMapTreeViewManager* treeManager_;
  TZRTableModel* model_;
  QLabel* titleLabel_ = nullptr;
  TZRTableData* table_ = nullptr;
  TGridRect savedSelection_{1, 1, 1, 1};
};
