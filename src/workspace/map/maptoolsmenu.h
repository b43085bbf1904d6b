// The "Map Tools" menu: per-position operations on the open map. Each
// position of the map gets a sub-menu that switches the position between one
// fuel table for all cylinders ("Basic") and one per cylinder ("Advanced"),
// changes the RPM resolution of its tables, moves or copies it to another
// position number, or deletes it. The menu works on its own copy of the
// editor's map and, when a tool succeeds, hands the changed map back through
// MapChanged; the editor then makes it the open map. No tool touches the
// module.
//
// Questions go through TQuestions, the position picker and the demote
// options through their dialogs (run through TQuestions::Run as well).
// GUI thread only.
#pragma once

#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class TZRMap;
class TZRMapBuilder;

// The sub-menu "Map Position n" and its tools, on a copy of the map.
class TMapToolsPositionMenu : public QMenu {
  Q_OBJECT

 public:
  TMapToolsPositionMenu(QWidget* parent, std::int32_t position, const TZRMap& map);
  ~TMapToolsPositionMenu() override;

  // The sub-menu's copy of the map: after a tool, the changed map.
  [[nodiscard]] TZRMap& Map() const { return *map_; }
  [[nodiscard]] std::int32_t Position() const { return position_; }
  // The map mode of the position's fuel tables over RPM rows and TPS
  // columns (1 Basic, 2 Cylinder Advanced, 3 and 4 split by gear).
  [[nodiscard]] std::uint8_t Mode() const;
  // The step between the first two RPM breakpoints of the position.
  [[nodiscard]] int RpmStep() const;
  // The name of the tool that last changed the map ("Basic", "Delete
  // Position"), for the undo history.
  [[nodiscard]] const QString& ToolName() const { return toolName_; }

  // The tools, as their items run them.
  void ToBasic();
  void ToAdvanced();
  void SetResolution(int rpmStep);
  void MoveToPosition();
  void CopyToPosition();
  void DeletePosition();

  QAction* ItemBasic() const { return itemBasic_; }
  QAction* ItemAdvanced() const { return itemAdvanced_; }
  QAction* ItemResolution(int rpmStep) const { return rpmStep == 250 ? item250_ : item500_; }
  QAction* ItemMove() const { return itemMove_; }
  QAction* ItemCopy() const { return itemCopy_; }
  QAction* ItemDelete() const { return itemDelete_; }

 signals:
  // A tool changed the map; Map() is the new one.
  void Done();

 private:
  // Check marks from the map (a triggered item toggles its own).
  void UpdateChecks();
  // The module's position the picker in target mode gives; -1 when none.
  [[nodiscard]] std::int32_t ChooseTarget();
  void ReplaceMap(std::unique_ptr<TZRMap> map, const QString& toolName);

  std::unique_ptr<TZRMap> map_;
  std::unique_ptr<TZRMapBuilder> builder_;
  const std::int32_t position_;
  QString toolName_;
  QAction* itemBasic_;
  QAction* itemAdvanced_;
  QAction* item250_;
  QAction* item500_;
  QAction* itemMove_;
  QAction* itemCopy_;
  QAction* itemDelete_;
};

class TMapToolsMenu : public QObject {
  Q_OBJECT

 public:
  // Builds its items into `menuItem` (the main window's "Map Tools" menu,
  // not owned): "No Map Opened" until a map is set.
  explicit TMapToolsMenu(QMenu* menuItem);
  ~TMapToolsMenu() override;

  // Takes a copy of `map` (none for no map) and rebuilds the items.
  void SetMap(const TZRMap* map);
  // Brings the values and notes of the tools map and of every sub-menu's
  // map up to date with the editor's map, without rebuilding the items:
  // run each time the menu opens, after the grid's edits were stored.
  void Rebuild(const TZRMap* editorMap);

  // The tools map: after MapChanged, the map a tool produced.
  [[nodiscard]] const TZRMap* Map() const { return map_.get(); }
  // The name of the tool that produced Map().
  [[nodiscard]] const QString& LastToolName() const { return lastToolName_; }
  [[nodiscard]] const std::vector<TMapToolsPositionMenu*>& PositionMenus() const { return positionMenus_; }

 signals:
  // A position tool produced a new map (Map()).
  void MapChanged();

 private:
  void RebuildItems();
  void RemoveItems();
  void PositionToolDone(TMapToolsPositionMenu* positionMenu);

  QPointer<QMenu> menuItem_;
  std::unique_ptr<TZRMap> map_;
  QString lastToolName_;
  // Qt children of the menu; a rebuild removes them and deletes them once
  // the event loop runs again, as a rebuild may run inside one's tool.
  std::vector<TMapToolsPositionMenu*> positionMenus_;
};
