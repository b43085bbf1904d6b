/*
 * Runs the map editor around one TMapDocument: it builds the tree, grid, notes and cell-trace
 * managers on the document and wires their signals to it. It opens and saves map files, keeps the
 * module's map and its backups, and prepares and finishes sends to the module. It runs the bulk
 * edits and Paste Special as history steps through the document's ApplyChanges, and shows compare
 * mode as an overlay on the grid's model. Before any of these the grid's in-cell edit is ended, so
 * typed text does not land on values that changed under it. Opening any map leaves compare mode.
 */
#include "workspace/map/mapeditor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "components/stringgridpanel.h"
#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/mapsendquestions.h"
#include "dialogs/questions.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/build/zrmapimport.h"
#include "map/edit/zrmapdiff.h"
#include "map/edit/zrtableplace.h"
#include "map/model/maptransferstatus.h"
#include "map/model/zrmap.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/mapsendworkflow.h"
#include "map/transfer/zrmapmanager.h"
#include "shell/core/appfolder.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/map/compareoverlay.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptoolsmenu.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/notesmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

constexpr int kImportImage = 18;
constexpr int kFolderImage = 21;

QString TooLargeText() { return Translated(QStringLiteral("The map is too large for the device memory.")); }

// The send stopped after the file map's position was merged into the
// module's copy: the editor shows the merged map, as it was to be sent.
bool MergedBeforeStop(const TMapSendResult& result) {
  // FinishSend shows the merged map only for these stops, and only when the workflow chose a
  // target position.
  switch (result.Stop) {
    case MapSendDone:
    case MapSendTooLarge:
    case MapSendDoesNotFit:
    case MapSendFailed:
    case MapSendVerifyFailed:
      return true;
    default:
      return false;
  }
}

// The send stopped before anything reached the module and before the
// module's map was changed by a merge: what the workflow holds as the
// module's map is still what the module holds.
bool ModuleMapUntouched(const TMapSendResult& result) {
  // For these stops the workflow's copy of the module's map may be kept as the module's without
  // reading it again.
  return result.Stop == MapSendNoPosition || result.Stop == MapSendOverwriteDeclined ||
         result.Stop == MapSendNoBackup;
}

}  // namespace

TMapEditor::TMapEditor(TMapToolsMenu* mapToolsMenu, QLabel* titleLabel,
                       QPlainTextEdit* notesMemo, QTabBar* notesTabs, TStringGridPanel* tablePanel,
                       QTreeWidget* treeView, TLiveValuesQt* live, QWidget* owner)
    : mapToolsMenu_(mapToolsMenu), owner_(owner), document_(std::make_unique<TMapDocument>()) {
  // The document is made first, since the managers take it by reference; the views are wired last,
  // once every manager exists.
  treeManager_ = std::make_unique<TMapTreeViewManager>(treeView, *document_);
  treeManager_->SetImportImageIndex(kImportImage);
  treeManager_->SetFolderImageIndex(kFolderImage);
  gridManager_ = std::make_unique<TZRStringGridManager>(tablePanel, *document_);
  gridManager_->SetTitleLabel(titleLabel);
  notesManager_ = std::make_unique<TNotesManager>(notesTabs, notesMemo);
  mapManager_ = std::make_unique<TZRMapManager>();
  mapBackup_ =
      std::make_unique<TMapBackup>(MapBackupsFolder().toStdString(), SWSetup->ProductName.toStdString());
  cellTraceManager_ = std::make_unique<TCellTraceManager>(live, tablePanel, *document_);
  mapBuilder_ = std::make_unique<TZRMapBuilder>();
  ConnectViews(tablePanel->Grid());
}

// The compare overlay goes first, then the managers built on the document, and the document last.
// The map manager, backup and builder go with the members.
TMapEditor::~TMapEditor() {
  compare_.reset();
  cellTraceManager_.reset();
  notesManager_.reset();
  gridManager_.reset();
  treeManager_.reset();
  document_.reset();
}

// Views -------------------------------------------------------------------------------

