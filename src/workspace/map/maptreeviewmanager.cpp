#include "workspace/map/maptreeviewmanager.h"

#include "workspace/map/workspaceimages.h"
#include "map/model/zrtexts.h"
#include "shell/widgets/core.h"
#include "shell/widgets/coretexts.h"

#include <QFileInfo>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

const QColor TMapTreeViewManager::GreyColour(128, 128, 128);

namespace {

// Draws every item in its node's colour, the current table's bold. The
// tree view owns it and may outlive the manager.
class TMapTreeItemDelegate : public QStyledItemDelegate {
 public:
  explicit TMapTreeItemDelegate(TMapTreeViewManager* manager)
      : QStyledItemDelegate(manager->TreeView()), manager_(manager) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (manager_.isNull()) return;
    const auto* node = reinterpret_cast<const TMapTreeNode*>(index.data(TMapTreeViewManager::NodeRole).value<quintptr>());
    const TMapTreeViewManager::TItemLook look = manager_->LookOf(node);
    option->palette.setColor(QPalette::Text, look.Colour);
    option->palette.setColor(QPalette::HighlightedText, look.Colour);
    option->font.setBold(look.Bold);
  }

 private:
  QPointer<TMapTreeViewManager> manager_;
};

bool IsAutoTune(std::uint8_t kind) { return kind >= ZRKindTargetAfr && kind <= ZRKindTrim; }

}  // namespace

TMapTreeViewManager::TMapTreeViewManager(QTreeWidget* treeView, QObject* parent)
    : QObject(parent), treeView_(treeView) {
  treeView_->clear();
  treeView_->setHeaderHidden(true);
  treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QPalette dark = treeView_->palette();
  dark.setColor(QPalette::Base, Qt::black);
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(48, 48, 48));
  treeView_->setPalette(dark);
  treeView_->setItemDelegate(new TMapTreeItemDelegate(this));
  connect(treeView_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ItemClicked(item); });
  connect(treeView_, &QTreeWidget::itemDoubleClicked, this, [this] { emit TreeAction(); });
}

TMapTreeViewManager::~TMapTreeViewManager() = default;

TMapTreeNode* TMapTreeViewManager::NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TMapTreeNode*>(item->data(0, NodeRole).value<quintptr>()) : nullptr;
}

TMapTreeViewManager::TItemLook TMapTreeViewManager::LookOf(const TMapTreeNode* node) const {
  if (node == nullptr) return {TextColour, false};
  if (node->Table != nullptr && node->Table == table_) return {CurrentColour, true};
  return {node->Colour, false};
}

void TMapTreeViewManager::SetMap(TZRMap* map) {
  map_ = map;
  Rebuild();
}

