// The map editor: coordinates the map document (TMapDocument: the map,
// the module's copy, the file, the modified state, the undo history, the
// table shown) with the views that show it (tree, grid, notes, cell trace)
// and the dialogs around it. It opens map files (".lvm", and ".qvm" and
// ".vqm" reduced to the tuner's fuel tables), saves one position per file,
// takes the connected module's map as received, prepares a send (a
// single-position map file merged into the module's map at a position the
// user chooses) and finishes it, writes the automatic backups, and runs the
// grid's edit commands and compare mode.
//
// A failed receive changes neither the map nor the module's copy; a failed
// send drops the module's copy, as what the module then holds is unknown.
// Opening, getting or closing a map starts a new history; sending keeps it.
//
// Compare mode shows, instead of the values, each cell's difference to the
// corresponding table of another map (the module's copy or a file) for
// whichever table is shown, until LeaveCompare.
//
// Questions and dialogs go through TQuestions, so tests can answer them.
// Everything runs on the GUI thread and never talks to a module: the
// transfer controller runs the transfers on the module session's worker and
// hands their results to ShowReceivedMap, KeepDeviceMap and FinishSend.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "map/edit/zrbulkedit.h"
#include "map/transfer/mapsendworkflow.h"

class QLabel;
class QPlainTextEdit;
class QTabBar;
class QTreeWidget;
class QWidget;
class TCellTraceManager;
class TCompareOverlay;
class TLiveValuesQt;
class TMapDocument;
class TMapBackup;
class TMapToolsMenu;
class TMapTreeViewManager;
class TNotesManager;
class TStringGridPanel;
class TZRMap;
class TZRMapBuilder;
class TZRMapManager;
class TZRStringGridManager;
class TVQStringGrid;

class TMapEditor : public QObject {
  Q_OBJECT

 public:
  // None of the pointers is owned; `owner` (the main window) owns the
  // editor's dialogs.
  TMapEditor(TMapToolsMenu* mapToolsMenu, QLabel* titleLabel,
             QPlainTextEdit* notesMemo, QTabBar* notesTabs, TStringGridPanel* tablePanel,
             QTreeWidget* treeView, TLiveValuesQt* live, QWidget* owner);
  ~TMapEditor() override;

  // Opens a map file; false, after telling the user why, when it cannot be
  // read (the views keep showing the map open before).
  bool OpenMapFile(const QString& fileName);
  // Saves the open map (demoted first when split by gear; one position,
  // chosen when there are several): a map of one position opened from or
  // saved to a map file of our own goes back into that file, any other into
  // a file the user chooses. A map of another module kind (no tuner
  // positions) is saved whole, the same way.
  bool SaveMap();
  // The same, always into a file the user chooses.
  bool SaveMapAs();
  // Before the open map is replaced or closed: true when it may go (it is
  // not modified, the user saved it, or chose to discard the changes);
  // false when the user cancelled or the save did not happen.
  bool SaveChangesFirst();

  // Shows a copy of `map` as a new, unsaved map without a file (a map kept
  // in the history), with a new undo history; the table shown stays where
  // the new map has it, else the first one shows.
  void OpenMap(const TZRMap& map);

  // The same steps for transfers that run elsewhere (on the module
  // session's worker). A map received whole: shown as Get Map shows it.
  void ShowReceivedMap(const TZRMap& received);
  // The module's map as received or sent: kept as the module's copy (and
  // backed up when a connect backup is pending).
  void KeepDeviceMap(const TZRMap* map);
  // A send, on the GUI thread: stores pending cell edits, demotes when it
  // must (asking), and prepares the workflow; `result` is MapSendDone when
  // the workflow's Send may run. Its questions ask through dialogs of the
  // GUI thread.
  std::unique_ptr<TMapSendWorkflow> PrepareSend(TMapSendResult& result);
  // After the workflow's Send (or a stop before it): shows a merged map,
  // keeps or drops the module's copy, tells a map that does not fit.
  bool FinishSend(TMapSendWorkflow& send, const TMapSendResult& result);