void TMapEditor::ConnectViews(TVQStringGrid* grid) {
  // The keystrokes of one cell edit are one step: it ends when the
  // selection moves or the in-cell editor closes.
  connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, document_.get(),
          &TMapDocument::EndEditStep);
  connect(grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, document_.get(), &TMapDocument::EndEditStep);
  connect(gridManager_->Model(), &TZRTableModel::ValueLimited, this, [this](double wanted, double stored) {
    // Without a shown table the values are formatted with no decimals.
    const int decimals = gridManager_->Table() ? gridManager_->Table()->Decimals() : 0;
    emit StatusText(Translated(QStringLiteral("%1 stored as %2, the nearest value the cell holds"))
                        .arg(TZRTableModel::FormatValue(wanted, decimals), TZRTableModel::FormatValue(stored, decimals)));
  });
  // A tree action closes the grid's in-cell editor before the tree acts.
  connect(treeManager_.get(), &TMapTreeViewManager::TreeAction, gridManager_.get(), &TZRStringGridManager::EndEdit);
  // Compare mode follows the table the grid shows.
  connect(gridManager_.get(), &TZRStringGridManager::TableChanged, this, &TMapEditor::CompareTableShown);
  connect(gridManager_.get(), &TZRStringGridManager::StatusText, this, &TMapEditor::StatusText);
  connect(document_.get(), &TMapDocument::MapReplaced, this, [this] {
    notesManager_->SetMap(document_->Map());
    if (mapToolsMenu_ != nullptr) mapToolsMenu_->SetMap(document_->Map());
    // Compare mode is left only when the map is closed; a replaced map stays compared.
    if (document_->Map() == nullptr) LeaveCompare();
  });
  connect(document_.get(), &TMapDocument::ShownTableChanged, this, [this](const TZRTableData* table) {
    // The notes tab follows the position of the shown table.
    if (table != nullptr) notesManager_->SelectPositionTab(table->Position);
  });
  connect(document_.get(), &TMapDocument::NotesRestored, this, [this](std::int32_t position) {
    // After an undo or redo of notes the memo is reloaded from the map before its tab is selected.
    notesManager_->SetMap(document_->Map());
    notesManager_->SelectPositionTab(position);
  });
  connect(notesManager_.get(), &TNotesManager::NotesEdited, this, &TMapEditor::StoreNotes);
  if (mapToolsMenu_ != nullptr)
    connect(mapToolsMenu_, &TMapToolsMenu::MapChanged, this, &TMapEditor::ToolChangedMap);
}

// A map that shows no table (the first of one, or one without the table
// shown before) shows its first table in the tree's order.
void TMapEditor::ShowFirstTableUnlessShown() {
  // Used after steps that keep the shown table when the new map has one at the same place.
  if (document_->ShownTable() == nullptr) treeManager_->SelectFirstTable();
}

void TMapEditor::CopyCells() { gridManager_->CopyCells(); }
void TMapEditor::CopyCellsWithAxes() { gridManager_->CopyCellsWithAxes(); }
void TMapEditor::PasteCells() { gridManager_->PasteCells(); }
void TMapEditor::SelectAllCells() { gridManager_->SelectAllCells(); }
bool TMapEditor::CanPaste() const { return gridManager_->CanPaste(); }

void TMapEditor::TellFailure(const QString& what, const QString& fileName, const QString& reason) {
  // The message reads the untranslated `what`, translated, then the bare file name in quotes, then
  // `reason`.
  TQuestions::Current().Inform(Translated(what) + QStringLiteral(" '") + QFileInfo(fileName).fileName() +
                                   QStringLiteral("': ") + reason + QStringLiteral("."),
                               TQuestions::Tone::Error);
}

// Opening -----------------------------------------------------------------------------

