/*
 * Builds the "Map Tools" menu as one sub-menu per position of a copied map, each holding its own
 * copy of that map. Every tool copies the sub-menu's map, changes the copy through TZRMapBuilder
 * and, only when it succeeds, hands it to ReplaceMap, which stores it and emits Done.
 * TMapToolsMenu then copies that map as its own through SetMap, rebuilds every sub-menu from it
 * and emits MapChanged. Rebuild refreshes the copies' values and notes in place, without new
 * items.
 */
#include "workspace/map/maptoolsmenu.h"

#include <QAction>
#include <algorithm>

#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/questions.h"
#include "map/build/demoteselection.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/model/zrmap.h"
#include "shell/widgets/core.h"

namespace {

using Rules = TMapEditorRules;

// Dialogs belong to the window the menu sits in, not to the menu popup.
QWidget* DialogOwner(QWidget* menu) {
  // Climbs past every enclosing QMenu (sub-menu, then the Map Tools menu) to the first widget that
  // is not a menu and returns its top-level window; null when the chain ends in menus.
  QWidget* widget = menu;
  while (qobject_cast<QMenu*>(widget) != nullptr) widget = widget->parentWidget();
  return widget != nullptr ? widget->window() : nullptr;
}

QString Number(std::int32_t value) { return QString::number(value); }

bool Confirm(const QString& text) { return TQuestions::Current().Ask(text); }

}  // namespace

TMapToolsPositionMenu::TMapToolsPositionMenu(QWidget* parent, std::int32_t position, const TZRMap& map)
    : QMenu(Translated(QStringLiteral("Map Position ")) + Number(position), parent),
      map_(std::make_unique<TZRMap>(map)),
      builder_(std::make_unique<TZRMapBuilder>()),
      position_(position) {
  itemBasic_ = addAction(Translated(QStringLiteral("Basic")), this, &TMapToolsPositionMenu::ToBasic);
  itemAdvanced_ = addAction(Translated(QStringLiteral("Advanced")), this, &TMapToolsPositionMenu::ToAdvanced);
  addSeparator();
  QMenu* resolution = addMenu(Translated(QStringLiteral("RPM Resolution")));
  item250_ = resolution->addAction(QStringLiteral("250"), this, [this] { SetResolution(250); });
  item500_ = resolution->addAction(QStringLiteral("500"), this, [this] { SetResolution(500); });
  addSeparator();
  itemMove_ = addAction(Translated(QStringLiteral("Move To Position")), this, &TMapToolsPositionMenu::MoveToPosition);
  itemCopy_ = addAction(Translated(QStringLiteral("Copy To Position")), this, &TMapToolsPositionMenu::CopyToPosition);
  addSeparator();
  itemDelete_ = addAction(Translated(QStringLiteral("Delete")), this, &TMapToolsPositionMenu::DeletePosition);
  // Enabled only when the position's map has two or more positions, so Delete cannot remove the
  // last one.
  itemDelete_->setEnabled(map_->TunerMap() != nullptr && map_->TunerMap()->Positions.Count() >= 2);
  for (QAction* item : {itemBasic_, itemAdvanced_, item250_, item500_}) item->setCheckable(true);
  UpdateChecks();
}

TMapToolsPositionMenu::~TMapToolsPositionMenu() = default;

std::uint8_t TMapToolsPositionMenu::Mode() const {
  const TZRDeviceMap* tuner = map_->TunerMap();
  // Without a tuner map the mode is 0, which matches neither Basic nor Advanced, so neither item
  // is checked.
  return tuner != nullptr
             ? tuner->PositionMode(position_, Rules::FuelKind, Rules::RowAxisId, Rules::ColumnAxisId)
             : 0;
}

int TMapToolsPositionMenu::RpmStep() const {
  const TZRDeviceMap* tuner = map_->TunerMap();
  return tuner != nullptr ? tuner->RpmStep(position_) : 0;
}

// Each tool calls this first: a triggered checkable item has already toggled its own mark, and
// this puts every mark back to what the map holds, also when the tool then stops early.
void TMapToolsPositionMenu::UpdateChecks() {
  itemBasic_->setChecked(Mode() == ZRModeBasic);
  itemAdvanced_->setChecked(Mode() == ZRModeCylinder);
  item250_->setChecked(RpmStep() == 250);
  item500_->setChecked(RpmStep() == 500);
}

