// The table grid: cell trace, keyboard editing of a selection, selection by
// the fixed cells, axis lookups and the colour scheme.
#include "components/stringgridpanel.h"
#include "components/vqstringgrid.h"
#include "map/model/zrcelllookup.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <tuple>
#include <vector>

#include "strictskip.h"

namespace {

// One SetEditText emission; the defaulted == lets whole lists of them be compared at once.
struct Edit {
  int col, row;
  QString text;
  bool operator==(const Edit&) const = default;
};

// A grid shaped like a small fuel table: RPM labels down the left column,
// throttle labels along the top row, every edit event recorded.
struct Fixture {
  std::unique_ptr<TVQStringGrid> grid = std::make_unique<TVQStringGrid>();
  std::vector<Edit> edits;

  explicit Fixture(int cols = 5, int rows = 4) {
    grid->SetColCount(cols);
    grid->SetRowCount(rows);
    // With the default 5 x 4 this gives row labels 500, 1000 and 1500, column labels 25, 50, 75
    // and 100, and every body cell at 0.
    for (int r = 1; r < rows; ++r) grid->SetCells(0, r, QString::number(r * 500));
    for (int c = 1; c < cols; ++c) grid->SetCells(c, 0, QString::number(c * 25));
    for (int r = 1; r < rows; ++r)
      for (int c = 1; c < cols; ++c) grid->SetCells(c, r, "0");
    QObject::connect(grid.get(), &TVQStringGrid::SetEditText,
                     [this](TVQStringGrid* sender, int col, int row, const QString& text) {
                       // QCOMPARE inside the slot only returns from the lambda, so a wrong sender
                       // drops that edit from the list.
                       QCOMPARE(sender, grid.get());
                       edits.push_back({col, row, text});
                     });
    // The grid is shown and focused so key presses and header clicks reach it, and so the screen
    // tests have a window to expose.
    grid->resize(400, 200);
    grid->show();
    grid->activateWindow();
    grid->setFocus();
  }

  // Types a key where the keyboard sends it: to the in-cell editor while
  // one is open, else to the grid (where a key may open the editor).
  QWidget* KeyTarget() const {
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    return editor && editor->isVisible() ? static_cast<QWidget*>(editor) : grid.get();
  }
  void Type(Qt::Key key, const QString& text) {
    // The target is looked up for each event on its own: a press can open the editor, and the
    // release must then go to that editor.
    QTest::sendKeyEvent(QTest::Press, KeyTarget(), key, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, KeyTarget(), key, text, Qt::NoModifier);
  }
};

// A map table as a workspace would offer it: trims as numbers, shown with
// one decimal, the axes as header values; typed text is parsed, and text
// that is no number is refused. A cell of " " lies outside the table.
class TrimTable : public QAbstractTableModel {
 public:
  // Two rows by three columns; in the grid, with its fixed row and column, this becomes four
  // columns by three rows.
  std::vector<std::vector<double>> trims{{12.5, -3, 0}, {7, 1, 2}};
  std::vector<int> rpm{500, 1000}, throttle{25, 50, 75};
  std::vector<std::pair<QModelIndex, QString>> writes;
  QModelIndex outside;

  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(trims.size()); }
  int columnCount(const QModelIndex& = {}) const override { return static_cast<int>(throttle.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    const double trim = trims[index.row()][index.column()];
    // The display text is rounded to one place, while UserRole carries the full number.
    if (role == Qt::DisplayRole) return index == outside ? QString(" ") : QString::number(trim, 'f', 1);
    return role == Qt::UserRole ? QVariant(trim) : QVariant();
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // Every write is logged before it is checked, so the test can still see refused text and the
    // raw typed string.
    writes.emplace_back(index, value.toString());
    bool number = false;
    const double trim = value.toString().toDouble(&number);
    if (role != Qt::EditRole || !number) return false;
    trims[index.row()][index.column()] = trim;
    emit dataChanged(index, index);
    return true;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return QVariant();
    return QString::number(orientation == Qt::Horizontal ? throttle[section] : rpm[section]);
  }
  Qt::ItemFlags flags(const QModelIndex&) const override {
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }
  void DropLastRow() {
    // The removal is announced to attached views, which is how the grid learns its new row count.
    beginRemoveRows({}, rowCount() - 1, rowCount() - 1);
    trims.pop_back();
    rpm.pop_back();
    endRemoveRows();
  }
};

}  // namespace

