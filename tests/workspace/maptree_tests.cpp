// The map tree over the map document: the order of positions, the groups
// per cylinder, gear and pressure offset, what never shows, the root's text
// and image, the current table following the document, and the shown table
// found again (with the grid's cell selection) after the map is replaced.
#include "components/stringgridpanel.h"
#include "documentfixture.h"
#include "mapfixtures.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/workspaceimages.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace mapfixtures;

namespace {

// The texts of the tree, one line per node, indented two spaces a level.
QString Outline(const QTreeWidget& tree) {
  QString text;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it) {
    int depth = 0;
    for (const QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
    text += QString(2 * depth, QLatin1Char(' ')) + (*it)->text(0) + QLatin1Char('\n');
  }
  return text;
}

QTreeWidgetItem* FindItem(const QTreeWidget& tree, const TZRTableData* table) {
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
    if (const TMapTreeNode* node = TMapTreeViewManager::NodeOf(*it); node && node->Table == table) return *it;
  return nullptr;
}

// A tuner map for two cylinders and six gears: position 3 before position 1
// in its list; position 1 with a fuel table per cylinder, a gear-specific
// fuel table, a pressure table, an ignition table of cylinder 1 and the
// three Auto Tune kinds.
std::unique_ptr<TZRMap> TwoCylinderMap() {
  auto map = std::make_unique<TZRMap>();
  map->Source = ZRSourceFile;
  map->FileName = "two cylinders.lvm";
  TZRDeviceMap& tuner = *map->TunerMap();
  SetLayout(tuner, 2, 2, 6, {0, 1, 0, 0}, {1, 1, 0, 0});
  TZRAxis* tps3 = AddAxis(tuner, 3, ZRAxisTps, {0, 50, 100});
  TZRAxis* rpm3 = AddRpmAxis(tuner, 3, 1000, 3000, 1000);
  AddHeader(tuner, *AddTable(tuner, 3, ZRKindFuel, tps3, rpm3), 208, 0x3F);

  TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {0, 50, 100});
  TZRAxis* rpm = AddRpmAxis(tuner, 1, 1000, 3000, 1000);
  TZRAxis* pressure = AddAxis(tuner, 1, ZRAxisPressure, {-50, 0, 50});
  AddHeader(tuner, *AddTable(tuner, 1, ZRKindFuel, tps, rpm), 208, 0x3F);
  AddHeader(tuner, *AddTable(tuner, 1, ZRKindFuel, tps, rpm), 209, 0x3F);
  TZRTableData* lowGears = AddTable(tuner, 1, ZRKindFuel, tps, rpm);
  AddHeader(tuner, *lowGears, 208, 0x07);
  AddHeader(tuner, *lowGears, 209, 0x07);
  TZRTableData* boost = AddTable(tuner, 1, ZRKindFuel, pressure, rpm);
  AddHeader(tuner, *boost, 208, 0x3F);
  AddHeader(tuner, *boost, 209, 0x3F);
  AddHeader(tuner, *AddTable(tuner, 1, ZRKindIgnition, tps, rpm), 208, 0x3F);
  for (std::uint8_t kind : {ZRKindTargetAfr, ZRKindIntegrator, ZRKindTrim})
    AddHeader(tuner, *AddTable(tuner, 1, kind, tps, rpm), 124, 0x3F);
  return map;
}

struct Tree {
  QTreeWidget view;
  TMapDocument document;
  TMapTreeViewManager manager{&view, document};
};

}  // namespace

class MapTreeTests : public QObject {
  Q_OBJECT

 private slots:
  void positionsInNumberOrderWithTheirGroups() {
    Tree tree;
    const TZRMap* map = Adopt(tree.document, TwoCylinderMap());
    // Groups sorted by text below each position; the Auto Tune kinds (target
    // AFR, integrator, trim) never appear.
    QCOMPARE(Outline(tree.view), QStringLiteral("two cylinders.lvm\n"
                                                "  Map Position 1\n"
                                                "    Fuel\n"
                                                "      Cylinder 1\n"
                                                "        Fuel\n"
                                                "      Cylinder 2\n"
                                                "        Fuel\n"
                                                "      Gear 1,2,3\n"
                                                "        Fuel\n"
                                                "      Pressure Offset\n"
                                                "        Fuel (Pressure)\n"
                                                "    Ignition\n"
                                                "      Cylinder 1\n"
                                                "        Ignition\n"
                                                "  Map Position 3\n"
                                                "    Fuel\n"
                                                "      Cylinder 1\n"
                                                "        Fuel\n"));
    QCOMPARE(map->TunerMap()->Positions.Items(0)->Number, 1);  // the document sorts the positions
    QVERIFY(tree.view.topLevelItem(0)->isExpanded());
  }

