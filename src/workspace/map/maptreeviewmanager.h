// The open map as a tree: one root for the map, a node per map position,
// and below each position its tables, grouped by what they are and by the
// cylinders, gears and pressure offset they serve. A click on a table's
// node makes it the current table. The identity of the last table chosen
// survives every rebuild, so the same table is shown again after a Get Map,
// a Send Map or a map tool changed the map.
//
// The manager changes nothing in the map but the order of the tuner device
// map's positions, which it sorts. The map is not owned: it must outlive
// its use here (SetMap with another map or none ends that).
//
// All calls come on the GUI thread.
#pragma once

#include "map/model/zrmap.h"
#include "map/model/zrtabledataid.h"
#include "workspace/map/maptreenode.h"

#include <QColor>
#include <QObject>

#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

class TMapTreeViewManager : public QObject {
  Q_OBJECT

 public:
  // Item data roles: the node's image index (-1: none) and its node data.
  static constexpr int ImageIndexRole = Qt::UserRole + 1;
  static constexpr int NodeRole = Qt::UserRole + 2;
  static const QColor GreyColour;

  // Clears the tree and gives it the workspace look: black, white text,
  // read-only.
  explicit TMapTreeViewManager(QTreeWidget* treeView, QObject* parent = nullptr);
  ~TMapTreeViewManager() override;

  QTreeWidget* TreeView() const { return treeView_; }
  TZRMap* Map() const { return map_; }
  void SetMap(TZRMap* map);
  // The current table, or null.
  TZRTableData* Table() const { return table_; }
  const TZRTableID* LastTableID() const { return lastTableId_.get(); }

  int ImportImageIndex() const { return importImageIndex_; }
  void SetImportImageIndex(int index);
  int FolderImageIndex() const { return folderImageIndex_; }
  void SetFolderImageIndex(int index);

  void ExpandAll();
  void CollapseAll();
  // Selects the first node (in tree order) that shows a table, as a click would.
  void SelectFirstTable();
  // Makes `table` current and remembers its identity; null changes nothing.
  void SelectTable(TZRTableData* table);

  // The node data of an item; null for the root.
  static TMapTreeNode* NodeOf(const QTreeWidgetItem* item);
  // How a node is drawn (null: the root): its text colour, and bold for the
  // node of the current table.
  struct TItemLook {
    QColor Colour;
    bool Bold = false;
  };
  TItemLook LookOf(const TMapTreeNode* node) const;

  QColor TextColour{255, 255, 255};
  QColor CurrentColour{0, 255, 0};

 signals:
  // A table became current; the grid manager shows it.
  void TableSelected(TZRTableData* table);
  // After clicks, expand and collapse, and a restore: a pending cell edit ends.
  void TreeAction();
  // The previous table was found again after a rebuild; the grid manager
  // restores its cell selection.
  void TableRestored();

 private:
  void Rebuild();
  void AddRoot();
  void AddPosition(QTreeWidgetItem* root, std::int32_t number);
  void AddTables(QTreeWidgetItem* parent, const TZRPosition& position);
  void AddTable(QTreeWidgetItem* parent, TZRTableData& table);
  // The child of `parent` with exactly this text, else a new one.
  QTreeWidgetItem* ChildNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour,
                           TZRTableData* table, int image);
  void SortChildren(QTreeWidgetItem* item);
  void Restore();
  void ItemClicked(QTreeWidgetItem* item);

  QTreeWidget* treeView_;
  TZRMap* map_ = nullptr;
  TZRTableData* table_ = nullptr;
  std::unique_ptr<TZRTableID> lastTableId_;
  int importImageIndex_ = -1;
  int folderImageIndex_ = -1;
  // The data of every node below the root; the items point at them.
  std::vector<std::unique_ptr<TMapTreeNode>> nodes_;
};
