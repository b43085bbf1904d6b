// The open map as a document: the map, the module's copy of it, the file it
// came from, whether it is modified, its undo history and which of its
// tables is shown. The tree, the grid, the notes, the cell trace and the
// 2-D and 3-D docks are views of it: they read it, ask it for changes and
// follow its signals; none of them owns, replaces or deletes a table.
//
// Every change of map data goes through the document, so the undo history
// and the modified state stay right whoever edits: typed cells, pastes,
// bulk edits, applied suggestions, map tools, notes, undo and redo, and a
// map opened, received or restored.
//
// Replacing the map, the document first shows no table (the views let go
// of the old map's tables), then tells of the new map, and only then lets
// the old one go and shows the table at the same place of the new map.
//
// The open map is modified once a step of its history was recorded since
// it was opened, received or saved whole. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "map/edit/zrbulkedit.h"

class TZRMap;
class TZRTableData;
class TZRUndoHistory;
struct TZRCellChange;

class TMapDocument : public QObject {
  Q_OBJECT

 public:
  explicit TMapDocument(QObject* parent = nullptr);
  ~TMapDocument() override;

  [[nodiscard]] const TZRMap* Map() const { return map_.get(); }
  // The module's map as last received whole or sent; null when unknown.
  [[nodiscard]] const TZRMap* DeviceMap() const { return deviceMap_.get(); }
  [[nodiscard]] const QString& FileName() const { return fileName_; }
  [[nodiscard]] bool Modified() const { return modified_; }
  // The table the views show, a table of Map(); null for none.
  [[nodiscard]] TZRTableData* ShownTable() const { return shown_; }

  // Shows a copy of `map` in place of the open one, keeping the history
  // (an open step is closed against the map it began on); null closes the
  // map, with its history, file and modified state.
  void SetMap(const TZRMap* map);
  // `map` as a new document: a new history, not modified, from `fileName`
  // ("" for none: a module's map, a map kept in the history).
  void OpenMap(std::unique_ptr<TZRMap> map, const QString& fileName);
  // The same with a copy of `map`.
  void OpenMap(const TZRMap& map, const QString& fileName);
  // The open map now belongs to `fileName`.
  void SetFileName(const QString& fileName);
  // The open map was written whole: it is no longer modified.
  void MarkSaved();
  // Keeps a copy of `map` as the module's (null: unknown).
  void SetDeviceMap(const TZRMap* map);
  // The open map replaced by `replacement` as one step of the history.
  void ReplaceAsStep(const QString& caption, const TZRMap& replacement);

  // Shows `table`, a table of Map(), or none for null; false, changing
  // nothing, for a table of another map.
  bool ShowTable(const TZRTableData* table);

  // Cells typed or pasted into the grid: written (kept inside what the
  // cells hold) into the open "Cell Edit" step of `table`, which stays open
  // until EndEditStep. Nothing when `table` is not part of the open map.
  TZRBulkResult EditCells(TZRTableData& table, std::span<const TZRCellChange> changes);
  // `changes` written into `table` as one step captioned `caption`; none
  // (and nothing written) when the table is not part of the open map.
  std::optional<TZRBulkResult> ApplyChanges(const QString& caption, TZRTableData& table,
                                            std::span<const TZRCellChange> changes);
  // Closes an open step: the next edit is a step of its own.
  void EndEditStep();
  // The notes of map position `position` (the tuner module's); the edits of
  // one position's notes in a row are one step.
  void SetNotes(std::int32_t position, const std::string& notes);

  // Undo and redo. The captions name the step ("Paste", "Scale 105 %"),
  // translated; Undo and Redo give the caption of the step restored, none
  // when nothing was.
  [[nodiscard]] bool CanUndo() const;
  [[nodiscard]] bool CanRedo() const;
  [[nodiscard]] QString UndoCaption() const;
  [[nodiscard]] QString RedoCaption() const;
  std::optional<QString> Undo();
  std::optional<QString> Redo();

 signals:
  // The map was replaced (or closed); no table of the old one is shown.
  void MapReplaced();
  // Values of `table` changed in `cells` (table cells, not grid cells).
  void TableValuesChanged(TZRTableData* table, TZRCellRect cells);
  // Another table is shown (null: none).
  void ShownTableChanged(TZRTableData* table);
  // The table shown before the map was replaced is shown again, at the same
  // place of the new map (after its ShownTableChanged).
  void ShownTableKept();
  // The notes of map position `position` were restored by undo or redo.
  void NotesRestored(std::int32_t position);
  void ModifiedChanged();
  void FileChanged();
  void DeviceMapChanged();
  // The undo history or its captions changed.
  void HistoryChanged();

 private:
  void Replace(std::unique_ptr<TZRMap> map);
  void Replace(const TZRMap* map);
  void StartHistory();
  void SetModified(bool modified);
  void SetShown(TZRTableData* table);
  [[nodiscard]] bool Holds(const TZRTableData& table) const;
  std::optional<QString> Restore(bool undo);

  std::unique_ptr<TZRMap> map_;
  std::unique_ptr<TZRMap> deviceMap_;
  std::unique_ptr<TZRUndoHistory> history_;
  TZRTableData* shown_ = nullptr;
  QString fileName_;
  bool modified_ = false;
};
