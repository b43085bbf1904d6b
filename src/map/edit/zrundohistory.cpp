/*
 * Keeps undo steps as before-and-after states and moves them between a done line and an undone
 * line. BeginTable or BeginNotes opens a table or notes step and holds it in open_ until End
 * captures the after state. Begin, PushMap, Undo and Redo each call End first, so at most one step
 * is ever open. Push appends a closed step, drops the oldest one past MaxSteps and clears the redo
 * line. Restore writes a stored state back into the map and reports what it touched.
 */
#include "map/edit/zrundohistory.h"

#include <algorithm>
#include <utility>

#include "map/model/zrmap.h"

// Only the part for the step's scope is filled: Values for Table, Notes for Notes, Map for Map.
struct TZRUndoHistory::State {
  std::vector<std::uint8_t> Values;
  std::string Notes;
  std::unique_ptr<TZRMap> Map;
};

// Place serves Table steps, and ModuleId and Position serve Notes steps. TableKind is checked on
// restore, so values are never written into a different kind of table that now stands at the
// place.
struct TZRUndoHistory::Step {
  std::string Caption;
  Scope Kind = Scope::Table;
  TZRTablePlace Place;
  std::uint8_t TableKind = 0;
  std::uint8_t ModuleId = 0;
  std::int32_t Position = 0;
  State Before;
  State After;
};

namespace {

TZRPosition* FindPosition(const TZRMap& map, std::uint8_t moduleId, std::int32_t number) {
  const TZRDeviceMap* deviceMap = map.GetDeviceMap(moduleId);
  return deviceMap != nullptr ? deviceMap->Positions.Find(number) : nullptr;
}

}  // namespace

TZRUndoHistory::TZRUndoHistory() = default;
TZRUndoHistory::~TZRUndoHistory() = default;

std::unique_ptr<TZRUndoHistory::Step> TZRUndoHistory::Open(std::string caption, Scope scope) {
  auto step = std::make_unique<Step>();
  step->Caption = std::move(caption);
  step->Kind = scope;
  return step;
}

bool TZRUndoHistory::BeginTable(std::string caption, const TZRMap& map, const TZRTableData& table) {
  End(map);
  // The step keeps the place, not the table pointer, so it still finds its table after a whole-map
  // undo hands back a copy of the map.
  const std::optional<TZRTablePlace> place = TZRTablePlace::Of(map, &table);
  if (!place) return false;
  open_ = Open(std::move(caption), Scope::Table);
  open_->Place = *place;
  open_->TableKind = table.Kind();
  open_->Before.Values.assign(table.Data().begin(), table.Data().end());
  return true;
}

bool TZRUndoHistory::BeginNotes(std::string caption, const TZRMap& map, std::uint8_t moduleId,
                                std::int32_t position) {
  End(map);
  const TZRPosition* found = FindPosition(map, moduleId, position);
  if (found == nullptr) return false;
  open_ = Open(std::move(caption), Scope::Notes);
  open_->ModuleId = moduleId;
  open_->Position = position;
  open_->Before.Notes = found->Notes;
  return true;
}

bool TZRUndoHistory::IsOpenFor(const TZRMap& map, const TZRTableData& table) const {
  // Compared by object: the table found at the recorded place must be this very table.
  return open_ && open_->Kind == Scope::Table && open_->Place.Find(map) == &table;
}

bool TZRUndoHistory::IsOpenFor(std::uint8_t moduleId, std::int32_t position) const {
  return open_ && open_->Kind == Scope::Notes && open_->ModuleId == moduleId && open_->Position == position;
}

