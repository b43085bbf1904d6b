/*
 * Holds the open map and routes every change of it through the undo history, telling the views by
 * signals. Replace is the one path by which a map comes or goes. It remembers where the shown
 * table sits, shows none, closes an open step against the old map, swaps the maps, emits
 * MapReplaced, frees the old map and then shows the table at the same place of the new one. Typed
 * cells pile into one open "Cell Edit" step per table until EndEditStep, while ApplyChanges opens
 * and closes a step of its own. Undo and redo go through Restore, which acts on the kind of step
 * restored.
 */
#include "workspace/map/mapdocument.h"

#include <algorithm>
#include <utility>

#include "map/edit/zrtableplace.h"
#include "map/edit/zrundohistory.h"
#include "map/model/zrcellchange.h"
#include "map/model/zrmap.h"
#include "shell/widgets/core.h"

namespace {

// The cells `changes` reach, inside the table.
TZRCellRect Reach(const TZRTableData& table, std::span<const TZRCellChange> changes) {
  // The callers never pass an empty `changes`: that would return the inverted starting rectangle.
  const TZRCellRect whole = TZRBulkEdit::WholeTable(table);
  // Starts inverted (left at the right edge, top at the bottom edge) so the first change sets
  // every side. Example: changes at column 3 row 2 and column 5 row 4 give {3, 2, 5, 4}.
  TZRCellRect reach{whole.Right, whole.Bottom, whole.Left, whole.Top};
  for (const TZRCellChange& change : changes) {
    reach.Left = std::min(reach.Left, change.Column);
    reach.Top = std::min(reach.Top, change.Row);
    reach.Right = std::max(reach.Right, change.Column);
    reach.Bottom = std::max(reach.Bottom, change.Row);
  }
  // Clamped, so a change outside the table still gives a rectangle of table cells only.
  return {std::max(reach.Left, whole.Left), std::max(reach.Top, whole.Top), std::min(reach.Right, whole.Right),
          std::min(reach.Bottom, whole.Bottom)};
}

}  // namespace

// The history exists from here on and is never replaced, only cleared.
TMapDocument::TMapDocument(QObject* parent) : QObject(parent), history_(std::make_unique<TZRUndoHistory>()) {}

TMapDocument::~TMapDocument() = default;

void TMapDocument::SetMap(const TZRMap* map) {
  // Closing also drops the history, the file name and the modified state; a non-null map keeps all
  // three.
  if (map == nullptr) {
    StartHistory();
    SetFileName(QString());
    SetModified(false);
  }
  Replace(map);
}

void TMapDocument::OpenMap(const TZRMap& map, const QString& fileName) {
  OpenMap(std::make_unique<TZRMap>(map), fileName);
}

void TMapDocument::OpenMap(std::unique_ptr<TZRMap> map, const QString& fileName) {
  // The old map is replaced first, so an open step is closed against it before the history is
  // cleared.
  Replace(std::move(map));
  StartHistory();
  SetFileName(fileName);
  SetModified(false);
}

void TMapDocument::Replace(const TZRMap* map) { Replace(map ? std::make_unique<TZRMap>(*map) : nullptr); }

void TMapDocument::Replace(std::unique_ptr<TZRMap> map) {
  // Taken before anything changes: `shown_` points into the old map, so its place is the only
  // thing that can find the same table in the new one.
  const std::optional<TZRTablePlace> shown = map_ ? TZRTablePlace::Of(*map_, shown_) : std::nullopt;
  // The views let go of the old map's tables (a cell being typed lands in
  // its table); an open step is closed against the map it began on.
  SetShown(nullptr);
  if (map_) history_->End(*map_);
  // The old map is kept alive here until the followers of MapReplaced have moved to the new one.
  std::unique_ptr<TZRMap> previous = std::exchange(map_, std::move(map));
  // The tree lists the positions in number order; so does the document.
  if (map_ != nullptr)
    if (TZRDeviceMap* tuner = map_->TunerMap()) tuner->Positions.SortByNumber();
  // Whoever follows the map takes the new one before the old one goes and
  // before a table of the new one shows.
  emit MapReplaced();
  previous.reset();
  // No place was shown, or the map was closed: nothing is shown.
  if (!shown || !map_) return;
  // When the new map has no table at that place, nothing is shown and ShownTableKept is not
  // emitted.
  if (TZRTableData* again = shown->Find(*map_)) {
    SetShown(again);
    emit ShownTableKept();
  }
}

void TMapDocument::SetFileName(const QString& fileName) {
  // No signal when the name is unchanged.
  if (fileName == fileName_) return;
  fileName_ = fileName;
  emit FileChanged();
}

void TMapDocument::MarkSaved() { SetModified(false); }

void TMapDocument::SetDeviceMap(const TZRMap* map) {
  // Emits even when the module's map stays null.
  deviceMap_ = map ? std::make_unique<TZRMap>(*map) : nullptr;
  emit DeviceMapChanged();
}

void TMapDocument::ReplaceAsStep(const QString& caption, const TZRMap& replacement) {
  // Without an open map no step is recorded, but the replacement is still installed and the map
  // marked modified.
  if (map_) history_->PushMap(caption.toStdString(), *map_, replacement);
  Replace(&replacement);
  SetModified(true);
  emit HistoryChanged();
}