std::unique_ptr<TZRMap> TMapEditor::LoadMapFile(const QString& fileName, QString& reason) {
  const std::string path = fileName.toStdString();
  const TMapFileKind kind = TMapEditorRules::FileKind(path);
  // The file kind is decided from the path alone before the file is looked at.
  if (kind == MapFileNone) {
    reason = Translated(QStringLiteral("not a map file"));
    return nullptr;
  }
  if (!QFileInfo(fileName).isFile()) {
    reason = Translated(QStringLiteral("the file does not exist"));
    return nullptr;
  }
  std::unique_ptr<TZRMap> map;
  // Foreign files go through the importer; every other kind is loaded by the map manager, whose
  // non-zero status becomes the reason and drops the map.
  if (kind == MapFileForeign) {
    map = TZRMapImport().Import(path);
    if (!map) reason = Translated(QStringLiteral("the map cannot be imported"));
  } else {
    map = std::make_unique<TZRMap>();
    if (const int status = mapManager_->LoadFile(*map, path); status != 0) {
      reason = QString::fromStdString(MapFileLoadStatusText(status));
      map.reset();
    }
  }
  // Every kind except our own file is post-processed, imported or loaded.
  if (map && kind != MapFileOwn) TMapEditorRules::ImportPostProcess(*map, kind, *mapBuilder_);
  return map;
}

bool TMapEditor::OpenMapFile(const QString& fileName) {
  QString reason;
  std::unique_ptr<TZRMap> map = LoadMapFile(fileName, reason);
  if (!map) {
    TellFailure(QStringLiteral("Cannot open the map file"), fileName, reason);
    return false;
  }
  // Compare mode is left before the new document opens; the first table is always selected, as a
  // new file has no table shown.
  LeaveCompare();
  document_->OpenMap(std::move(map), fileName);
  emit MapOpened();
  treeManager_->SelectFirstTable();
  return true;
}

// Saving ------------------------------------------------------------------------------

// Demotes the open map when it is split by gear, and shows the result; false
// when the user cancels.
bool TMapEditor::DemoteBeforeUse() {
  const TZRMap* map = document_->Map();
  // No map, or a map that needs no demotion, goes on unchanged.
  if (!map || !TMapEditorRules::NeedsDemotion(*map)) return true;
  const std::unique_ptr<TZRMap> demoted =
      TMapEditorRules::DemoteMap(*map, *mapBuilder_, TFormDemoteOption::Chooser(owner_));
  if (!demoted) return false;
  // The demotion is a step of the history, so it can be undone.
  document_->ReplaceAsStep(QStringLiteral("Demote Map"), *demoted);
  ShowFirstTableUnlessShown();
  return true;
}

bool TMapEditor::SaveMap() { return Save(false); }
bool TMapEditor::SaveMapAs() { return Save(true); }

bool TMapEditor::Save(bool chooseFile) {
  bool saved = false;
  // With no map after demotion, or when the user cancels it, nothing is saved and false is
  // returned.
  if (DemoteBeforeUse() && document_->Map()) {
    // A copy: the file's name and the saved state change on the document
    // while the copy is written.
    TZRMap map(*document_->Map());
    const QString& fileName = document_->FileName();
    const TZRDeviceMap* tuner = map.TunerMap();
    const int positions = tuner != nullptr ? tuner->Positions.Count() : 0;
    // Only our own map file is written back as it is: an imported file
    // keeps what it holds, and a module's map has no file.
    const bool ownFile =
        TMapEditorRules::FileKind(fileName.toStdString()) == MapFileOwn && QFileInfo(fileName).isFile();
    // A map of another module kind keeps its positions in that module's
    // device map, none in the tuner's: it is written whole, as it was read.
    const bool otherKind = positions == 0 && !map.IsEmpty();
    // A single position, or a map of another module kind, is written whole. It goes to its own
    // file unless a new file was asked for or the file is not our own existing map file; then the
    // dialog picks one.
    if (positions == 1 || otherKind) {
      saved = SaveAsFile(map, chooseFile || !ownFile ? QString() : fileName, true);
      // The file holds the whole map now.
      if (saved) document_->MarkSaved();
    } else if (positions >= 2) {
      const std::optional<std::int32_t> chosen = TFormMapPosition::Choose(owner_, tuner, false);
      if (chosen && tuner->Positions.Find(*chosen) != nullptr) {
        const std::unique_ptr<TZRMap> single =
            TMapEditorRules::SinglePositionCopy(map, *chosen, *mapBuilder_);
        saved = SaveAsFile(*single, QString(), false);
      }
    }
  }
  // Runs whatever was saved; a map with no positions that is empty saves nothing and returns
  // false.
  gridManager_->EndEdit();
  return saved;
}