  void coloursImagesAndTheCurrentTable() {
    Tree tree;
    tree.manager.SetFolderImageIndex(ImageFolder);
    Adopt(tree.document, TwoCylinderMap());
    QTreeWidgetItem* position = tree.view.topLevelItem(0)->child(0);
    QTreeWidgetItem* ignitionGroup = position->child(1);
    QTreeWidgetItem* ignitionCylinder = ignitionGroup->child(0);
    QTreeWidgetItem* ignition = ignitionCylinder->child(0);
    QTreeWidgetItem* pressureGroup = position->child(0)->child(3);
    QCOMPARE(ignition->data(0, TMapTreeViewManager::ImageIndexRole).toInt(), int(ImageTable));
    QCOMPARE(ignitionGroup->data(0, TMapTreeViewManager::ImageIndexRole).toInt(), int(ImageFolder));
    QVERIFY(!ignition->icon(0).isNull());
    for (const QTreeWidgetItem* grey : {ignitionGroup, ignitionCylinder, ignition})
      QCOMPARE(tree.manager.LookOf(TMapTreeViewManager::NodeOf(grey)).Colour, TMapTreeViewManager::GreyColour);
    QCOMPARE(tree.manager.LookOf(TMapTreeViewManager::NodeOf(pressureGroup)).Colour, TMapTreeViewManager::GreyColour);
    QCOMPARE(tree.manager.LookOf(TMapTreeViewManager::NodeOf(position)).Colour, QColor(Qt::white));

    QSignalSpy selected(&tree.document, &TMapDocument::ShownTableChanged);
    QSignalSpy actions(&tree.manager, &TMapTreeViewManager::TreeAction);
    tree.manager.SelectFirstTable();
    const TZRTableData* first = tree.document.ShownTable();
    QVERIFY(first != nullptr);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(actions.count(), 1);
    const auto look = tree.manager.LookOf(TMapTreeViewManager::NodeOf(FindItem(tree.view, first)));
    QCOMPARE(look.Colour, QColor(0, 255, 0));
    QVERIFY(look.Bold);
    QCOMPARE(tree.view.currentItem(), FindItem(tree.view, first));
    // A click on a group node changes no table but ends an edit.
    emit tree.view.itemClicked(position, 0);
    QCOMPARE(tree.document.ShownTable(), first);
    QCOMPARE(actions.count(), 2);
    // A table shown from elsewhere (the grid's keys, an undo) is the
    // tree's current node too.
    const TZRTableData* ignitionTable = TMapTreeViewManager::NodeOf(ignition)->Table;
    QVERIFY(tree.document.ShowTable(ignitionTable));
    QCOMPARE(tree.view.currentItem(), ignition);
    QVERIFY(tree.manager.LookOf(TMapTreeViewManager::NodeOf(ignition)).Bold);
    QVERIFY(!tree.manager.LookOf(TMapTreeViewManager::NodeOf(FindItem(tree.view, first))).Bold);
  }

