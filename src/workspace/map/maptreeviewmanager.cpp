/*
 * Builds the workspace's map tree from the document's map and keeps it in step with the document.
 * Rebuild runs on each MapReplaced and whenever an image index changes. It clears the items and
 * nodes_, adds the root, then adds position nodes from the tuner map followed by the primary map,
 * and sorts the folders below the root. Every non-root item stores, under NodeRole, the address of
 * its TMapTreeNode held in nodes_; the delegate and ItemChosen read the node back from there.
 * Choosing a leaf asks the document to show its table, and the document's ShownTableChanged drives
 * MarkShown, which moves the current item and repaints so the delegate draws the shown table bold.
 */
#include "workspace/map/maptreeviewmanager.h"

#include "workspace/map/mapdocument.h"
#include "workspace/map/workspaceimages.h"
#include "map/model/zrtexts.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"

#include <QFileInfo>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

// Used for ignition tables and for every "Pressure Offset" folder.
const QColor TMapTreeViewManager::GreyColour(128, 128, 128);

namespace {

// Draws every item in its node's colour, the current table's bold. The
// tree view owns it and may outlive the manager.
class TMapTreeItemDelegate : public QStyledItemDelegate {
 public:
  // Parented to the tree view, so the view deletes it. The QPointer turns null if the manager goes
  // first, which initStyleOption checks.
  explicit TMapTreeItemDelegate(TMapTreeViewManager* manager)
      : QStyledItemDelegate(manager->TreeView()), manager_(manager) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Without the manager the base class's default look stays.
    if (manager_.isNull()) return;
    // The root item has no NodeRole data, so this yields 0, a null node, and LookOf gives the
    // plain text colour, not bold.
    const auto* node = reinterpret_cast<const TMapTreeNode*>(index.data(TMapTreeViewManager::NodeRole).value<quintptr>());
    const TMapTreeViewManager::TItemLook look = manager_->LookOf(node);
    option->palette.setColor(QPalette::Text, look.Colour);
    // Setting HighlightedText as well keeps a selected item in its node's colour instead of the
    // palette's highlight text colour.
    option->palette.setColor(QPalette::HighlightedText, look.Colour);
    option->font.setBold(look.Bold);
  }

 private:
  QPointer<TMapTreeViewManager> manager_;
};

// A range test, so it relies on every auto-tune kind lying between ZRKindTargetAfr and ZRKindTrim
// in the kind numbering. Tables of these kinds are never added to the tree.
bool IsAutoTune(std::uint8_t kind) { return kind >= ZRKindTargetAfr && kind <= ZRKindTrim; }

}  // namespace

TMapTreeViewManager::TMapTreeViewManager(QTreeWidget* treeView, TMapDocument& document, QObject* parent)
    : QObject(parent), treeView_(treeView), document_(document) {
  treeView_->clear();
  treeView_->setHeaderHidden(true);
  treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Only the base palette is dark; per-item text colours come from the delegate.
  QPalette dark = treeView_->palette();
  dark.setColor(QPalette::Base, Qt::black);
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(48, 48, 48));
  treeView_->setPalette(dark);
  treeView_->setItemDelegate(new TMapTreeItemDelegate(this));
  // A click and an activation both choose the item; a double click only emits TreeAction.
  connect(treeView_, &QTreeWidget::itemClicked, this, &TMapTreeViewManager::ItemChosen);
  connect(treeView_, &QTreeWidget::itemActivated, this, &TMapTreeViewManager::ItemChosen);
  connect(treeView_, &QTreeWidget::itemDoubleClicked, this, [this] { emit TreeAction(); });
  connect(&document_, &TMapDocument::MapReplaced, this, &TMapTreeViewManager::Rebuild);
  connect(&document_, &TMapDocument::ShownTableChanged, this, &TMapTreeViewManager::MarkShown);
  Rebuild();
}

TMapTreeViewManager::~TMapTreeViewManager() = default;

// A null item gives a null node. So does the root, whose NodeRole is unset and reads as 0.
TMapTreeNode* TMapTreeViewManager::NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TMapTreeNode*>(item->data(0, NodeRole).value<quintptr>()) : nullptr;
}

TMapTreeViewManager::TItemLook TMapTreeViewManager::LookOf(const TMapTreeNode* node) const {
  if (node == nullptr) return {TextColour, false};
  // Compared by address, so only the exact table object the document shows is drawn bold.
  if (node->Table != nullptr && node->Table == document_.ShownTable()) return {CurrentColour, true};
  return {node->Colour, false};
}