void TMapToolsPositionMenu::ToBasic() {
  UpdateChecks();
  if (Mode() == ZRModeBasic) return;
  // The selections lie on the tables of map_, which stays until ReplaceMap.
  const TDemoteChooser chooseTables = TFormDemoteOption::Chooser(DialogOwner(this));
  std::unique_ptr<TDemoteTableSelectionList> selections = chooseTables(position_, ZRModeBasic, *map_);
  // A null list means the user cancelled the demote options dialog.
  if (!selections) return;
  auto copy = std::make_unique<TZRMap>(*map_);
  // A nonzero status abandons the copy, so map_ and the check marks stay as they were and Done is
  // not emitted.
  if (builder_->BuildTables(*copy->TunerMap(), position_, Rules::RowAxisId, Rules::ColumnAxisId,
                            Rules::FuelKind, ZRModeBasic) != 0) {
    return;
  }
  // The selections were made on map_'s tables and are applied to the copy's rebuilt tables.
  builder_->ApplyDemoteSelections(*copy, Rules::RowAxisId, Rules::ColumnAxisId, Rules::FuelKind, *selections,
                                  position_);
  ReplaceMap(std::move(copy), QStringLiteral("Basic"));
}

void TMapToolsPositionMenu::ToAdvanced() {
  UpdateChecks();
  if (Mode() == ZRModeCylinder) return;
  if (!Confirm(Translated(QStringLiteral("This will advance map position '")) + Number(position_) +
               Translated(QStringLiteral("' per cylinder.\r\nDo you wish to continue?")))) {
    return;
  }
  auto copy = std::make_unique<TZRMap>(*map_);
  if (builder_->BuildTables(*copy->TunerMap(), position_, Rules::RowAxisId, Rules::ColumnAxisId,
                            Rules::FuelKind, ZRModeCylinder) != 0) {
    return;
  }
  // The copy's new per-cylinder tables are filled from the unchanged map_.
  builder_->CopyCoveringValues(*copy, *map_, Rules::RowAxisId, Rules::ColumnAxisId, Rules::FuelKind,
                               position_);
  ReplaceMap(std::move(copy), QStringLiteral("Advanced"));
}

void TMapToolsPositionMenu::SetResolution(int rpmStep) {
  UpdateChecks();
  if (rpmStep == RpmStep()) return;
  if (!Confirm(Translated(QStringLiteral("This will change RPM resolution for map position ")) + Number(position_) +
               Translated(QStringLiteral(" to ")) + Number(rpmStep) + Translated(QStringLiteral(".\r\nDo you wish to continue?")))) {
    return;
  }
  auto copy = std::make_unique<TZRMap>(*map_);
  // The step is set on the copy first; the rows are then resampled from map_, whose tuner map
  // still has the old breakpoints.
  copy->TunerMap()->SetRpmStep(position_, rpmStep);
  builder_->ResampleRows(*copy->TunerMap(), *map_->TunerMap(), Rules::RowAxisId, position_);
  ReplaceMap(std::move(copy), QStringLiteral("RPM Resolution ") + Number(rpmStep));
}

std::int32_t TMapToolsPositionMenu::ChooseTarget() {
  const std::optional<std::int32_t> chosen =
      TFormMapPosition::Choose(DialogOwner(this), map_->TunerMap(), true);
  // -1 both when the picker was cancelled and when the chosen number is not a valid target.
  return chosen && Rules::IsValidTargetPosition(*chosen) ? *chosen : -1;
}

void TMapToolsPositionMenu::MoveToPosition() {
  const std::int32_t target = ChooseTarget();
  if (target < 0) return;
  auto copy = std::make_unique<TZRMap>(*map_);
  // Order matters: clear the target in the copy, copy position_ onto it within the copy, then
  // delete position_. Moving 1 onto an occupied 3 leaves 3 holding the old 1, and the step below
  // puts the old 3 from map_ back as 1.
  builder_->DeletePositionEverywhere(*copy, target);
  builder_->CopyPositionBetweenMaps(*copy, *copy, position_, target);
  builder_->DeletePositionEverywhere(*copy, position_);
  // Moving onto an occupied number swaps the two positions.
  if (map_->TunerMap()->Positions.Find(target) != nullptr) {
    builder_->CopyPositionBetweenMaps(*copy, *map_, target, position_);
  }
  ReplaceMap(std::move(copy), QStringLiteral("Move To Position"));
}

