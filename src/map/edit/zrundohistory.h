// The undo history of an open map: a line of steps, each holding what it
// changed as it was before and after, so that undo and redo restore the map
// byte for byte. A step covers one of three scopes:
//  - Table: the stored values of one table (cell edits, paste, bulk edits);
//    restored in place, so the table object stays the same.
//  - Notes: the notes of one position; restored in place.
//  - Map: the whole map (the map tools reshape it); the result hands back
//    a copy of the map as it was, for the owner to put in place of its own.
//
// A table or notes step is opened before a change and closed after it; a
// step that changed nothing is dropped on closing. A whole-map step is
// recorded complete, from the map before and the map after. While a step is open further changes of
// the same scope and place may join it (the keystrokes of one cell edit).
// The history keeps at most MaxSteps steps, dropping the oldest.
//
// Not thread-safe: one owner thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "map/edit/zrtableplace.h"

class TZRMap;
class TZRTableData;

class TZRUndoHistory {
 public:
  static constexpr std::size_t MaxSteps = 200;

  enum class Scope { Table, Notes, Map };

  // What an undo or redo restored.
  struct Restored {
    Scope Kind = Scope::Table;
    std::string Caption;
    TZRTablePlace Place;        // Table: the table's place
    std::uint8_t ModuleId = 0;  // Notes: the position's module and number
    std::int32_t Position = 0;
    const TZRMap* Map = nullptr;  // Map: the map to show, owned by the history
  };

  TZRUndoHistory();
  ~TZRUndoHistory();
  TZRUndoHistory(const TZRUndoHistory&) = delete;
  TZRUndoHistory& operator=(const TZRUndoHistory&) = delete;

  // Each closes an open step first, then opens one before a change of the
  // table's values or of a position's notes; nothing is opened (false) when
  // the map holds no such table or position.
  bool BeginTable(std::string caption, const TZRMap& map, const TZRTableData& table);
  bool BeginNotes(std::string caption, const TZRMap& map, std::uint8_t moduleId, std::int32_t position);
  // True when the open step is of this table (of these notes): a change
  // there joins it.
  [[nodiscard]] bool IsOpenFor(const TZRMap& map, const TZRTableData& table) const;
  [[nodiscard]] bool IsOpenFor(std::uint8_t moduleId, std::int32_t position) const;
  // Closes the open step with `map` as it is now; drops it when nothing
  // changed. Does nothing without an open step.
  void End(const TZRMap& map);
  // Closes an open step, then records a whole-map step from two maps: the
  // map tools make their change on a copy.
  void PushMap(std::string caption, const TZRMap& before, const TZRMap& after);

  // Forgets every step, the open one included.
  void Clear();

  // An open step counts as the step to undo.
  [[nodiscard]] bool CanUndo() const;
  [[nodiscard]] bool CanRedo() const;
  [[nodiscard]] std::string UndoCaption() const;
  [[nodiscard]] std::string RedoCaption() const;
  [[nodiscard]] std::size_t UndoCount() const;

  // Closes an open step, then restores the state before the last step
  // (after the next undone one); none when there is nothing to undo (redo).
  // A step whose table or position the map no longer has (a send merged
  // the map into another position) restores nothing and is dropped.
  std::optional<Restored> Undo(TZRMap& map);
  std::optional<Restored> Redo(TZRMap& map);

 private:
  struct State;
  struct Step;

  std::unique_ptr<Step> Open(std::string caption, Scope scope);
  std::optional<Restored> Restore(TZRMap& map, const Step& step, const State& state) const;
  void Push(std::unique_ptr<Step> step);

  std::vector<std::unique_ptr<Step>> done_;
  std::vector<std::unique_ptr<Step>> undone_;
  std::unique_ptr<Step> open_;
};