bool TMapEditor::SaveChangesFirst() {
  // No map, or no change since opening or saving, needs no question and lets the caller go on.
  if (!document_->Map() || !document_->Modified()) return true;
  gridManager_->EndEdit();
  const QString& fileName = document_->FileName();
  const QString name = fileName.isEmpty() ? Translated(QStringLiteral("the module's map"))
                                          : QStringLiteral("'") + QFileInfo(fileName).fileName() +
                                                QStringLiteral("'");
  QMessageBox box(QMessageBox::Question, SWSetup->AppTitle,
                  Translated(QStringLiteral("Save changes to")) + QStringLiteral(" ") + name + QStringLiteral("?"),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner_);
  box.setDefaultButton(QMessageBox::Save);
  // Escape and closing the box count as Cancel and return false.
  box.setEscapeButton(QMessageBox::Cancel);
  TQuestions::Current().Run(box);
  ReturnKeyboard(owner_);
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Save:
      // A map still modified after a save was saved in part, so the user is asked whether to go
      // on.
      return SaveMap() && (!document_->Modified() || PartSavedGoOn());
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

// A map of several positions saves one of them: the rest is still unsaved.
// The user is told which part the file holds and decides whether what was
// asked (exit, open) goes on without the rest.
bool TMapEditor::PartSavedGoOn() {
  // Reads `savedFile_`, the file named by the last SaveAsFile.
  return TQuestions::Current().Ask(
      Translated(QStringLiteral("The file '%1' holds one position of the map; its other positions are not saved."))
          .arg(QFileInfo(savedFile_).fileName()) +
      QStringLiteral("\r\n") + Translated(QStringLiteral("Do you wish to continue without them?")));
}

bool TMapEditor::SaveAsFile(TZRMap& map, const QString& target, bool whole) {
  // An empty target asks for a file; cancelling the dialog returns false, writing nothing.
  const QString fileName = target.isEmpty() ? ChooseSaveFile() : target;
  if (fileName.isEmpty()) return false;
  if (const int status = mapManager_->SaveFile(map, fileName.toStdString()); status != 0) {
    TellFailure(QStringLiteral("Cannot save the map file"), fileName,
                Translated(QStringLiteral("the file cannot be written")));
    return false;
  }
  // Only a whole save moves the document to the new file; a single position leaves its file name
  // alone.
  if (whole) document_->SetFileName(fileName);
  // `savedMap_` points at the written map only while MapSaved is emitted.
  savedMap_ = &map;
  savedFile_ = fileName;
  emit MapSaved();
  savedMap_ = nullptr;
  return true;
}

QString TMapEditor::ChooseSaveFile() {
  // A folder that does not exist yet would open the dialog elsewhere with
  // its name as the file name.
  const QString maps = QDir(AppFolder()).filePath(QStringLiteral("Maps"));
  QDir().mkpath(maps);
  QFileDialog dialog(owner_, Translated(QStringLiteral("Save Map File As...")), maps,
                     SWSetup->MapFileDescription + QStringLiteral(" (.lvm) (*.lvm)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("lvm"));
  // The overwrite question is the editor's own, below.
  dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
  // Asks again until a new file is chosen or the user agrees to overwrite an existing one;
  // cancelling returns an empty name.
  for (;;) {
    const int answer = TQuestions::Current().Run(dialog);
    ReturnKeyboard(owner_);
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    if (!QFileInfo::exists(chosen)) return chosen;
    const QString question = Translated(QStringLiteral("The file")) + QStringLiteral(" '") +
                             QFileInfo(chosen).fileName() + QStringLiteral("' ") +
                             Translated(QStringLiteral("currently exists.")) + QStringLiteral("\r\n") +
                             Translated(QStringLiteral("Do you wish to continue and overwrite it?"));
    if (TQuestions::Current().Ask(question)) return chosen;
  }
}

// The module's map ----------------------------------------------------------------------

void TMapEditor::KeepDeviceMap(const TZRMap* map) {
  document_->SetDeviceMap(map);
  // A null map only forgets the module's map; a pending backup stays pending.
  if (map == nullptr) return;
  // The backup is written only for the first map kept after a backup was asked for. With the
  // setting off, the request is dropped all the same.
  if (backupPending_ && SWSettings->GetConnectMapBackup()) {
    const TMapBackupResult result = mapBackup_->BackupMap(document_->DeviceMap());
    // Nothing to keep is no failure and is not reported.
    if (result != BackupWritten && result != BackupNothingToKeep) {
      emit StatusText(Translated(QStringLiteral("The module's map could not be backed up:")) +
                      QStringLiteral(" ") + QString::fromStdString(mapBackup_->FailureText(result)));
    }
  }
  backupPending_ = false;
}

void TMapEditor::ShowReceivedMap(const TZRMap& received) {
  // The map is shown first, then kept as the module's, which may back it up.
  OpenMap(received);
  KeepDeviceMap(&received);
}

void TMapEditor::OpenMap(const TZRMap& map) {
  LeaveCompare();
  // Not the file's that was open.
  document_->OpenMap(map, QString());
  // Through the document's Replace, a table at the same place of the new map may already be shown.
  ShowFirstTableUnlessShown();
}

bool TMapEditor::CompareWithMap(std::unique_ptr<TZRMap> other, const QString& label) {
  if (!other) return false;
  return Compare(std::move(other), label);
}

// Sending -------------------------------------------------------------------------------

std::unique_ptr<TMapSendWorkflow> TMapEditor::PrepareSend(TMapSendResult& result) {
  // The grid's pending cell text is written into the map before the send reads it.
  gridManager_->StoreCells();
  auto send = std::make_unique<TMapSendWorkflow>();
  send->Questions = MapSendQuestions(owner_);
  if (SWSettings->GetSendMapBackup()) send->Backup = mapBackup_.get();
  // Nothing sent and nothing learnt, unless the workflow runs.
  result = {MapSendDemotionCancelled, 0, {}};
  if (DemoteBeforeUse() && document_->Map() && TNotesManager::ConfirmNotesCut(*document_->Map())) {
    // The workflow gets its own copy of the module's map only when that map is known.
    if (const TZRMap* module = document_->DeviceMap()) send->ModuleMap = std::make_unique<TZRMap>(*module);
    result = send->Prepare(*document_->Map());
  }
  return send;
}

bool TMapEditor::FinishSend(TMapSendWorkflow& send, const TMapSendResult& result) {
  // The map shown becomes the merged one, so the editor shows what was to be sent even when the
  // send stopped.
  if (send.TargetPosition() && MergedBeforeStop(result)) ShowMerged(*send.ModuleMap, *send.TargetPosition());
  // After a send, or a stop before the module or its map were touched, the workflow's module map
  // becomes the module's.
  if (send.ModuleMap && (result.Sent() || ModuleMapUntouched(result))) {
    KeepDeviceMap(send.ModuleMap.get());
  } else if (result.Stop == MapSendFailed || result.Stop == MapSendVerifyFailed ||
             result.Stop == MapSendReceiveFailed) {
    // What the module holds now is unknown: the next send reads it first.
    document_->SetDeviceMap(nullptr);
  }
  // Both memory stops end in the same error message.
  if (result.Stop == MapSendTooLarge || result.Stop == MapSendDoesNotFit)
    TQuestions::Current().Inform(TooLargeText(), TQuestions::Tone::Error);
  // Ends the grid's edit on every path, sent or not.
  gridManager_->EndEdit();
  return result.Sent();
}

// The module's map with the file's position merged in replaces the open
// map; the grid goes on with the table it showed, now at the position the
// file's tables went to.
void TMapEditor::ShowMerged(const TZRMap& merged, std::int32_t position) {
  const TZRMap* map = document_->Map();
  // The shown table's place is taken before SetMap swaps the map, since the pointer belongs to the
  // old one.
  std::optional<TZRTablePlace> shown = map ? TZRTablePlace::Of(*map, document_->ShownTable()) : std::nullopt;
  document_->SetMap(&merged);
  // The map shown is the module's now; the file holds only its position.
  document_->SetFileName(QString());
  if (!shown) return;
  // The file's tables now sit at the merged position, so the same table is looked for there. When
  // it is not found, nothing is shown and the first table is selected.
  shown->Position = position;
  document_->ShowTable(shown->Find(*document_->Map()));
  ShowFirstTableUnlessShown();
}

// Progress and hooks --------------------------------------------------------------------

void TMapEditor::ToolChangedMap() {
  // The tool's change is one step named after the tool.
  document_->ReplaceAsStep(mapToolsMenu_->LastToolName(), *mapToolsMenu_->Map());
  ShowFirstTableUnlessShown();
  emit StatusText(Translated(QStringLiteral("Map Tools: ")) + mapToolsMenu_->LastToolName());
}

void TMapEditor::StoreNotes() {
  const TZRDeviceMap* tuner = document_->Map() ? document_->Map()->TunerMap() : nullptr;
  if (tuner == nullptr) return;
  // Writes every position's notes; SetNotes skips unchanged ones, so only edited positions record
  // steps.
  for (const TZRPosition* position : tuner->Positions.Hold())
    document_->SetNotes(position->Number, notesManager_->GetNote(position->Number).toStdString());
}

// Undo history ------------------------------------------------------------------------

// An open in-cell editor would write its text back over the restored value
// when it closes.
void TMapEditor::Undo() {
  gridManager_->EndEdit();
  ShowRestored(document_->Undo(), true);
}

void TMapEditor::Redo() {
  gridManager_->EndEdit();
  ShowRestored(document_->Redo(), false);
}

void TMapEditor::ShowRestored(const std::optional<QString>& caption, bool undo) {
  // Nothing restored: no table is selected and no status is shown.
  if (!caption) return;
  ShowFirstTableUnlessShown();
  emit StatusText((undo ? Translated(QStringLiteral("Undone: ")) : Translated(QStringLiteral("Redone: "))) + *caption);
}

// Bulk edits ----------------------------------------------------------------------------

bool TMapEditor::BulkEdit(TZRBulkOperation operation, double operand, const QString& caption) {
  TZRTableData* table = document_->ShownTable();
  if (table == nullptr) {
    emit StatusText(caption + Translated(QStringLiteral(": no table is shown")));
    return false;
  }
  // Tables that TZRBulkEdit refuses are reported by name and left unchanged.
  if (!TZRBulkEdit::Editable(*table)) {
    emit StatusText(caption + QStringLiteral(": ") + QString::fromStdString(table->Name()) +
                    Translated(QStringLiteral(" tables are not edited by hand")));
    return false;
  }
  // The in-cell edit is ended before the selection is read, so typed text is stored first and not
  // written over the result afterwards.
  gridManager_->EndEdit();
  const TVQStringGrid* grid = gridManager_->Panel()->Grid();
  const TGridRect s = grid->Selection();
  // Grid cells include the fixed header rows and columns, which are taken off. With one fixed
  // column and one fixed row, a selection from grid column 3, row 2 starts at table cell (2, 1).
  const int dx = grid->FixedCols(), dy = grid->FixedRows();
  const std::vector<TZRCellChange> changes =
      TZRBulkEdit::Plan(*table, {s.Left - dx, s.Top - dy, s.Right - dx, s.Bottom - dy}, operation, operand);
  // A table no longer part of the map gives an empty result, reported as no change.
  const TZRBulkResult result = document_->ApplyChanges(caption, *table, changes).value_or(TZRBulkResult{});
  emit StatusText(Translated(QStringLiteral("%1: %2 cell(s) changed, %3 limited"))
                      .arg(caption)
                      .arg(result.Changed)
                      .arg(result.Limited));
  // True even when no cell changed; false only when there was nothing to edit.
  return true;
}

bool TMapEditor::PasteSpecial(TZRPasteOperation operation, const QString& caption) {
  TZRTableData* table = document_->ShownTable();
  if (table == nullptr) return false;
  gridManager_->EndEdit();
  const std::optional<TZRStringGridManager::Pasted> pasted = gridManager_->ReadPasted();
  // Nothing readable on the clipboard: no step is recorded.
  if (!pasted) return false;
  const TZRPastePlan plan = TZRBulkEdit::PlanPaste(*table, pasted->Block, pasted->Area, operation);
  const TZRBulkResult result = document_->ApplyChanges(caption, *table, plan.Changes).value_or(TZRBulkResult{});
  // Cells refused by the plan were never written; cells limited on writing are not counted here.
  QString text = QStringLiteral("%1: %2 cell(s) changed, %3 refused (beyond what the cells hold)")
                     .arg(caption)
                     .arg(result.Changed)
                     .arg(plan.Refused);
  // The part of the pasted block that fell outside the table is told in the same status line.
  if (const QString leftOut = TZRStringGridManager::LeftOutText(*pasted); !leftOut.isEmpty())
    text += QStringLiteral("; ") + leftOut;
  emit StatusText(text);
  return true;
}

// Compare mode --------------------------------------------------------------------------

bool TMapEditor::CompareWithModule() {
  const TZRMap* module = document_->DeviceMap();
  if (!module) {
    TQuestions::Current().Inform(Translated(QStringLiteral("There is no module map to compare with.")),
                                 TQuestions::Tone::Warning);
    return false;
  }
  // Compares with a copy, so the module's map stays as kept.
  return Compare(std::make_unique<TZRMap>(*module), Translated(QStringLiteral("the module")));
}

bool TMapEditor::CompareWithFile(const QString& fileName) {
  QString reason;
  std::unique_ptr<TZRMap> other = LoadMapFile(fileName, reason);
  if (!other) {
    TellFailure(QStringLiteral("Cannot open the map file"), fileName, reason);
    return false;
  }
  return Compare(std::move(other), QFileInfo(fileName).fileName());
}

bool TMapEditor::Compare(std::unique_ptr<TZRMap> other, const QString& label) {
  const TZRMap* map = document_->Map();
  if (!map) {
    TQuestions::Current().Inform(Translated(QStringLiteral("Open a map to compare first.")),
                                 TQuestions::Tone::Warning);
    return false;
  }
  gridManager_->EndEdit();
  // The diff covers the whole map, for the status line and the summary; the overlay shows only the
  // table in view.
  const TZRMapDiff diff = TZRMapDiff::Compare(*map, *other);
  // The model lets go of the old overlay before it is destroyed by the assignment below.
  gridManager_->Model()->SetOverlay(nullptr);
  compare_ = std::make_unique<TCompareOverlay>(std::move(other));
  CompareTableShown();
  emit CompareChanged();
  emit StatusText(diff.Equal() ? Translated(QStringLiteral("The map equals ")) + label
                               : Translated(QStringLiteral("The map differs from ")) + label);
  TQuestions::Current().Inform(TCompareOverlay::Summary(diff, label));
  return true;
}

void TMapEditor::CompareTableShown() {
  if (!compare_) return;
  TZRTableData* table = gridManager_->Table();
  compare_->SetTable(document_->Map(), table);
  // Without a shown table the model gets no overlay, though compare mode stays on.
  gridManager_->Model()->SetOverlay(table != nullptr ? compare_.get() : nullptr);
}

void TMapEditor::LeaveCompare() {
  if (!compare_) return;
  // The model lets go of the overlay before it is destroyed.
  gridManager_->Model()->SetOverlay(nullptr);
  compare_.reset();
  emit CompareChanged();
}