void TMapToolsPositionMenu::CopyToPosition() {
  const std::int32_t target = ChooseTarget();
  // Copying a position onto itself would first delete it.
  if (target < 0 || target == position_) return;
  auto copy = std::make_unique<TZRMap>(*map_);
  // Any position already at the target is deleted first, so the copy replaces it.
  builder_->DeletePositionEverywhere(*copy, target);
  builder_->CopyPositionBetweenMaps(*copy, *copy, position_, target);
  ReplaceMap(std::move(copy), QStringLiteral("Copy To Position"));
}

void TMapToolsPositionMenu::DeletePosition() {
  if (!Confirm(Translated(QStringLiteral("This will delete map position '")) + Number(position_) +
               Translated(QStringLiteral("'.\r\nDo you wish to continue?")))) {
    return;
  }
  auto copy = std::make_unique<TZRMap>(*map_);
  builder_->DeletePositionEverywhere(*copy, position_);
  ReplaceMap(std::move(copy), QStringLiteral("Delete Position"));
}

void TMapToolsPositionMenu::ReplaceMap(std::unique_ptr<TZRMap> map, const QString& toolName) {
  // The old copy is released here; the tables the demote selections lay on belonged to it.
  map_ = std::move(map);
  toolName_ = toolName;
  UpdateChecks();
  // The slot connected to Done rebuilds all sub-menus from this map, scheduling this menu's
  // deletion.
  emit Done();
}

TMapToolsMenu::TMapToolsMenu(QMenu* menuItem) : menuItem_(menuItem) { RebuildItems(); }

TMapToolsMenu::~TMapToolsMenu() { RemoveItems(); }

void TMapToolsMenu::SetMap(const TZRMap* map) {
  // A copy: later edits in the editor reach it only through Rebuild.
  map_ = map != nullptr ? std::make_unique<TZRMap>(*map) : nullptr;
  RebuildItems();
}

void TMapToolsMenu::Rebuild(const TZRMap* editorMap) {
  const TZRDeviceMap* editorTuner = editorMap != nullptr ? editorMap->TunerMap() : nullptr;
  // Does nothing without a tools map or when the editor's map has no tuner map.
  if (!map_ || editorTuner == nullptr) return;
  auto update = [editorTuner](TZRMap& map) {
    // Only copies that have a tuner map are updated, and only their values and notes; the items
    // stay as built.
    if (TZRDeviceMap* tuner = map.TunerMap()) {
      tuner->CopyValuesFrom(*editorTuner);
      tuner->CopyNotesFrom(*editorTuner);
    }
  };
  update(*map_);
  for (TMapToolsPositionMenu* positionMenu : positionMenus_) update(positionMenu->Map());
}

void TMapToolsMenu::RemoveItems() {
  // The QPointer is null once the main window's menu is gone.
  if (!menuItem_) return;
  menuItem_->clear();
  // deleteLater, not delete: RemoveItems also runs from inside a sub-menu's Done
  // (PositionToolDone, SetMap, RebuildItems), while that sub-menu's method is still on the stack.
  for (TMapToolsPositionMenu* positionMenu : positionMenus_) positionMenu->deleteLater();
  positionMenus_.clear();
}

void TMapToolsMenu::RebuildItems() {
  RemoveItems();
  if (!menuItem_) return;
  const TZRDeviceMap* tuner = map_ ? map_->TunerMap() : nullptr;
  if (tuner == nullptr) {
    menuItem_->addAction(Translated(QStringLiteral("No Map Opened")))->setEnabled(false);
    return;
  }
  std::vector<std::int32_t> numbers;
  for (const TZRPosition* position : tuner->Positions.Hold()) numbers.push_back(position->Number);
  // Sorted so the sub-menus appear in ascending position number, whatever order Positions holds
  // them in.
  std::sort(numbers.begin(), numbers.end());
  for (std::int32_t number : numbers) {
    // Each sub-menu gets its own copy of the tools map, with the main window's menu as its Qt
    // parent.
    auto* positionMenu = new TMapToolsPositionMenu(menuItem_, number, *map_);
    connect(positionMenu, &TMapToolsPositionMenu::Done, this,
            [this, positionMenu] { PositionToolDone(positionMenu); });
    menuItem_->addMenu(positionMenu);
    positionMenus_.push_back(positionMenu);
  }
}

void TMapToolsMenu::PositionToolDone(TMapToolsPositionMenu* positionMenu) {
  // Read from the sub-menu before SetMap, which copies its map and schedules it for deletion; it
  // stays alive until the event loop runs again.
  lastToolName_ = positionMenu->ToolName();
  SetMap(&positionMenu->Map());
  emit MapChanged();
}