void TMapTreeViewManager::SetImportImageIndex(int index) {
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

void TMapTreeViewManager::SelectFirstTable() {
  for (QTreeWidgetItemIterator it(treeView_); *it; ++it) {
    const TMapTreeNode* node = NodeOf(*it);
    if (node && node->Table) {
      treeView_->setCurrentItem(*it);
      ItemClicked(*it);
      return;
    }
  }
}

void TMapTreeViewManager::SelectTable(TZRTableData* table) {
  if (table == nullptr) return;
  lastTableId_ = std::make_unique<TZRTableID>(table->GetId());
  table_ = table;
  emit TableSelected(table);
  treeView_->viewport()->update();
}

void TMapTreeViewManager::ItemClicked(QTreeWidgetItem* item) {
  if (const TMapTreeNode* node = NodeOf(item); node && node->Table) SelectTable(node->Table);
  emit TreeAction();
}

void TMapTreeViewManager::Rebuild() {
  table_ = nullptr;
  treeView_->clear();
  nodes_.clear();
  if (map_ && !map_->IsEmpty()) {
    AddRoot();
    QTreeWidgetItem* root = treeView_->topLevelItem(0);
    if (TZRDeviceMap* tuner = map_->TunerMap()) {
      tuner->Positions.SortByNumber();
      for (const TZRPosition* position : tuner->Positions.Hold()) AddPosition(root, position->Number);
    }
    if (const TZRDeviceMap* primary = map_->PrimaryMap())
      for (const TZRPosition* position : primary->Positions.Hold()) AddPosition(root, position->Number);
    for (int i = 0; i < root->childCount(); ++i) SortChildren(root->child(i));
  }
  treeView_->expandAll();
  treeView_->scrollToTop();
  Restore();
}

void TMapTreeViewManager::AddRoot() {
  const QString fileName = QString::fromStdString(map_->FileName);
  QString text;
  switch (map_->Source) {
    case ZRSourceFile:
      text = fileName;
      break;
    case ZRSourceNew:
    case ZRSourceDevice: {
      const TZRDeviceMap* tuner = map_->TunerMap();
      const double usage = tuner ? std::max(tuner->TableMemoryPercent(), tuner->HeaderMemoryPercent()) : 0.0;
      text = Translated(QStringLiteral("Device [Memory Usage %1%]")).arg(QString::number(usage, 'f', 0));
      break;
    }
    default:
      text = QStringLiteral("???");
  }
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
  const TZRDeviceMap* tuner = map_->TunerMap();
  if (const TZRPosition* own = tuner ? tuner->Positions.Find(number) : nullptr) {
    QTreeWidgetItem* node = AddNode(root, Tr(PositionText(*own)), TextColour, nullptr, folderImageIndex_);
    AddTables(node, *own);
  }
  const TZRDeviceMap* primary = map_->PrimaryMap();
  const TZRPosition* primaryPosition = primary ? primary->Positions.Find(number) : nullptr;
  if (primaryPosition == nullptr) return;
  QTreeWidgetItem* node =
      AddNode(root, Tr(PositionText(*primaryPosition)), TextColour, nullptr, folderImageIndex_);
  AddTables(node, *primaryPosition);
  // The secondary fuel module's tables of a position it shares, and the
  // ignition module's, belong under the primary module's node.
  const TZRDeviceMap* secondary = map_->SecondaryMap();
  const TZRPosition* shared = secondary ? secondary->Positions.Find(number) : nullptr;
  if (primaryPosition->SfmMode == 2 && shared) AddTables(node, *shared);
  const TZRDeviceMap* ignition = map_->IgnitionMap();
  if (const TZRPosition* ignitionPosition = ignition ? ignition->Positions.Find(number) : nullptr)
    AddTables(node, *ignitionPosition);
}

void TMapTreeViewManager::AddTables(QTreeWidgetItem* parent, const TZRPosition& position) {
  for (TZRTableData* table : position.Tables.Hold())
    if (!IsAutoTune(table->Kind())) AddTable(parent, *table);
}

void TMapTreeViewManager::AddTable(QTreeWidgetItem* parent, TZRTableData& table) {
  const QColor colour = table.Kind() == ZRKindIgnition ? GreyColour : TextColour;
  QTreeWidgetItem* node = ChildNode(parent, Tr(TableGroupText(table)), colour);
  if (table.ColumnAxis() && table.ColumnAxis()->AxisId() == ZRAxisPressure)
    node = ChildNode(node, Translated(QStringLiteral("Pressure Offset")), GreyColour);
  if (table.IsCylinderSpecific()) node = ChildNode(node, Tr(TableCylindersText(table)), colour);
  if (table.IsGearSpecific()) node = ChildNode(node, Tr(TableGearsText(table)), colour);
  AddNode(node, Tr(TableNameText(table)), colour, &table, ImageTable);
}

QTreeWidgetItem* TMapTreeViewManager::ChildNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour) {
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return AddNode(parent, text, colour, nullptr, folderImageIndex_);
}

QTreeWidgetItem* TMapTreeViewManager::AddNode(QTreeWidgetItem* parent, const QString& text, const QColor& colour,
                                              TZRTableData* table, int image) {
  nodes_.push_back(std::make_unique<TMapTreeNode>(TMapTreeNode{text, colour, table}));
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(nodes_.back().get())));
  item->setData(0, ImageIndexRole, image);
  item->setIcon(0, WorkspaceImage(image));
  return item;
}

void TMapTreeViewManager::SortChildren(QTreeWidgetItem* item) {
  QList<QTreeWidgetItem*> children = item->takeChildren();
  std::stable_sort(children.begin(), children.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
  });
  item->addChildren(children);
  for (QTreeWidgetItem* child : children) SortChildren(child);
}

void TMapTreeViewManager::Restore() {
  if (map_ == nullptr || lastTableId_ == nullptr) return;
  for (const TZRDeviceMap* deviceMap : map_->DeviceMaps.Hold()) {
    const TZRPosition* position = deviceMap->Positions.Find(lastTableId_->Position);
    if (TZRTableData* table = position ? position->Tables.FindSame(*lastTableId_, true) : nullptr) {
      SelectTable(table);
      emit TableRestored();
      emit TreeAction();
      return;
    }
  }
}
