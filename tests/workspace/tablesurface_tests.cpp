// The table's 3-D view, offscreen: View > 3-D View in the main window shows
// the dock, with the message in the graph's place where no OpenGL context
// can be made; and on the panes of a map built in memory, the surface's
// points following the shown table, a typed edit at once, the live cell and
// the grid's current cell both ways.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtDataVisualization/QCustom3DItem>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtTest>
#include <memory>

#include "documentfixture.h"
#include "testhome.h"
#include "channels/logging/datalogreader.h"
#include "components/stringgridpanel.h"
#include "device/link/hidbackend.h"
#include "mapfixtures.h"
#include "workspace/mainform.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/tablesurfacedock.h"
#include "workspace/map/zrstringgridmanager.h"

using namespace mapfixtures;

namespace {

// Position 1: a fuel table over rising throttle and RPM axes; position 2: a
// fuel table over a throttle axis not yet filled in (all zero).
std::unique_ptr<TZRMap> MakeMap() {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  SetLayout(tuner, 2, 2, 0, {0, 1, 0, 0}, {1, 1, 0, 0});
  TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {0, 2, 5, 10, 15, 20, 30, 50, 75, 100});
  TZRTableData* fuel = AddTable(tuner, 1, ZRKindFuel, tps, AddRpmAxis(tuner, 1, 1000, 6000, 500));
  AddHeader(tuner, *fuel, 208);
  Fill(*fuel, [](int c, int r) { return c + 10 * r; });
  TZRAxis* blank = AddAxis(tuner, 2, ZRAxisTps, {});
  blank->Image[0] = 4;
  AddHeader(tuner, *AddTable(tuner, 2, ZRKindFuel, blank, AddRpmAxis(tuner, 2, 1000, 3000, 1000)), 208);
  return map;
}

struct Workspace {
  QWidget window;
  QTreeWidget* treeView = new QTreeWidget(&window);
  TStringGridPanel* panel = new TStringGridPanel(&window);
  TMapDocument document;
  std::unique_ptr<TMapTreeViewManager> tree = std::make_unique<TMapTreeViewManager>(treeView, document);
  std::unique_ptr<TZRStringGridManager> grid = std::make_unique<TZRStringGridManager>(panel, document);
  TZRMap* map = Adopt(document, MakeMap());
  std::unique_ptr<TTableSurfaceDock> dock = std::make_unique<TTableSurfaceDock>(document, grid.get());

  Workspace() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(treeView);
    layout->addWidget(panel, 1);
    window.resize(700, 600);
    window.show();
    dock->show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }
  ~Workspace() {
    dock.reset();
    grid.reset();
    tree.reset();
  }

  TVQStringGrid* Grid() const { return panel->Grid(); }
  TZRTableData* Show(int position) {
    TZRTableData* table = map->TunerMap()->Positions.Find(position)->Tables.Items(0);
    document.ShowTable(table);
    return table;
  }
  // Digits typed where the keyboard sends them: the in-cell editor once
  // the first one opened it.
  void Type(const QString& digits) {
    for (QChar digit : digits) {
      auto* editor = Grid()->viewport()->findChild<QLineEdit*>();
      QWidget* target = editor && editor->isVisible() ? static_cast<QWidget*>(editor) : Grid();
      const auto key = Qt::Key(Qt::Key_0 + (digit.unicode() - '0'));
      QTest::sendKeyEvent(QTest::Press, target, key, QString(digit), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, target, key, QString(digit), Qt::NoModifier);
    }
  }
};

QVector3D PointAt(const TTableSurfaceDock& dock, int row, int column) {
  return dock.Proxy()->itemAt(row, column)->position();
}

}  // namespace

class TableSurfaceTests : public QObject {
  Q_OBJECT

