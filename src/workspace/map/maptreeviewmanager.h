// The document's map as a tree: one root for the map, a node per map
// position, and below each position its tables, grouped by what they are
// and by the cylinders, gears and pressure offset they serve. A click on a
// table's node, or Return on it, asks the document to show that table; the node of the table
// the document shows is drawn current, whoever chose it.
//
// The tree is rebuilt whenever the document's map is replaced and changes
// nothing in it. All calls come on the GUI thread.
#pragma once

#include "map/model/zrmap.h"
#include "workspace/map/maptreenode.h"

#include <QColor>
#include <QObject>

#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TMapDocument;

class TMapTreeViewManager : public QObject {
  Q_OBJECT

 public:
  // Item data roles: the node's image index (-1: none) and its node data.
  static constexpr int ImageIndexRole = Qt::UserRole + 1;
  static constexpr int NodeRole = Qt::UserRole + 2;
  static const QColor GreyColour;

  // Clears the tree and gives it the workspace look: black, white text,
  // read-only. Follows `document` (not owned).
  TMapTreeViewManager(QTreeWidget* treeView, TMapDocument& document, QObject* parent = nullptr);
  ~TMapTreeViewManager() override;

  QTreeWidget* TreeView() const { return treeView_; }

  int ImportImageIndex() const { return importImageIndex_; }
  void SetImportImageIndex(int index);
  int FolderImageIndex() const { return folderImageIndex_; }
  void SetFolderImageIndex(int index);

  void ExpandAll();
  void CollapseAll();
  // The nodes named again in the language now chosen.
  void Retranslate() { Rebuild(); }
  // Shows the table of the first node (in tree order) that has one, as a
  // click would.
  void SelectFirstTable();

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
  // After clicks, expand and collapse: a pending cell edit ends.
  void TreeAction();

 private:
  void Rebuild();
  void AddRoot();
  void AddPosition(QTreeWidgetItem* root, std::int32_t number);
  void AddTables(QTreeWidgetItem* parent, const TZRPosition& position);
  void AddTable(QTreeWidgetItem* parent, const TZRTableData& table);
  // The child of `parent` with exactly this text, else a new one.
  QTreeWidgetItem* ChildNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour,
                           const TZRTableData* table, int image);
  void SortChildren(QTreeWidgetItem* item);
  void ItemChosen(QTreeWidgetItem* item);
  void MarkShown(const TZRTableData* table);

  QTreeWidget* treeView_;
  TMapDocument& document_;
  int importImageIndex_ = -1;
  int folderImageIndex_ = -1;
  // The data of every node below the root; the items point at them.
  std::vector<std::unique_ptr<TMapTreeNode>> nodes_;
};
