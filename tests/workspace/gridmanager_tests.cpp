// The table grid manager over its table model: what a shown table looks
// like, edits that land as values (text that is no number is refused
// quietly, values beyond the kind saturate and then show as stored), the
// clipboard, select all and the column widths.
#include "components/stringgridpanel.h"
#include "documentfixture.h"
#include "mapfixtures.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace mapfixtures;

// Registering TGridRect as a metatype lets it serve as a QTest data column in
// pasteLandsFromTheSelection_data and be fetched with QFETCH.
Q_DECLARE_METATYPE(TGridRect)

namespace {

// The text colour the in-cell editor takes while its text is no number;
// textThatIsNoNumberIsNotStored compares the editor's palette against it.
const QColor kRefused(176, 0, 0);

// A tuner map of two cylinders with, in position 1, a fuel table shared by
// both (TPS columns, RPM rows), an ignition table and an oxygen sensor
// offset table of sensor 1; in position 2 a fuel table over 29 throttle
// breakpoints.
std::unique_ptr<TZRMap> MakeMap() {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  SetLayout(tuner, 2, 2, 0, {0, 1, 0, 0}, {1, 1, 0, 0});
  TZRAxis* tps = AddAxis(tuner, 1, ZRAxisTps, {0, 2, 5, 10, 15, 20, 30, 50, 75, 100});
  // 1000 to 6000 in steps of 500 gives 11 RPM rows, so the shown grid has 12 rows with the axis
  // row; grid row 2 shows 1500.
  TZRAxis* rpm = AddRpmAxis(tuner, 1, 1000, 6000, 500);
  TZRTableData* fuel = AddTable(tuner, 1, ZRKindFuel, tps, rpm);
  AddHeader(tuner, *fuel, 208);
  AddHeader(tuner, *fuel, 209);
  // Table cell (column c, row r) holds c + 10 * r, so cell (2, 2) holds 22; the grid shows it at
  // (3, 3) because grid column 0 and row 0 carry the axes.
  Fill(*fuel, [](int c, int r) { return c + 10 * r; });
  AddHeader(tuner, *AddTable(tuner, 1, ZRKindIgnition, tps, rpm), 208);
  TZRTableData* offset = AddTable(tuner, 1, ZRKindOffsetVolts, tps, rpm);
  offset->SetCylinderFlag(0, 1);
  TZRAxis* fine = AddAxis(tuner, 2, ZRAxisTps, {});
  // The empty breakpoint list leaves the count to be set here: 29 breakpoints give the position 2
  // fuel table 30 grid columns with the axis column.
  fine->Image[0] = 29;
  AddHeader(tuner, *AddTable(tuner, 2, ZRKindFuel, fine, AddRpmAxis(tuner, 2, 1000, 3000, 1000)), 208);
  return map;
}

// The panes as the main window holds them: tree, title label and grid.
struct Workspace {
  QWidget window;
  QTreeWidget* treeView = new QTreeWidget(&window);
  QLabel* title = new QLabel(&window);
  TStringGridPanel* panel = new TStringGridPanel(&window);
  TMapDocument document;
  // The managers are declared after the document they take by reference, so it is built first.
  std::unique_ptr<TMapTreeViewManager> tree = std::make_unique<TMapTreeViewManager>(treeView, document);
  std::unique_ptr<TZRStringGridManager> grid = std::make_unique<TZRStringGridManager>(panel, document);
  // Declared last, the map reaches the document only once both managers exist.
  TZRMap* map = Adopt(document, MakeMap());

  Workspace() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(treeView);
    layout->addWidget(title);
    layout->addWidget(panel, 1);
    grid->SetTitleLabel(title);
    window.resize(700, 600);
    window.show();
    window.activateWindow();
    // QVERIFY returns from the constructor on failure; an active window is needed for the key
    // events below to arrive.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Keys sent by Type go to the grid while no editor is open, so the grid needs focus.
    Grid()->setFocus();
  }
  ~Workspace() {
    // The managers go in the destructor body, before any member, so the document and panes they
    // hold are still alive.
    grid.reset();
    tree.reset();
  }