  TTestHome home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
    SetHIDBusFolder(home_.path().toStdString());  // an empty bus: no module
  }
  void cleanupTestCase() { SetHIDBusFolder(""); }

  // View > 3-D View, picked with the mouse and keys, shows the dock and
  // picking it again hides it; without OpenGL the message stands in the
  // graph's place.
  void theViewMenuTogglesTheDock() {
    TFormMain window({});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TTableSurfaceDock* dock = window.SurfaceDock();
    QVERIFY(dock != nullptr && !dock->isVisible());

    QAction* viewMenu = nullptr;
    for (QAction* action : window.menuBar()->actions())
      if (action->text() == QStringLiteral("View")) viewMenu = action;
    QVERIFY(viewMenu != nullptr);
    const auto choose = [&] {
      QTest::mouseClick(window.menuBar(), Qt::LeftButton, {},
                        window.menuBar()->actionGeometry(viewMenu).center());
      QMenu* menu = viewMenu->menu();
      QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
      for (int step = 0; step < menu->actions().size() && menu->activeAction() != dock->toggleViewAction();
           ++step)
        QTest::keyClick(menu, Qt::Key_Down);
      QCOMPARE(menu->activeAction()->text(), QStringLiteral("3-D View"));
      QTest::keyClick(menu, Qt::Key_Return);
    };
    choose();
    QVERIFY(QTest::qWaitFor([dock] { return dock->isVisible(); }, 5000));
    if (TTableSurfaceDock::OpenGLAvailable()) {
      QVERIFY(dock->Graph() != nullptr);
    } else {
      QVERIFY(dock->Graph() == nullptr);
      QVERIFY(dock->Message() != nullptr && dock->Message()->isVisible());
      QVERIFY(dock->Message()->text().contains(QStringLiteral("needs OpenGL")));
    }
    choose();
    QVERIFY(QTest::qWaitFor([dock] { return !dock->isVisible(); }, 5000));
  }

  // The points are the table's: breakpoints across and in depth, values as
  // height; a table whose axis does not rise spreads its points evenly.
  void thePointsFollowTheShownTable() {
    Workspace w;
    TZRTableData* fuel = w.Show(1);
    QCOMPARE(w.dock->Proxy()->rowCount(), 11);
    QCOMPARE(w.dock->Proxy()->columnCount(), 10);
    QCOMPARE(PointAt(*w.dock, 0, 0), QVector3D(0, static_cast<float>(fuel->GetValue(0, 0)), 1000));
    QCOMPARE(PointAt(*w.dock, 10, 9), QVector3D(100, static_cast<float>(fuel->GetValue(9, 10)), 6000));
    QCOMPARE(PointAt(*w.dock, 2, 6).z(), 2000.0f);

    w.Show(2);
    QCOMPARE(w.dock->Proxy()->rowCount(), 3);
    QCOMPARE(w.dock->Proxy()->columnCount(), 4);
    for (int column = 0; column < 4; ++column) QCOMPARE(PointAt(*w.dock, 1, column).x(), float(column));
    QCOMPARE(PointAt(*w.dock, 1, 0).z(), 2000.0f);
  }

  // A value typed into the grid moves its point before anything else runs.
  void anEditMovesItsPointAtOnce() {
    Workspace w;
    w.Show(1);
    w.Grid()->setFocus();
    w.Grid()->SetCurrentCell(3, 2);
    w.Grid()->SetSelection(TGridRect{3, 2, 3, 2});
    w.Type(QStringLiteral("25"));
    QCOMPARE(PointAt(*w.dock, 1, 2).y(), 25.0f);
    QCOMPARE(PointAt(*w.dock, 1, 3).y(), static_cast<float>(w.grid->Table()->GetValue(3, 1)));
  }

  // The live cell carries the marker; the grid's current cell is the
  // selected point, and a point selected on the surface selects its cell.
  void theLiveCellAndTheCurrentCellShow() {
    Workspace w;
    w.Show(1);
    QVERIFY(!w.dock->TraceMarker()->isVisible());
    TVQStringGrid* grid = w.Grid();
    grid->SetTraceUpdateRate(50);
    grid->SetTraceDuration(1000);
    grid->SetCellTraceEnabled(true);
    grid->SetTraceValues(50, 3000);  // throttle 50 %, 3000 RPM
    QVERIFY(QTest::qWaitFor([&] { return w.dock->TraceMarker()->isVisible(); }, 5000));
    const QVector3D marker = w.dock->TraceMarker()->position(), point = PointAt(*w.dock, 4, 7);
    QCOMPARE(marker.x(), point.x());
    QCOMPARE(marker.z(), point.z());
    QVERIFY(marker.y() >= point.y());  // lifted above it where a graph draws

    grid->SetCurrentCell(5, 3);
    QCOMPARE(w.dock->Series()->selectedPoint(), QPoint(2, 4));
    w.dock->Series()->setSelectedPoint(QPoint(6, 1));
    QCOMPARE(grid->Col(), 2);
    QCOMPARE(grid->Row(), 7);
    QCOMPARE(grid->Selection(), (TGridRect{2, 7, 2, 7}));

    grid->SetCellTraceEnabled(false);
    QVERIFY(QTest::qWaitFor([&] { return !w.dock->TraceMarker()->isVisible(); }, 5000));
  }

  // Each cell a log's rows fell into carries a dot, the larger the more
  // rows; the dots ride on the surface through an edit and go with the log.
  void aLogsHitsShowAsDots() {
    Workspace w;
    w.Show(1);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("drive.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time (s),Engine RPM [28],TPS (%) [197]\n"
               "0.00,1000,0\n0.05,3000,50\n0.10,3010,51\n0.15,2990,49\n0.20,,50\n");
    file.close();
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);

    w.dock->SetLog(&log);
    const auto& hits = w.dock->LogHits();
    QCOMPARE(hits.size(), std::size_t(2));  // the row without RPM counts nowhere
    QCOMPARE((QList<int>{hits[0].Column, hits[0].Row, hits[0].Count}), (QList<int>{0, 0, 1}));
    QCOMPARE((QList<int>{hits[1].Column, hits[1].Row, hits[1].Count}), (QList<int>{7, 4, 3}));
    if (w.dock->Graph()) {
      const auto& dots = w.dock->HitDots();
      QCOMPARE(dots.size(), std::size_t(2));
      QVERIFY(dots[1]->scaling().x() > dots[0]->scaling().x());
      QCOMPARE(dots[1]->position().x(), PointAt(*w.dock, 4, 7).x());
      w.Grid()->setFocus();
      w.Grid()->SetCurrentCell(8, 5);
      w.Grid()->SetSelection(TGridRect{8, 5, 8, 5});
      w.Type(QStringLiteral("90"));
      QVERIFY(dots[1]->position().y() >= 90.0f);
    }

    w.Show(2);  // another table: its own cells
    QCOMPARE(w.dock->LogHits().back().Row, 2);
    w.Show(1);
    QCOMPARE(w.dock->LogHits().size(), std::size_t(2));
    w.dock->SetLog(nullptr);
    QVERIFY(w.dock->LogHits().empty());
    QVERIFY(w.dock->HitDots().empty());
  }
};

QTEST_MAIN(TableSurfaceTests)
#include "tablesurface_tests.moc"