void TZRUndoHistory::End(const TZRMap& map) {
  if (!open_) return;
  std::unique_ptr<Step> step = std::move(open_);
  bool changed = true;
  switch (step->Kind) {
    case Scope::Table:
      // If the table has left its place by closing time, the step counts as unchanged and is
      // dropped.
      if (const TZRTableData* table = step->Place.Find(map)) {
        step->After.Values.assign(table->Data().begin(), table->Data().end());
        changed = step->After.Values != step->Before.Values;
      } else {
        changed = false;
      }
      break;
    case Scope::Notes:
      if (const TZRPosition* position = FindPosition(map, step->ModuleId, step->Position)) {
        step->After.Notes = position->Notes;
        changed = step->After.Notes != step->Before.Notes;
      } else {
        changed = false;
      }
      break;
    case Scope::Map:  // recorded complete by PushMap, never left open
      break;
  }
  // When the before and after states are equal nothing is pushed, so a Begin and End with no
  // change keeps the redo line.
  if (changed) Push(std::move(step));
}

void TZRUndoHistory::PushMap(std::string caption, const TZRMap& before, const TZRMap& after) {
  End(before);
  std::unique_ptr<Step> step = Open(std::move(caption), Scope::Map);
  // Both maps are copied, so the caller may go on changing or discard its own maps after this
  // returns.
  step->Before.Map = std::make_unique<TZRMap>(before);
  step->After.Map = std::make_unique<TZRMap>(after);
  Push(std::move(step));
}

void TZRUndoHistory::Push(std::unique_ptr<Step> step) {
  done_.push_back(std::move(step));
  if (done_.size() > MaxSteps) done_.erase(done_.begin());
  undone_.clear();
}

void TZRUndoHistory::Clear() {
  open_.reset();
  done_.clear();
  undone_.clear();
}

bool TZRUndoHistory::CanUndo() const { return open_ != nullptr || !done_.empty(); }
// Redo is not offered while a step is open, because closing that step with a change would clear
// the redo line.
bool TZRUndoHistory::CanRedo() const { return open_ == nullptr && !undone_.empty(); }

std::string TZRUndoHistory::UndoCaption() const {
  if (open_) return open_->Caption;
  return done_.empty() ? std::string() : done_.back()->Caption;
}

std::string TZRUndoHistory::RedoCaption() const {
  return CanRedo() ? undone_.back()->Caption : std::string();
}

std::size_t TZRUndoHistory::UndoCount() const { return done_.size() + (open_ ? 1 : 0); }

std::optional<TZRUndoHistory::Restored> TZRUndoHistory::Restore(TZRMap& map, const Step& step,
                                                                const State& state) const {
  Restored restored;
  restored.Kind = step.Kind;
  restored.Caption = step.Caption;
  restored.Place = step.Place;
  restored.ModuleId = step.ModuleId;
  restored.Position = step.Position;
  switch (step.Kind) {
    case Scope::Table: {
      TZRTableData* table = step.Place.Find(map);
      // Kind and byte count must both match before the bytes are copied in, so the copy never runs
      // past the table's data.
      if (table == nullptr || table->Kind() != step.TableKind || table->Data().size() != state.Values.size())
        return std::nullopt;
      std::copy(state.Values.begin(), state.Values.end(), table->MutableData().begin());
      break;
    }
    case Scope::Notes: {
      TZRPosition* position = FindPosition(map, step.ModuleId, step.Position);
      if (position == nullptr) return std::nullopt;
      position->Notes = state.Notes;
      break;
    }
    case Scope::Map:
      // The pointer stays valid while the step lives in the history. Clear, dropping past
      // MaxSteps, or a push that clears the redo line destroys it.
      restored.Map = state.Map.get();
      break;
  }
  return restored;
}

std::optional<TZRUndoHistory::Restored> TZRUndoHistory::Undo(TZRMap& map) {
  End(map);
  if (done_.empty()) return std::nullopt;
  std::optional<Restored> restored = Restore(map, *done_.back(), done_.back()->Before);
  // The step is popped whether or not it restored, so a step whose table or position is gone
  // leaves the history.
  if (restored) undone_.push_back(std::move(done_.back()));
  done_.pop_back();
  return restored;
}

std::optional<TZRUndoHistory::Restored> TZRUndoHistory::Redo(TZRMap& map) {
  End(map);
  if (undone_.empty()) return std::nullopt;
  std::optional<Restored> restored = Restore(map, *undone_.back(), undone_.back()->After);
  if (restored) done_.push_back(std::move(undone_.back()));
  undone_.pop_back();
  return restored;
}