class GridTests : public QObject {
  Q_OBJECT

 private slots:
  void numberOfTraceCellsFollowsRateAndDuration_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("cells");
    // The rows give 2000 / 50 = 40 and 750 / 250 = 3 cells, one cell for no duration, and none for
    // a zero rate or for a rate slower than once a second.
    QTest::newRow("50 ms for 2 s") << 50 << 2000 << 40;
    QTest::newRow("no rate") << 0 << 2000 << 0;
    QTest::newRow("single cell") << 50 << 0 << 1;
    QTest::newRow("slower than once a second") << 1500 << 2000 << 0;
    QTest::newRow("250 ms for 750 ms") << 250 << 750 << 3;
  }
  void numberOfTraceCellsFollowsRateAndDuration() {
    QFETCH(int, rate);
    QFETCH(int, duration);
    QFETCH(int, cells);
    TVQStringGrid grid;
    grid.SetTraceDuration(duration);
    grid.SetTraceUpdateRate(rate);
    QCOMPARE(grid.NumTraceCells(), cells);
  }

  void traceIntensitiesFadeWithAge() {
    Fixture f;
    f.grid->SetNumTraceCells(4);
    // 60 lies nearest 50 and 1100 nearest 1000, so the trace lands on column 2, row 2.
    f.grid->SetTraceValues(30, 600);
    f.grid->SetTraceValues(60, 1100);
    QCOMPARE(f.grid->TracePos(), 2);
    // The slot at TracePos has intensity 1, and each slot before it, wrapping round, is 0.25
    // weaker: slot 1 is 0.75, slot 0 is 0.5 and slot 3 is 0.25.
    const double expected[] = {0.5, 0.75, 1, 0.25};
    for (int i = 0; i < 4; ++i) QCOMPARE(f.grid->TraceEntry(i).Intensity, expected[i]);
    QCOMPARE(f.grid->TraceCol(), 2);
    QCOMPARE(f.grid->TraceRow(), 2);
    // Two more values move the position from 2 through 3 and back to 0.
    f.grid->SetTraceValues(0, 0);
    f.grid->SetTraceValues(0, 0);
    QCOMPARE(f.grid->TracePos(), 0);  // wrapped
  }

  void withoutTraceCellsNothingIsRecorded() {
    Fixture f;
    f.grid->SetNumTraceCells(2);
    f.grid->SetTraceValues(50, 1000);
    f.grid->SetNumTraceCells(0);
    // With no cells the call records nothing, and the cell stays at column 2, row 2 from the
    // earlier 50 and 1000.
    f.grid->SetTraceValues(100, 1500);
    QCOMPARE(f.grid->TraceCol(), 2);
    QCOMPARE(f.grid->TraceRow(), 2);
    // A list grown again records from its start.
    f.grid->SetNumTraceCells(3);
    f.grid->SetTraceValues(100, 1500);
    // 100 and 1500 are the last labels, so column 4 and row 3.
    QCOMPARE(f.grid->TraceCol(), 4);
    QCOMPARE(f.grid->TraceRow(), 3);
  }

  void aCellVisitedTwiceTakesItsLatestVisit() {
    Fixture f;
    f.grid->SetCellTraceEnabled(true);
    f.grid->SetNumTraceCells(4);
    f.grid->SetTraceValues(25, 500);   // A = (1, 1)
    f.grid->SetTraceValues(50, 500);   // B = (2, 1)
    f.grid->SetTraceValues(25, 500);   // A again, the live cell
    const QColor white(255, 255, 255);
    // The repeat visit wins over A's older one, so A is full yellow; B is 0.75 yellow over white,
    // leaving 255 x 0.25, or 63 in whole numbers, in blue.
    QCOMPARE(f.grid->TraceColor(1, 1, white), QColor(255, 255, 0));
    QCOMPARE(f.grid->TraceColor(2, 1, white), QColor(255, 255, 63));  // 0.75 yellow over white
    QCOMPARE(f.grid->TraceColor(3, 3, white), white);

    // Moving the current cell away keeps the selection highlight off the live cell, whose own look
    // then shows the trace yellow, a frame and yellow axis labels.
    f.grid->SetCurrentCell(4, 3);
    const TCellLook live = f.grid->CellLook(1, 1);
    QCOMPARE(live.Brush, QColor(255, 255, 0));
    QVERIFY(live.TraceFrame);
    QCOMPARE(f.grid->CellLook(0, 1).Font, QColor(255, 255, 0));  // its axis label lights up
    QCOMPARE(f.grid->CellLook(1, 0).Font, QColor(255, 255, 0));
    QVERIFY(!f.grid->CellLook(2, 1).TraceFrame);
  }

  void pageUpAndDownStepEverySelectedCell() {
    Fixture f;
    f.grid->SetEditEnabled(true);
    f.grid->SetCells(1, 1, "12");
    f.grid->SetCells(2, 1, "-3");
    f.grid->SetCells(3, 1, " ");
    // Three cells are selected; the blank (3, 1) counts as outside the table and is neither
    // stepped nor reported.
    f.grid->SetSelection({1, 1, 3, 1});
    QTest::keyClick(f.grid.get(), Qt::Key_PageUp);
    QCOMPARE(f.grid->Cells(1, 1), QString("13"));
    QCOMPARE(f.grid->Cells(2, 1), QString("-2"));
    QCOMPARE(f.grid->Cells(3, 1), QString(" "));  // blank cells lie outside the table
    QCOMPARE(f.edits, (std::vector<Edit>{{1, 1, "13"}, {2, 1, "-2"}}));
    QVERIFY(!f.grid->EditingOption());

    f.grid->SetCells(1, 2, "7x");
    f.grid->SetCurrentCell(1, 2);
    // Only the leading number of 7x is stepped, so PageDown gives 6.
    QTest::keyClick(f.grid.get(), Qt::Key_PageDown);
    QCOMPARE(f.grid->Cells(1, 2), QString("6"));

    f.grid->SetHexMode(true);
    f.grid->SetCells(1, 2, "0F");
    // In hex mode 0F + 1 is 10, written with two digits.
    QTest::keyClick(f.grid.get(), Qt::Key_PageUp);
    QCOMPARE(f.grid->Cells(1, 2), QString("10"));
  }

  void pageUpAndDownKeepTheDecimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("stepped");
    QTest::newRow("target AFR up") << "14.7" << int(Qt::Key_PageUp) << "15.7";
    QTest::newRow("target AFR down") << "14.7" << int(Qt::Key_PageDown) << "13.7";
    // Steps are whole units and the text keeps its number of decimals: 0.125 - 1 = -0.875, and
    // 2.50V keeps two places as 3.50 without its unit.
    QTest::newRow("volts down through zero") << "0.125" << int(Qt::Key_PageDown) << "-0.875";
    QTest::newRow("negative up through zero") << "-0.5" << int(Qt::Key_PageUp) << "0.5";
    QTest::newRow("trailing text dropped") << "2.50V" << int(Qt::Key_PageUp) << "3.50";
  }
  void pageUpAndDownKeepTheDecimals() {
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, stepped);
    Fixture f;
    f.grid->SetEditEnabled(true);
    f.grid->SetCells(1, 1, text);
    f.grid->SetCurrentCell(1, 1);
    QTest::keyClick(f.grid.get(), Qt::Key(key));
    QCOMPARE(f.grid->Cells(1, 1), stepped);
    QCOMPARE(f.edits, (std::vector<Edit>{{1, 1, stepped}}));
  }

  void typedTextSpreadsOverTheSelection() {
    Fixture f;
    f.grid->SetEditEnabled(true);
    f.grid->SetCells(3, 1, " ");
    f.grid->SetSelection({1, 1, 3, 2});
    // The typed text must end up in every selected cell except the blank (3, 1).
    f.Type(Qt::Key_4, "4");
    f.Type(Qt::Key_2, "2");
    QCOMPARE(f.grid->Cells(1, 1), QString("42"));
    for (auto [c, r] : {std::pair{2, 1}, {1, 2}, {2, 2}, {3, 2}}) QCOMPARE(f.grid->Cells(c, r), QString("42"));
    QCOMPARE(f.grid->Cells(3, 1), QString(" "));
    // Every changed cell is reported, so its owner can store it.
    QVERIFY(std::find(f.edits.begin(), f.edits.end(), Edit{3, 2, "42"}) != f.edits.end());
    QVERIFY(std::find(f.edits.begin(), f.edits.end(), Edit{1, 1, "42"}) != f.edits.end());
  }

  void hexTypingSpreadsUpToTwoCharacters() {
    Fixture f;
    f.grid->SetEditEnabled(true);
    f.grid->SetHexMode(true);
    f.grid->SetCells(2, 2, " ");
    f.grid->SetSelection({1, 1, 2, 2});
    f.Type(Qt::Key_7, "7");
    f.Type(Qt::Key_F, "f");
    // Lower-case f is stored in upper case, and the text reaches every selected cell except the
    // blank (2, 2).
    for (auto [c, r] : {std::pair{1, 1}, {2, 1}, {1, 2}}) QCOMPARE(f.grid->Cells(c, r), QString("7F"));
    QCOMPARE(f.grid->Cells(2, 2), QString(" "));
    // A third character stays in the current cell only, giving 7F0 there while the others keep 7F.
    f.Type(Qt::Key_0, "0");
    QCOMPARE(f.grid->Cells(1, 1), QString("7F0"));
    QCOMPARE(f.grid->Cells(2, 1), QString("7F"));
  }

  void keysWithoutEditingChangeNothing() {
    Fixture f;
    f.grid->SetCells(1, 1, "9");
    f.grid->SetSelection({1, 1, 2, 2});
    f.Type(Qt::Key_5, "5");  // editing not enabled
    f.grid->SetEditEnabled(true);
    // Delete with editing enabled but no editor open changes nothing either, so no edit is
    // reported.
    f.Type(Qt::Key_Delete, QString());  // no editor open: nothing typed
    QCOMPARE(f.grid->Cells(1, 1), QString("9"));
    QCOMPARE(f.grid->Cells(2, 2), QString("0"));
    QVERIFY(f.edits.empty());
  }

  void fixedCellsSelectWholeRowsAndColumns() {
    Fixture f(6, 5);
    QTest::mouseClick(f.grid->CornerCell(), Qt::LeftButton);
    // The body of a 6 x 5 grid is columns 1 to 5 and rows 1 to 4, and the corner selects all of
    // it.
    QCOMPARE(f.grid->Selection(), (TGridRect{1, 1, 5, 4}));

    QHeaderView* top = f.grid->horizontalHeader();
    // Header section 2 selects grid column 3: the headers stand for the fixed row and column, so
    // section s is grid column s + 1, and likewise for rows.
    QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, QPoint(top->sectionViewportPosition(2) + 3, 3));
    QCOMPARE(f.grid->Selection(), (TGridRect{3, 1, 3, 4}));

    QHeaderView* left = f.grid->verticalHeader();
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, QPoint(3, left->sectionViewportPosition(1) + 3));
    QCOMPARE(f.grid->Selection(), (TGridRect{1, 2, 5, 2}));
  }

  void movingTheSelectionRepaintsItsCross() {
    Fixture f(6, 6);
    // The window must be exposed before the grab, and events are processed after each change so
    // the repaints have happened.
    QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
    f.grid->SetCurrentCell(2, 1);
    QCoreApplication::processEvents();
    QTest::keyClick(f.grid.get(), Qt::Key_Right);
    QCOMPARE(f.grid->Selection(), (TGridRect{3, 1, 3, 1}));
    QCoreApplication::processEvents();
    // What is on screen, not a fresh rendering: a cell far down the same
    // column must show the cross colour.
    const QImage shown = f.grid->screen()->grabWindow(f.grid->winId()).toImage();
    if (shown.isNull()) VELTRO_QSKIP("this platform cannot read back the window");
    // Model index (4, 2) is grid column 3, row 5: the same column as the new cell, in the lowest
    // body row.
    const QRect below = f.grid->visualRect(f.grid->model()->index(4, 2));
    const QPoint at = f.grid->viewport()->mapTo(f.grid.get(), below.topLeft() + QPoint(3, 3));
    // Window coordinates are scaled by the device pixel ratio, since the grab is in device pixels.
    QCOMPARE(shown.pixelColor(at * shown.devicePixelRatio()), f.grid->SelectedBlendColor);
  }

  void traceTicksRepaintTheTrail() {
    Fixture f(6, 6);
    QVERIFY(QTest::qWaitForWindowExposed(f.grid.get()));
    // The current cell is put at (5, 5), away from the trail, so the selection colours do not
    // cover it.
    f.grid->SetCurrentCell(5, 5);
    f.grid->SetCellTraceEnabled(true);
    f.grid->SetNumTraceCells(4);
    QCoreApplication::processEvents();
    f.grid->SetTraceValues(25, 500);  // (1, 1)
    QCoreApplication::processEvents();
    f.grid->SetTraceValues(50, 1000);  // (2, 2)
    QCoreApplication::processEvents();
    const QImage shown = f.grid->screen()->grabWindow(f.grid->winId()).toImage();
    if (shown.isNull()) VELTRO_QSKIP("this platform cannot read back the window");
    auto colourAt = [&](int col, int row) {
      const QRect cell = f.grid->visualRect(f.grid->model()->index(row - 1, col - 1));
      const QPoint at = f.grid->viewport()->mapTo(f.grid.get(), cell.topLeft() + QPoint(5, 5));
      return shown.pixelColor(at * shown.devicePixelRatio());
    };
    QCOMPARE(colourAt(2, 2), QColor(255, 255, 0));
    // (2, 2) is the latest visit at full yellow; (1, 1), one step older, keeps 255 x 0.25, or 63,
    // in blue.
    QCOMPARE(colourAt(1, 1), QColor(255, 255, 63));  // faded to 0.75
  }

  void lookupMapsToTheNearestLabel_data() {
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("row");
    // Between 500 and 1000 the midpoint is 750: a value on it stays with the lower label, one past
    // it goes up, and values outside the labels go to the first or last row.
    QTest::newRow("below the first midpoint") << 740.0 << 1;
    QTest::newRow("at the first midpoint") << 750.0 << 1;
    QTest::newRow("past it") << 760.0 << 2;
    QTest::newRow("beyond the last") << 5000.0 << 3;
    QTest::newRow("below the first label") << -100.0 << 1;
  }
  void lookupMapsToTheNearestLabel() {
    QFETCH(double, y);
    QFETCH(int, row);
    Fixture f(5, 4);  // rows 500, 1000, 1500
    QCOMPARE(f.grid->LookupRow(y), row);
  }

  void lookupWithoutUsableLabels() {
    Fixture f(5, 4);
    // 60 is below 62.5, the midpoint of 50 and 75, so it maps to column 2.
    QCOMPARE(f.grid->LookupCol(60), 2);  // columns 25, 50, 75, 100
    // One empty or non-numeric row label makes the row lookup give -1 for any value, and so does a
    // grid left with only the single label 500.
    f.grid->SetCells(0, 2, "");
    QCOMPARE(f.grid->LookupRow(1400), -1);
    f.grid->SetCells(0, 2, "n/a");
    QCOMPARE(f.grid->LookupRow(1400), -1);
    f.grid->SetRowCount(2);
    QCOMPARE(f.grid->LookupRow(500), -1);
  }

  // The trace's cell is the one the map's cell lookup (and so the log
  // statistics) gives: at, between and beyond breakpoints with decimals,
  // and over two equal neighbours.
  void lookupAgreesWithTheMapsCellLookup() {
    const std::vector<double> breakpoints{20.5, 40.25, 40.25, 101.3};
    Fixture f(5, 4);
    // Labels are written with two decimals, so the grid parses 20.50, 40.25, 40.25 and 101.30.
    for (int c = 1; c < 5; ++c) f.grid->SetCells(c, 0, QString::number(breakpoints[c - 1], 'f', 2));
    // 30.375 is the midpoint of 20.5 and 40.25, and 70.775 that of 40.25 and 101.3; both midpoints
    // and values just past them are checked.
    for (double x : {0.0, 20.5, 30.0, 30.375, 30.4, 40.25, 41.0, 70.775, 70.8, 101.3, 500.0}) {
      // The map lookup counts breakpoints from 0, with a negative result meaning none, while grid
      // columns start at 1 after the label column.
      const int expected = ZRLookupBreakpoint(breakpoints, x);
      QCOMPARE(f.grid->LookupCol(x), expected < 0 ? -1 : expected + 1);
    }
    QCOMPARE(f.grid->LookupCol(30.0), 1);
    QCOMPARE(f.grid->LookupCol(41.0), 3);  // equal neighbours have the midpoint 0: past both
    // 70.8 is just past 70.775, so it maps to the last column.
    QCOMPARE(f.grid->LookupCol(70.8), 4);
  }

  void selectionPaintsACrossOverRowsAndColumns() {
    Fixture f(5, 5);
    f.grid->SetCells(4, 2, " ");
    f.grid->SetSelection({2, 2, 2, 2});
    const TVQStringGrid& g = *f.grid;
    struct Case {
      int col, row;
      QColor brush, font;
    };
    const Case cases[] = {
        {2, 2, g.SelectedColor, g.TextHighlightColor},              // the selected cell
        {2, 4, g.SelectedBlendColor, QColor(0, 0, 0)},              // same column
        {3, 2, g.SelectedBlendColor, QColor(0, 0, 0)},              // same row
        {4, 2, g.FixedHighlightColor, g.TextFixedHighlightColor},   // blank cell in the row
        {2, 0, g.FixedHighlightColor, g.TextFixedHighlightColor},   // its column's axis label
        {0, 2, g.FixedHighlightColor, g.TextFixedHighlightColor},   // its row's axis label
        {0, 3, g.FixedColor(), g.TextFixedColor},                   // another axis label
        {3, 3, QColor(255, 255, 255), QColor(0, 0, 0)},             // elsewhere
    };
    for (const Case& c : cases) {
      const TCellLook look = g.CellLook(c.col, c.row);
      QCOMPARE(look.Brush, c.brush);
      QCOMPARE(look.Font, c.font);
    }
  }

  void translateColorClampsEachByte() {
    // Each channel is shifted and held within 0 to 255: 250 + 20 stops at 255, and 10 - 20 stops
    // at 0.
    QCOMPARE(TVQStringGrid::TranslateColor(QColor(250, 10, 128), 20), QColor(255, 30, 148));
    QCOMPARE(TVQStringGrid::TranslateColor(QColor(250, 10, 128), -20), QColor(230, 0, 108));
  }

  void everyListenerHearsAnEdit() {
    Fixture f;
    // The spy is a second connection beside the Fixture's, and both must receive the one emission.
    QSignalSpy second(f.grid.get(), &TVQStringGrid::SetEditText);
    f.grid->SetEditEnabled(true);
    f.grid->SetCurrentCell(2, 2);
    QTest::keyClick(f.grid.get(), Qt::Key_PageUp);
    QCOMPARE(f.edits, (std::vector<Edit>{{2, 2, "1"}}));
    QCOMPARE(second.count(), 1);
    // Argument 3 is the text: body cell (2, 2) held 0, so PageUp gives 1.
    QCOMPARE(second.at(0).at(3).toString(), QString("1"));
  }

  void aSuppliedModelIsShownAndEdited() {
    Fixture f(2, 2);
    // Text put in the grid's own cells before a model is set must come back when the model is
    // removed.
    f.grid->SetCells(0, 0, "RPM");
    TrimTable table;
    f.grid->SetModel(&table);
    // A 3 x 2 table plus the fixed column and row makes 4 x 3; (3, 2) is trims[1][2] shown as 2.0,
    // (0, 2) is rpm[1], (3, 0) is throttle[2], and the corner is empty.
    QCOMPARE(f.grid->ColCount(), 4);
    QCOMPARE(f.grid->RowCount(), 3);
    QCOMPARE(f.grid->Cells(1, 1), QString("12.5"));
    QCOMPARE(f.grid->Cells(3, 2), QString("2.0"));
    QCOMPARE(f.grid->Cells(0, 2), QString("1000"));
    QCOMPARE(f.grid->Cells(3, 0), QString("75"));
    QCOMPARE(f.grid->Cells(0, 0), QString());
    // 800 is past 750, the midpoint of 500 and 1000, so row 2; 30 is nearest 25, so column 1.
    QCOMPARE(f.grid->LookupRow(800), 2);
    QCOMPARE(f.grid->LookupCol(30), 1);

    // Selection by the fixed cells and the trace follow the table's shape.
    QTest::mouseClick(f.grid->CornerCell(), Qt::LeftButton);
    QCOMPARE(f.grid->Selection(), (TGridRect{1, 1, 3, 2}));
    f.grid->SetCellTraceEnabled(true);
    f.grid->SetNumTraceCells(2);
    // 50 and 1000 are both second labels, so the trace cell is (2, 2).
    f.grid->SetTraceValues(50, 1000);
    QCOMPARE(f.grid->TraceColor(2, 2, Qt::white), QColor(255, 255, 0));

    // Edits reach the model through setData, as typed.
    f.grid->SetEditEnabled(true);
    f.grid->SetSelection({1, 1, 2, 1});
    QTest::keyClick(f.grid.get(), Qt::Key_PageUp);
    // 12.5 and -3 step to 13.5 and -2 in the table, and the cell then shows the table's text.
    QCOMPARE(table.trims[0][0], 13.5);
    QCOMPARE(table.trims[0][1], -2.0);
    QCOMPARE(f.grid->Cells(1, 1), QString("13.5"));
    // Table index (1, 2) is grid cell (3, 2); its text becomes a single space, so the typing skips
    // it.
    table.outside = table.index(1, 2);
    f.grid->SetSelection({2, 1, 3, 2});
    f.Type(Qt::Key_4, "4");
    f.Type(Qt::Key_2, "2");
    QCOMPARE(table.trims[0][1], 42.0);
    QCOMPARE(table.trims[1][1], 42.0);
    QCOMPARE(table.trims[0][2], 42.0);
    QCOMPARE(table.trims[1][2], 2.0);  // outside the table: never written
    // The cell shows the table's rounded text, 42.0, while the table was given the typed 42.
    QCOMPARE(f.grid->Cells(3, 1), QString("42.0"));
    QCOMPARE(table.writes.back().second, QString("42"));
    QVERIFY(std::find(f.edits.begin(), f.edits.end(), Edit{2, 2, "42"}) != f.edits.end());

    // The table changes its shape; the trace keeps within it.
    table.DropLastRow();
    QCOMPARE(f.grid->RowCount(), 2);
    // With one table row left, grid row 2 no longer exists, and the trace no longer colours (2,
    // 2).
    QCOMPARE(f.grid->TraceColor(2, 2, Qt::white), QColor(Qt::white));

    // The grid's own cells come back as they were.
    f.grid->SetModel(nullptr);
    QCOMPARE(f.grid->ColCount(), 2);
    QCOMPARE(f.grid->Cells(0, 0), QString("RPM"));
    QCOMPARE(f.grid->Cells(1, 1), QString("0"));
  }

  void panelForwardsEditsAndTitles() {
    TStringGridPanel panel;
    panel.resize(300, 200);
    // A fresh panel starts with these two axis titles.
    QCOMPARE(panel.XAxisTitle(), QString("X AXIS"));
    QCOMPARE(panel.YAxisTitle(), QString("Y AXIS"));
    std::vector<std::tuple<TVQStringGrid*, int, int, QString>> seen;
    connect(&panel, &TStringGridPanel::SetEditText,
            [&](TVQStringGrid* s, int c, int r, const QString& t) { seen.emplace_back(s, c, r, t); });
    panel.SetEditEnabled(true);
    panel.Grid()->SetCells(1, 1, "5");
    panel.Grid()->SetCurrentCell(1, 1);
    QTest::keyClick(panel.Grid(), Qt::Key_PageUp);
    QCOMPARE(seen.size(), 1u);
    // The panel passes on its grid's edit with the grid itself as sender: cell (1, 1) stepped from
    // 5 to 6.
    QCOMPARE(seen[0], std::make_tuple(panel.Grid(), 1, 1, QString("6")));
    // The grid sits inset from the panel's top-left corner.
    QVERIFY(panel.Grid()->geometry().left() > 0 && panel.Grid()->geometry().top() > 0);
  }
};

QTEST_MAIN(GridTests)
#include "grid_tests.moc"