  TVQStringGrid* Grid() const { return panel->Grid(); }
  TZRTableData* Table(int position, int index) const {
    // The position must exist in the tuner map; Find's result is used without a check.
    return map->TunerMap()->Positions.Find(position)->Tables.Items(index);
  }
  TZRTableData* Show(int position, int index) {
    TZRTableData* table = Table(position, index);
    document.ShowTable(table);
    return table;
  }
  // A key where the keyboard sends it: to the in-cell editor while one is
  // open, else to the grid (where it may open the editor).
  QLineEdit* Editor() const {
    // The editor is a QLineEdit inside the grid's viewport; one that exists but is hidden counts
    // as closed.
    auto* editor = Grid()->viewport()->findChild<QLineEdit*>();
    return editor && editor->isVisible() ? editor : nullptr;
  }
  void Type(const QString& keys) {
    for (QChar key : keys) {
      // The target is looked up per key because the first key may open the editor.
      QWidget* target = Editor() ? static_cast<QWidget*>(Editor()) : Grid();
      // Only letters, '-' and digits are mapped; any other character is treated as a digit.
      // Example: '7' gives Qt::Key_0 + 7, Qt::Key_7.
      const int code = key.isLetter() ? Qt::Key_A + (key.toUpper().unicode() - 'A')
                                      : (key == QLatin1Char('-') ? int(Qt::Key_Minus) : Qt::Key_0 + (key.unicode() - '0'));
      // The character goes with the key code so the grid and the editor see the typed text.
      QTest::sendKeyEvent(QTest::Press, target, Qt::Key(code), QString(key), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, target, Qt::Key(code), QString(key), Qt::NoModifier);
    }
  }
};

}  // namespace

class GridManagerTests : public QObject {
  Q_OBJECT

 private slots:
  void aTableShowsItsAxesTitlesAndValues() {
    Workspace w;
    TZRTableData* fuel = w.Show(1, 0);
    QCOMPARE(w.grid->Table(), fuel);
    // The shared fuel table carries headers 208 and 209 and names both cylinders.
    QCOMPARE(w.title->text(), QStringLiteral("Map 1 - Cylinder 1,2"));
    QCOMPARE(w.panel->XAxisTitle(), QStringLiteral("Throttle (%)"));
    QCOMPARE(w.panel->YAxisTitle(), QStringLiteral("Engine RPM"));
    // 10 TPS breakpoints plus the axis column make 11 columns; 11 RPM breakpoints plus the axis
    // row make 12 rows.
    QCOMPARE(w.Grid()->ColCount(), 11);
    QCOMPARE(w.Grid()->RowCount(), 12);
    QCOMPARE(w.Grid()->Cells(3, 0), QStringLiteral("5"));
    QCOMPARE(w.Grid()->Cells(0, 2), QStringLiteral("1500"));
    // Grid cell (3, 2) is table cell (2, 1): 2 + 10 * 1 = 12.
    QCOMPARE(w.Grid()->Cells(3, 2), QStringLiteral("12"));
    QVERIFY(w.panel->EditEnabled());

    w.Show(1, 2);
    QCOMPARE(w.title->text(), QStringLiteral("Map 1 - Sensor 1"));
    QVERIFY(!w.panel->EditEnabled());  // only fuel and ignition are typed into

    // With no table the grid falls back to an empty 2 by 2 and every title clears.
    w.document.ShowTable(nullptr);
    QCOMPARE(w.Grid()->ColCount(), 2);
    QCOMPARE(w.Grid()->RowCount(), 2);
    QCOMPARE(w.Grid()->Cells(1, 1), QString());
    QCOMPARE(w.title->text(), QString());
    QCOMPARE(w.panel->XAxisTitle(), QString());
    QVERIFY(!w.panel->EditEnabled());
  }