void TMapTreeViewManager::SetImportImageIndex(int index) {
  // Icons are set when items are created, so a new index needs a full Rebuild; an unchanged index
  // skips it.
  if (index == importImageIndex_) return;
  importImageIndex_ = index;
  Rebuild();
}

void TMapTreeViewManager::SetFolderImageIndex(int index) {
  if (index == folderImageIndex_) return;
  folderImageIndex_ = index;
  Rebuild();
}

void TMapTreeViewManager::ExpandAll() {
  treeView_->expandAll();
  emit TreeAction();
}

void TMapTreeViewManager::CollapseAll() {
  treeView_->collapseAll();
  emit TreeAction();
}

// The iterator walks in pre-order, so after sorting this picks the topmost leaf. A tree with no
// leaves chooses nothing.
void TMapTreeViewManager::SelectFirstTable() {
  for (QTreeWidgetItemIterator it(treeView_); *it; ++it) {
    const TMapTreeNode* node = NodeOf(*it);
    if (node && node->Table) {
      ItemChosen(*it);
      return;
    }
  }
}

// A pending cell edit ends in the table it was typed into, before another
// table shows.
void TMapTreeViewManager::ItemChosen(QTreeWidgetItem* item) {
  // A folder without a table still emits TreeAction but shows nothing.
  emit TreeAction();
  if (const TMapTreeNode* node = NodeOf(item); node && node->Table) document_.ShowTable(node->Table);
}

// A null table leaves the current item alone and only repaints.
void TMapTreeViewManager::MarkShown(const TZRTableData* table) {
  if (table != nullptr) {
    for (QTreeWidgetItemIterator it(treeView_); *it; ++it) {
      if (const TMapTreeNode* node = NodeOf(*it); node && node->Table == table) {
        if (treeView_->currentItem() != *it) treeView_->setCurrentItem(*it);
        break;
      }
    }
  }
  // The bold look depends on document_.ShownTable(), not on item data, so the whole viewport must
  // redraw for the old and new items to change.
  treeView_->viewport()->update();
}

void TMapTreeViewManager::Rebuild() {
  // The items go before the nodes they point at.
  treeView_->clear();
  nodes_.clear();
  const TZRMap* map = document_.Map();
  // A null or empty map leaves the tree empty; the shown table is still marked.
  if (map && !map->IsEmpty()) {
    AddRoot();
    QTreeWidgetItem* root = treeView_->topLevelItem(0);
    if (const TZRDeviceMap* tuner = map->TunerMap())
      for (const TZRPosition* position : tuner->Positions.Hold()) AddPosition(root, position->Number);
    if (const TZRDeviceMap* primary = map->PrimaryMap())
      for (const TZRPosition* position : primary->Positions.Hold()) AddPosition(root, position->Number);
    // Only the folders below the root are sorted; the position nodes keep the order they were
    // added in.
    for (int i = 0; i < root->childCount(); ++i) SortChildren(root->child(i));
  }
  treeView_->expandAll();
  treeView_->scrollToTop();
  MarkShown(document_.ShownTable());
}

void TMapTreeViewManager::AddRoot() {
  const TZRMap& map = *document_.Map();
  const QString fileName = QString::fromStdString(map.FileName);
  QString text;
  switch (map.Source) {
    case ZRSourceFile:
      text = fileName;
      break;
    case ZRSourceNew:
    case ZRSourceDevice: {
      const TZRDeviceMap* tuner = map.TunerMap();
      // The larger of the two percentages is shown, rounded. For example, a table use of 40.4 and
      // a header use of 72.6 give "Memory Usage 73%". With no tuner map the usage is 0.
      const double usage = tuner ? std::max(tuner->TableMemoryPercent(), tuner->HeaderMemoryPercent()) : 0.0;
      text = Translated(QStringLiteral("Device [Memory Usage %1%]")).arg(QString::number(usage, 'f', 0));
      break;
    }
    default:
      text = QStringLiteral("???");
  }
  // Taken from FileName whatever the source and lower-cased, so "VQM" matches too. Any extension
  // other than the two named gives the plain map image.
  const QString extension = QFileInfo(fileName).suffix().toLower();
  const int image = extension == QLatin1String("vqm")   ? int(ImageForeignMap)
                    : extension == QLatin1String("qvm") ? importImageIndex_
                                                        : int(ImageMap);
  auto* root = new QTreeWidgetItem(QStringList{text});
  root->setData(0, ImageIndexRole, image);
  root->setIcon(0, WorkspaceImage(image));
  treeView_->addTopLevelItem(root);
}