  void CopyCells();
  void CopyCellsWithAxes();
  void PasteCells();
  // Paste Special: the clipboard's numbers added to or multiplied with the
  // cells they land on (placed as Paste places them), as one step captioned
  // `caption`; results beyond what a cell holds are refused and counted in
  // StatusText. False when nothing was edited.
  bool PasteSpecial(TZRPasteOperation operation, const QString& caption);
  void SelectAllCells();
  bool CanPaste() const;

  // Undo and redo of the document's history, after a pending cell edit
  // ended; StatusText names the step.
  void Undo();
  void Redo();

  // Runs a bulk edit over the selected cells of the table shown, as one
  // step captioned `caption`; StatusText says how many cells changed and
  // how many were limited, or why nothing was edited (no table, a table
  // that is not edited by hand). False when nothing was edited.
  bool BulkEdit(TZRBulkOperation operation, double operand, const QString& caption);

  // Compare mode against the module's map as last received or sent, or a
  // map file; each lists the differences (TQuestions::Inform) and false,
  // after telling why, when there is no such map or no open map.
  bool CompareWithModule();
  bool CompareWithFile(const QString& fileName);
  // ... or against `other` (a map kept in the history), named `label`.
  bool CompareWithMap(std::unique_ptr<TZRMap> other, const QString& label);
  void LeaveCompare();
  [[nodiscard]] bool Comparing() const { return compare_ != nullptr; }

  [[nodiscard]] TMapDocument& Document() const { return *document_; }
  // While MapSaved is emitted: the map as written and its file. One
  // position of a map of several is written alone; the map shown keeps
  // its file name then.
  [[nodiscard]] const TZRMap* SavedMap() const { return savedMap_; }
  [[nodiscard]] const QString& SavedFile() const { return savedFile_; }
  [[nodiscard]] bool BackupPending() const { return backupPending_; }
  // Set by the main window at each connect: the next map received whole
  // is backed up when "Connect Map Backup" is on.
  void SetBackupPending(bool pending) { backupPending_ = pending; }

  TMapTreeViewManager* TreeManager() const { return treeManager_.get(); }
  TZRStringGridManager* GridManager() const { return gridManager_.get(); }
  TNotesManager* NotesManager() const { return notesManager_.get(); }
  TCellTraceManager* CellTraceManager() const { return cellTraceManager_.get(); }
  TMapBackup* MapBackup() const { return mapBackup_.get(); }

 signals:
  void MapOpened();
  void MapSaved();
  // Something for the status bar (a connect backup that was not written).
  void StatusText(const QString& text);
  // Compare mode began or ended.
  void CompareChanged();

 private:
  void ConnectViews(TVQStringGrid* grid);
  void ShowFirstTableUnlessShown();
  void ShowMerged(const TZRMap& merged, std::int32_t position);
  std::unique_ptr<TZRMap> LoadMapFile(const QString& fileName, QString& reason);
  bool DemoteBeforeUse();
  bool Save(bool chooseFile);
  // Saves `map` into `fileName`, or a file the user chooses when it is
  // empty.
  // `whole`: `map` is the map shown, which then belongs to the file.
  bool SaveAsFile(TZRMap& map, const QString& fileName, bool whole);
  bool PartSavedGoOn();
  QString ChooseSaveFile();
  void ToolChangedMap();
  void StoreNotes();
  void ShowRestored(const std::optional<QString>& caption, bool undo);
  bool Compare(std::unique_ptr<TZRMap> other, const QString& label);
  void CompareTableShown();
  // "<what> '<file name>': <reason>." in an error box.
  void TellFailure(const QString& what, const QString& fileName, const QString& reason);

  TMapToolsMenu* mapToolsMenu_;
  QWidget* owner_;
  // Made first and let go last: every view holds a reference to it.
  std::unique_ptr<TMapDocument> document_;
  std::unique_ptr<TMapTreeViewManager> treeManager_;
  std::unique_ptr<TZRStringGridManager> gridManager_;
  std::unique_ptr<TNotesManager> notesManager_;
  std::unique_ptr<TZRMapManager> mapManager_;
  std::unique_ptr<TMapBackup> mapBackup_;
  std::unique_ptr<TCellTraceManager> cellTraceManager_;
  std::unique_ptr<TZRMapBuilder> mapBuilder_;
  std::unique_ptr<TCompareOverlay> compare_;
  const TZRMap* savedMap_ = nullptr;
  QString savedFile_;
  bool backupPending_ = false;
};