  void valuesShowWithTheKindsDecimals_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("fuel 12") << int(ZRKindFuel) << 12.0 << "12";
    QTest::newRow("fuel -6") << int(ZRKindFuel) << -6.0 << "-6";
    QTest::newRow("volts 0.15") << int(ZRKindOffsetVolts) << 0.15 << "0.150";
    QTest::newRow("volts 2") << int(ZRKindOffsetVolts) << 2.0 << "2";
    QTest::newRow("target AFR 12.3") << int(ZRKindTargetAfr) << 12.3 << "12.3";
    QTest::newRow("target AFR 14") << int(ZRKindTargetAfr) << 14.0 << "14";
  }
  void valuesShowWithTheKindsDecimals() {
    QFETCH(int, kind);
    QFETCH(double, value);
    QFETCH(QString, text);
    TZRTableData table;
    TZRAxis tps, pressure;
    // Image[0] holds the breakpoint count and Image[1] the axis kind, as the table model reads
    // them.
    tps.Image[0] = 2, tps.Image[1] = ZRAxisTps;
    pressure.Image[0] = 2, pressure.Image[1] = ZRAxisPressure;
    pressure.SetValue(1, 101.32);
    table.SetKind(static_cast<std::uint8_t>(kind));
    table.SetColumnAxis(&pressure);
    table.SetRowAxis(&tps);
    table.SetValue(1, 0, value);
    TZRTableModel model;
    model.SetTable(&table);
    // Model row 0, column 1 is the value set at (1, 0); whole values show without decimals while
    // fractions take the kind's decimals.
    QCOMPARE(model.index(0, 1).data().toString(), text);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("101.32"));
    // The TPS axis breakpoint 0 was never set, so it shows 0.
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("0"));
  }

  // Typing text that is no number raises nothing and stores nothing: the
  // editor shows it red, and once it closes the cell shows the stored value.
  void textThatIsNoNumberIsNotStored_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::addColumn<bool>("marked");
    QTest::newRow("a letter") << "x" << 22.0 << true;
    QTest::newRow("a number, then a letter") << "1a" << 1.0 << true;
    QTest::newRow("a minus on the way to a number") << "-" << 22.0 << false;
    QTest::newRow("a negative number") << "-4" << -4.0 << false;
  }
  void textThatIsNoNumberIsNotStored() {
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QFETCH(bool, marked);
    Workspace w;
    TZRTableData* fuel = w.Show(1, 0);
    w.Grid()->SetCurrentCell(3, 3);  // holds 2 + 10 * 2
    w.Type(typed);
    QLineEdit* editor = w.Editor();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), typed);
    // A lone '-' is not marked, since more digits may still make it a number.
    QCOMPARE(editor->palette().color(QPalette::Text) == kRefused, marked);
    // With "1a" the '1' was stored as typed and the 'a' refused, so the cell holds 1.
    QCOMPARE(fuel->GetValue(2, 2), stored);
    w.grid->EndEdit();
    QVERIFY(w.Editor() == nullptr);
    // After the edit ends the cell shows the stored value formatted with no decimals.
    QCOMPARE(w.Grid()->Cells(3, 3), TZRTableModel::FormatValue(stored, 0));
    // No modal dialog may be open: refused text is signalled only by the colour.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // A value beyond the kind is stored saturated; the editor keeps what was
  // typed, and the committed cell shows what the table holds.
  void valuesBeyondTheKindShowAsStoredOnceCommitted_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fuel 300") << 0 << "300" << "250";
    QTest::newRow("ignition 300") << 1 << "300" << "127";
    QTest::newRow("ignition -200") << 1 << "-200" << "-128";
  }
  void valuesBeyondTheKindShowAsStoredOnceCommitted() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Workspace w;
    TZRTableData* table = w.Show(1, index);
    // Grid cell (1, 1) is table cell (0, 0).
    w.Grid()->SetCurrentCell(1, 1);
    w.Type(typed);
    QCOMPARE(w.Editor()->text(), typed);
    // The saturated value is already stored while the editor still holds the typed text: fuel
    // stops at 250, ignition at 127 and -128.
    QCOMPARE(TZRTableModel::FormatValue(table->GetValue(0, 0), 0), shown);
    w.grid->EndEdit();
    QCOMPARE(w.Grid()->Cells(1, 1), shown);
  }

  // An overlay replaces the cells' texts and takes no edits, neither typed
  // nor stepped from its texts; taking it away shows the untouched values.
  void overlayShowsItsTextsAndKeepsTheValues() {
    struct Marks : TZRCellOverlay {
      QString CellText(int column, int row) const override { return QStringLiteral("%1/%2").arg(column).arg(row); }
    } marks;
    Workspace w;
    TZRTableData* fuel = w.Show(1, 0);
    w.grid->Model()->SetOverlay(&marks);
    QCOMPARE(w.Grid()->Cells(3, 3), QStringLiteral("2/2"));
    w.Grid()->SetCurrentCell(3, 3);
    // With an overlay set, typing opens no editor.
    w.Type(QStringLiteral("7"));
    QVERIFY(w.Editor() == nullptr);
    // Page Up changes no value under the overlay either; the cell keeps 22.
    QTest::keyClick(w.Grid(), Qt::Key_PageUp);
    QCOMPARE(fuel->GetValue(2, 2), 22.0);
    w.grid->Model()->SetOverlay(nullptr);
    QCOMPARE(w.Grid()->Cells(3, 3), QStringLiteral("22"));
  }

  void copyJoinsFieldsWithTabsAndLinesWithCrLf() {
    Workspace w;
    w.Show(1, 0);
    // The rectangle reads left, top, right, bottom: grid columns 1-3 of rows 2-3, table columns
    // 0-2 of rows 1-2, which hold 10-12 and 20-22.
    w.Grid()->SetSelection({1, 2, 3, 3});
    w.grid->CopyCells();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10\t11\t12\r\n20\t21\t22"));
  }

  void pasteLandsFromTheSelection_data() {
    QTest::addColumn<TGridRect>("selection");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("rows");  // cells 1-4 of rows 1-3 afterwards
    QTest::addColumn<QString>("status");
    QTest::newRow("one cell: an empty field keeps its place")
        << TGridRect{2, 2, 2, 2} << "1\t\t2" << QStringList{"0 1 2 3", "10 1 12 2", "20 21 22 23"} << "";
    QTest::newRow("a smaller selection takes only its part")
        << TGridRect{1, 1, 2, 2} << "1\t2\t3\r\n4\t5\t6\r\n7\t8\t9"
        << QStringList{"1 2 2 3", "4 5 12 13", "20 21 22 23"} << "";
    QTest::newRow("an empty line and fields that are no numbers keep their places")
        << TGridRect{1, 1, 1, 1} << "7\tx\r\n\nabc\t8\r\n"
        << QStringList{"7 1 2 3", "10 11 12 13", "20 8 22 23"}
        << "Paste left 2 cell(s) as they were: their fields are not numbers";
    QTest::newRow("commas") << TGridRect{1, 1, 1, 1} << "5,6,,8\n9"
                            << QStringList{"5 6 2 8", "9 11 12 13", "20 21 22 23"} << "";
    QTest::newRow("semicolons") << TGridRect{1, 2, 1, 2} << "5;;7"
                                << QStringList{"0 1 2 3", "5 11 7 13", "20 21 22 23"} << "";
    QTest::newRow("runs of spaces") << TGridRect{1, 3, 1, 3} << "  5   6 7  "
                                    << QStringList{"0 1 2 3", "10 11 12 13", "5 6 7 23"} << "";
  }
  void pasteLandsFromTheSelection() {
    QFETCH(TGridRect, selection);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);
    Workspace w;
    w.Show(1, 0);
    QSignalSpy said(w.grid.get(), &TZRStringGridManager::StatusText);
    w.Grid()->SetSelection(selection);
    QApplication::clipboard()->setText(clipboard);
    QVERIFY(w.grid->CanPaste());
    w.grid->PasteCells();
    for (int r = 1; r <= 3; ++r) {
      QStringList cells;
      for (int c = 1; c <= 4; ++c) cells << w.Grid()->Cells(c, r);
      QCOMPARE(cells.join(QLatin1Char(' ')), rows[r - 1]);
    }
    // Status is the last StatusText emitted, or empty when none was.
    QCOMPARE(said.isEmpty() ? QString() : said.last().at(0).toString(), status);
  }

  void pasteReachesTablesThatAreNotTypedInto() {
    Workspace w;
    // The offset table takes no typing, yet paste still writes it.
    TZRTableData* offset = w.Show(1, 2);
    w.Grid()->SetCurrentCell(1, 1);
    QApplication::clipboard()->setText(QStringLiteral("1.5\t-0.25"));
    w.grid->PasteCells();
    QCOMPARE(w.Grid()->Cells(1, 1), QStringLiteral("1.500"));
    QCOMPARE(w.Grid()->Cells(2, 1), QStringLiteral("-0.250"));
    // Comparing the value scaled by 1000 and rounded avoids an exact floating-point check.
    QCOMPARE(std::lround(offset->GetValue(0, 0) * 1000), 1500L);

    w.document.ShowTable(nullptr);
    QVERIFY(!w.grid->CanPaste());  // nothing shown, nothing to paste into
  }

  void selectAllTakesEveryValueCellAndEndsBottomRight() {
    Workspace w;
    w.Show(1, 0);
    w.Grid()->SetCurrentCell(2, 2);
    w.grid->SelectAllCells();
    // Select all covers table columns 0-9 and rows 0-10, leaving out the axis column and row, and
    // moves the current cell to the bottom right.
    QCOMPARE(w.Grid()->Selection(), (TGridRect{1, 1, 10, 11}));
    QCOMPARE(w.Grid()->Col(), 10);
    QCOMPARE(w.Grid()->Row(), 11);
  }

  void columnsShareTheWidthDownToAMinimum_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("width");
    QTest::newRow("11 columns") << 1 << 61;    // (700 - 25) / 11
    QTest::newRow("30 columns") << 2 << 54;    // 15 x 3.6
  }
  void columnsShareTheWidthDownToAMinimum() {
    QFETCH(int, position);
    QFETCH(int, width);
    Workspace w;
    // The row height sets the column minimum: 15 x 3.6 = 54.
    w.panel->SetDefaultRowHeight(15);
    w.Show(position, 0);
    // The window grows or shrinks by the difference so the grid comes out exactly 700 wide.
    w.window.resize(w.window.width() + 700 - w.Grid()->width(), w.window.height());
    // The layout applies the resize through events, hence the retrying compare.
    QTRY_COMPARE(w.Grid()->width(), 700);
    QCOMPARE(w.panel->DefaultColWidth(), width);
    w.document.ShowTable(nullptr);
    // With nothing shown the default column width resets to 0.
    QCOMPARE(w.panel->DefaultColWidth(), 0);
  }
};

// QTEST_MAIN makes the QApplication the widgets and the clipboard need.
QTEST_MAIN(GridManagerTests)
#include "gridmanager_tests.moc"