bool TMapDocument::Holds(const TZRTableData& table) const {
  // Compares by address: only a table inside the open map counts, never an equal table of another
  // map.
  return map_ && (&table == shown_ || TZRTablePlace::Of(*map_, &table));
}

bool TMapDocument::ShowTable(const TZRTableData* table) {
  if (table == nullptr) {
    SetShown(nullptr);
    return true;
  }
  if (!Holds(*table)) return false;
  // The map's own table (the pointer given is only read).
  SetShown(TZRTablePlace::Of(*map_, table)->Find(*map_));
  return true;
}

void TMapDocument::SetShown(TZRTableData* table) {
  if (table == shown_) return;
  shown_ = table;
  emit ShownTableChanged(table);
}

TZRBulkResult TMapDocument::EditCells(TZRTableData& table, std::span<const TZRCellChange> changes) {
  // An empty change list neither marks the map modified nor opens a step.
  if (!Holds(table) || changes.empty()) return {};
  SetModified(true);
  // A new step is opened only when none is open for this table, so each call until EndEditStep
  // adds to the same step.
  if (!history_->IsOpenFor(*map_, table)) {
    history_->BeginTable("Cell Edit", *map_, table);
    emit HistoryChanged();
  }
  const TZRBulkResult result = TZRBulkEdit::Apply(table, changes);
  emit TableValuesChanged(&table, Reach(table, changes));
  return result;
}

std::optional<TZRBulkResult> TMapDocument::ApplyChanges(const QString& caption, TZRTableData& table,
                                                        std::span<const TZRCellChange> changes) {
  if (!Holds(table)) return std::nullopt;
  // Every call records a closed step of its own, even when no cell ends up changed; the map is
  // marked modified only when a cell did change.
  history_->BeginTable(caption.toStdString(), *map_, table);
  const TZRBulkResult result = TZRBulkEdit::Apply(table, changes);
  history_->End(*map_);
  if (result.Changed > 0) SetModified(true);
  if (!changes.empty()) emit TableValuesChanged(&table, Reach(table, changes));
  emit HistoryChanged();
  return result;
}

void TMapDocument::EndEditStep() {
  // With no map or nothing to undo there is no step to close.
  if (!map_ || !history_->CanUndo()) return;
  history_->End(*map_);
  emit HistoryChanged();
}

void TMapDocument::SetNotes(std::int32_t position, const std::string& notes) {
  TZRDeviceMap* tuner = map_ ? map_->TunerMap() : nullptr;
  TZRPosition* place = tuner ? tuner->Positions.Find(position) : nullptr;
  // An unknown position, or notes equal to the stored ones, records nothing.
  if (place == nullptr || place->Notes == notes) return;
  SetModified(true);
  // Steps are keyed by module id and position, so typing into one position's notes stays one step
  // until another step opens.
  if (!history_->IsOpenFor(tuner->ModuleId, position)) {
    history_->BeginNotes("Notes", *map_, tuner->ModuleId, position);
    emit HistoryChanged();
  }
  place->Notes = notes;
}

void TMapDocument::StartHistory() {
  history_->Clear();
  emit HistoryChanged();
}

void TMapDocument::SetModified(bool modified) {
  // ModifiedChanged is emitted only on a real change.
  if (modified == modified_) return;
  modified_ = modified;
  emit ModifiedChanged();
}

bool TMapDocument::CanUndo() const { return history_->CanUndo(); }
bool TMapDocument::CanRedo() const { return history_->CanRedo(); }
// The fixed captions ("Cell Edit") are in the string table.
QString TMapDocument::UndoCaption() const { return Translated(QString::fromStdString(history_->UndoCaption())); }
QString TMapDocument::RedoCaption() const { return Translated(QString::fromStdString(history_->RedoCaption())); }

std::optional<QString> TMapDocument::Undo() { return Restore(true); }
std::optional<QString> TMapDocument::Redo() { return Restore(false); }

std::optional<QString> TMapDocument::Restore(bool undo) {
  if (!map_) return std::nullopt;
  // HistoryChanged is emitted even when nothing was restored.
  const std::optional<TZRUndoHistory::Restored> restored = undo ? history_->Undo(*map_) : history_->Redo(*map_);
  emit HistoryChanged();
  if (!restored) return std::nullopt;
  // Any restore marks the map modified, even an undo back to the state last saved.
  SetModified(true);
  switch (restored->Kind) {
    case TZRUndoHistory::Scope::Table:
      // The table restored is shown, with its values as they are now.
      if (TZRTableData* table = restored->Place.Find(*map_)) {
        SetShown(table);
        emit TableValuesChanged(table, TZRBulkEdit::WholeTable(*table));
      }
      break;
    case TZRUndoHistory::Scope::Notes:
      emit NotesRestored(restored->Position);
      break;
    case TZRUndoHistory::Scope::Map:
      // A whole-map step swaps the map through Replace, which leaves the history as it is.
      Replace(restored->Map);
      break;
  }
  return QString::fromStdString(restored->Caption);
}