void TMapTreeViewManager::AddPosition(QTreeWidgetItem* root, std::int32_t number) {
  const TZRMap& map = *document_.Map();
  const TZRDeviceMap* tuner = map.TunerMap();
  // The tuner's position and the primary's position each get a node of their own.
  if (const TZRPosition* own = tuner ? tuner->Positions.Find(number) : nullptr) {
    QTreeWidgetItem* node = AddNode(root, Tr(PositionText(*own)), TextColour, nullptr, folderImageIndex_);
    AddTables(node, *own);
  }
  const TZRDeviceMap* primary = map.PrimaryMap();
  const TZRPosition* primaryPosition = primary ? primary->Positions.Find(number) : nullptr;
  if (primaryPosition == nullptr) return;
  QTreeWidgetItem* node =
      AddNode(root, Tr(PositionText(*primaryPosition)), TextColour, nullptr, folderImageIndex_);
  AddTables(node, *primaryPosition);
  // The secondary fuel module's tables of a position it shares, and the
  // ignition module's, belong under the primary module's node.
  const TZRDeviceMap* secondary = map.SecondaryMap();
  const TZRPosition* shared = secondary ? secondary->Positions.Find(number) : nullptr;
  // The secondary module's tables are added only when the primary position's SfmMode is 2 and the
  // secondary map has the same number.
  if (primaryPosition->SfmMode == 2 && shared) AddTables(node, *shared);
  const TZRDeviceMap* ignition = map.IgnitionMap();
  if (const TZRPosition* ignitionPosition = ignition ? ignition->Positions.Find(number) : nullptr)
    AddTables(node, *ignitionPosition);
}

void TMapTreeViewManager::AddTables(QTreeWidgetItem* parent, const TZRPosition& position) {
  for (const TZRTableData* table : position.Tables.Hold())
    if (!IsAutoTune(table->Kind())) AddTable(parent, *table);
}

// The folder path is group, then Pressure Offset (for a pressure column axis), then cylinders,
// then gears, then the leaf. For example, a gear-specific table with a pressure axis ends up under
// group/Pressure Offset/gears/name.
void TMapTreeViewManager::AddTable(QTreeWidgetItem* parent, const TZRTableData& table) {
  const QColor colour = table.Kind() == ZRKindIgnition ? GreyColour : TextColour;
  QTreeWidgetItem* node = ChildNode(parent, Tr(TableGroupText(table)), colour);
  if (table.ColumnAxis() && table.ColumnAxis()->AxisId() == ZRAxisPressure)
    node = ChildNode(node, Translated(QStringLiteral("Pressure Offset")), GreyColour);
  if (table.IsCylinderSpecific()) node = ChildNode(node, Tr(TableCylindersText(table)), colour);
  if (table.IsGearSpecific()) node = ChildNode(node, Tr(TableGearsText(table)), colour);
  AddNode(node, Tr(TableNameText(table)), colour, &table, ImageTable);
}

// Folders are matched by their displayed text, so tables of the same group share one folder. The
// colour applies only when the folder is created; a reused folder keeps the colour of the table
// that first made it.
QTreeWidgetItem* TMapTreeViewManager::ChildNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour) {
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return AddNode(parent, text, colour, nullptr, folderImageIndex_);
}

QTreeWidgetItem* TMapTreeViewManager::AddNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour,
                                              const TZRTableData* table, int image) {
  // Each node is held by unique_ptr, so its address stays valid while nodes_ grows, until the next
  // Rebuild clears it.
  nodes_.push_back(std::make_unique<TMapTreeNode>(TMapTreeNode{text, colour, table}));
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(nodes_.back().get())));
  item->setData(0, ImageIndexRole, image);
  item->setIcon(0, WorkspaceImage(image));
  return item;
}

// Children are taken out, sorted case-insensitively and put back. stable_sort keeps items with
// equal text in insertion order. An item without children gets an empty list and ends the
// recursion.
void TMapTreeViewManager::SortChildren(QTreeWidgetItem* item) {
  QList<QTreeWidgetItem*> children = item->takeChildren();
  std::stable_sort(children.begin(), children.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
  });
  item->addChildren(children);
  for (QTreeWidgetItem* child : children) SortChildren(child);
}