  void rootTextAndImage_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("image");
    QTest::newRow("own file") << int(ZRSourceFile) << "tune.lvm" << "tune.lvm" << int(ImageMap);
    QTest::newRow("older product line") << int(ZRSourceFile) << "OLD.QVM" << "OLD.QVM" << int(ImageImportedMap);
    QTest::newRow("foreign") << int(ZRSourceFile) << "street.vqm" << "street.vqm" << int(ImageForeignMap);
    QTest::newRow("from the module") << int(ZRSourceDevice) << "" << "Device [Memory Usage 37%]" << int(ImageMap);
    QTest::newRow("new") << int(ZRSourceNew) << "" << "Device [Memory Usage 37%]" << int(ImageMap);
    QTest::newRow("unknown source") << 7 << "" << "???" << int(ImageMap);
  }
  void rootTextAndImage() {
    QFETCH(int, source);
    QFETCH(QString, fileName);
    QFETCH(QString, text);
    QFETCH(int, image);
    // One fuel table of 96 x 95 cells: 9120 of the 24574 bytes, 37.1 %.
    auto map = std::make_unique<TZRMap>();
    TZRDeviceMap& tuner = *map->TunerMap();
    TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {});
    tps->Image[0] = 96;
    TZRAxis* rpm = AddRpmAxis(tuner, 1, 500, 500 + 94 * 100, 100);
    AddTable(tuner, 1, ZRKindFuel, tps, rpm);
    map->Source = static_cast<std::uint8_t>(source);
    map->FileName = fileName.toStdString();
    Tree tree;
    tree.manager.SetImportImageIndex(ImageImportedMap);
    Adopt(tree.document, std::move(map));
    const QTreeWidgetItem* root = tree.view.topLevelItem(0);
    QCOMPARE(root->text(0), text);
    QCOMPARE(root->data(0, TMapTreeViewManager::ImageIndexRole).toInt(), image);
    QVERIFY(TMapTreeViewManager::NodeOf(root) == nullptr);
  }

  void anEmptyMapShowsNothing() {
    Tree tree;
    Adopt(tree.document, TwoCylinderMap());
    tree.manager.SelectFirstTable();
    tree.document.SetMap(std::make_unique<TZRMap>().get());
    QCOMPARE(tree.view.topLevelItemCount(), 0);
    QVERIFY(tree.document.ShownTable() == nullptr);
  }

  // After a Get Map the tree is rebuilt on a new map: the table shown
  // before is found at its place and shown again with its selection.
  void theShownTableAndItsSelectionComeBackAfterARebuild() {
    Tree tree;
    TStringGridPanel panel;
    TZRStringGridManager grid(&panel, tree.document);
    panel.resize(600, 300);
    TZRMap* map = Adopt(tree.document, TwoCylinderMap());
    TZRTableData* cylinder2 = map->TunerMap()->Positions.Find(1)->Tables.Items(1);
    const TZRTableID shown = cylinder2->GetId();
    QTreeWidgetItem* item = FindItem(tree.view, cylinder2);
    tree.view.setCurrentItem(item);
    emit tree.view.itemClicked(item, 0);
    QCOMPARE(grid.Table(), cylinder2);
    panel.Grid()->SetSelection({2, 1, 3, 2});

    QSignalSpy kept(&tree.document, &TMapDocument::ShownTableKept);
    const std::unique_ptr<TZRMap> received = std::make_unique<TZRMap>(*map);
    tree.document.SetMap(received.get());
    const TZRTableData* again = tree.document.Map()->TunerMap()->Positions.Find(1)->Tables.FindSame(shown, true);
    QVERIFY(again != nullptr);
    QCOMPARE(again->CylinderText(), std::string("Cylinder 2"));
    QCOMPARE(kept.count(), 1);
    QCOMPARE(tree.document.ShownTable(), again);
    QCOMPARE(TMapTreeViewManager::NodeOf(tree.view.currentItem())->Table, again);
    QCOMPARE(grid.Table(), again);
    QCOMPARE(grid.Model()->Table(), again);
    QCOMPARE(panel.Grid()->Selection(), (TGridRect{2, 1, 3, 2}));

    // A map without a table at that place (position 1 has one table
    // there): nothing is shown and nothing restored.
    TZRMap other;
    TZRDeviceMap& tuner = *other.TunerMap();
    AddHeader(tuner,
              *AddTable(tuner, 1, ZRKindFuel, AddAxis(tuner, 1, ZRAxisTps, {0, 50, 100}),
                        AddRpmAxis(tuner, 1, 1000, 3000, 1000)),
              208, 0x3F);
    tree.document.SetMap(&other);
    QCOMPARE(kept.count(), 1);
    QVERIFY(tree.document.ShownTable() == nullptr);
    QVERIFY(grid.Table() == nullptr);
  }
};

QTEST_MAIN(MapTreeTests)
#include "maptree_tests.moc"
