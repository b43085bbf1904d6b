// Editing the open map offscreen: undo and redo of every kind of change
// down to the saved file's bytes, bulk edits from the editor and the Edit
// menu, the entry the data log writes corrections through, heat-map
// colours, and compare mode with a file and with a module simulated on the
// virtual HID bus.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>

#include "testhome.h"
#include "components/stringgridpanel.h"
#include "dialogs/questions.h"
#include "editorbench.h"
#include "livemodule.h"
#include "map/build/zrcellcorrections.h"
#include "map/edit/zrbulkedit.h"
#include "map/model/zrmaptransferfile.h"
#include "shell/widgets/core.h"
#include "workspace/map/compareoverlay.h"
#include "workspace/map/editmenumanager.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/maptoolsmenu.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

// Every test that opens a map loads this one file, so values read before an edit come from the
// same starting map each time.
const QString kExample = QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm");

// Answers yes to every question, a file dialog with the next path, an
// operand prompt with the next number; records what it was told.
class TAnswers : public TQuestions {
 public:
  // The constructor installs this object as the question handler and the destructor installs
  // nullptr, so one bench's answers never outlive it.
  TAnswers() { Install(this); }
  ~TAnswers() override { Install(nullptr); }

  // The tone is ignored; only the text is kept, and tests check how many messages there were and
  // what they said.
  void Inform(const QString& text, Tone) override { informed << text; }
  bool Ask(const QString&) override { return true; }
  // Each kind of dialog takes the front of its own queue and is never shown. An empty queue
  // returns Rejected, so a test that queues too few answers sees a cancel rather than a dialog
  // waiting for input.
  int Run(QDialog& dialog) override {
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      if (paths.empty()) return QDialog::Rejected;
      // The path is only selected, not typed, and Accepted is returned so the caller reads the
      // selected file as if the user had picked it.
      files->selectFile(paths.front());
      paths.pop_front();
      return QDialog::Accepted;
    }
    if (auto* prompt = qobject_cast<QInputDialog*>(&dialog)) {
      if (operands.empty()) return QDialog::Rejected;
      // The caller reads the operand back from the prompt. For example, 105 queued before Scale
      // gives the step "Scale 105 %".
      prompt->setDoubleValue(operands.front());
      operands.pop_front();
      return QDialog::Accepted;
    }
    // A question box is answered with the next button queued; none cancels.
    if (auto* box = qobject_cast<QMessageBox*>(&dialog); box != nullptr && !buttons.empty()) {
      // Clicking the button records it as the box's clicked button, which is what the caller
      // inspects; Accepted is returned whichever button it was.
      box->button(buttons.front())->click();
      buttons.pop_front();
      return QDialog::Accepted;
    }
    // Any other dialog, or a message box with no button queued, is cancelled.
    return QDialog::Rejected;
  }

  // Each queue is consumed front first, one entry per dialog of its kind, in the order the code
  // under test opens them.
  std::deque<QMessageBox::StandardButton> buttons;
  std::deque<QString> paths;
  std::deque<double> operands;
  QStringList informed;
};

// Adds the Edit menu manager and a log of status texts to the editor bench. editItem is declared
// before menu so it is built first, because menu is constructed with its address.
struct TBench : TEditorBench<TAnswers> {
  QMenu editItem;
  TEditMenuManager menu{&editItem, &editor, &host};
  // Collects every StatusText the editor emits, in order; tests read the last entry after a bulk
  // edit.
  QStringList status;

  TBench() {
    QObject::connect(&editor, &TMapEditor::StatusText, [this](const QString& text) { status << text; });
  }

  TZRTableModel* Model() const { return editor.GridManager()->Model(); }
  TVQStringGrid* Grid() const { return table->Grid(); }
  // Table index within map position 1 of the document's own tuner map: 0 is the fuel table and 1
  // the Target AFR table, as the tests use them.
  TZRTableData* Table(int index) const {
    return editor.Document().Map()->TunerMap()->Positions.Find(1)->Tables.Items(index);
  }
  // Selects cells in table coordinates.
  void Select(int left, int top, int right, int bottom) const {
    // Grid coordinates are one more than table coordinates, so table cell (0,0) is grid cell
    // (1,1); CellLook calls below use the same offset.
    Grid()->SetSelection({left + 1, top + 1, right + 1, bottom + 1});
  }
  // Key clicks only reach the grid once the host window is active. Returning false when activation
  // never comes lets the test fail at QVERIFY instead of sending keys nowhere.
  bool Focus() {
    host.resize(800, 600);
    host.show();
    host.activateWindow();
    if (!QTest::qWaitForWindowActive(&host)) return false;
    Grid()->setFocus();
    return true;
  }
};

// Saves a copy of the map, so the document's map is never handed to SaveToFile, and returns the
// file's bytes. It returns an empty array when saving fails, so comparing two such results checks
// whole saved files.
QByteArray SavedBytes(const TZRMap& map, const QString& path) {
  TZRMap copy(map);
  if (TZRMapTransferFile(copy).SaveToFile(path.toStdString()) != 0) return {};
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return QByteArray::fromStdString(bytes);
}

}  // namespace

class EditTests : public QObject {
  Q_OBJECT

 private:
  // A single home serves every test; Path joins names under it, and repeated names such as
  // before.lvm are simply overwritten.
  TTestHome home_;

  QString Path(const QString& name) const { return home_.filePath(name); }

  // Undoes the last step, expecting its caption, the saved file as it was
  // before it, and redo bringing back the file after it.
  void CheckUndoRedo(TBench& bench, const QString& caption, const QByteArray& before) {
    const QByteArray after = SavedBytes(*bench.editor.Document().Map(), Path("after.lvm"));
    // Without this the undo check would pass trivially for a step that left the saved file
    // unchanged.
    QVERIFY(after != before);
    // Action texts are refreshed here, so the Undo caption is read only after UpdateActions.
    bench.menu.UpdateActions();
    QCOMPARE(bench.menu.ActionUndo()->text(), QStringLiteral("Undo ") + caption);
    bench.menu.ActionUndo()->trigger();
    QCOMPARE(SavedBytes(*bench.editor.Document().Map(), Path("undone.lvm")), before);
    QCOMPARE(bench.menu.ActionRedo()->text(), QStringLiteral("Redo ") + caption);
    bench.menu.ActionRedo()->trigger();
    QCOMPARE(SavedBytes(*bench.editor.Document().Map(), Path("redone.lvm")), after);
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
  }

  void everyKindOfChangeUndoesToTheSavedFile() {
    TBench bench;
    QVERIFY(bench.Focus());
    QVERIFY(bench.editor.OpenMapFile(kExample));
    QVERIFY(!bench.editor.Document().CanUndo());

    QByteArray before = SavedBytes(*bench.editor.Document().Map(), Path("before.lvm"));
    // Typing: every keystroke lands, and together they are one step.
    bench.Grid()->SetCurrentCell(3, 4);
    QVERIFY(bench.Model()->setData(bench.Model()->index(3, 2), QStringLiteral("1"), Qt::EditRole));
    QVERIFY(bench.Model()->setData(bench.Model()->index(3, 2), QStringLiteral("17"), Qt::EditRole));
    QCOMPARE(bench.Model()->Value(2, 3), 17.0);
    CheckUndoRedo(bench, QStringLiteral("Cell Edit"), before);

    before = SavedBytes(*bench.editor.Document().Map(), Path("before.lvm"));
    // Two cells of row 0 are selected; the tab-separated clipboard fills column 0 with 33 and
    // column 1 with 44.
    bench.Select(0, 0, 1, 0);
    QApplication::clipboard()->setText(QStringLiteral("33\t44"));
    QTest::keyClick(bench.Grid(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(bench.Model()->Value(1, 0), 44.0);
    CheckUndoRedo(bench, QStringLiteral("Paste"), before);

    before = SavedBytes(*bench.editor.Document().Map(), Path("before.lvm"));
    // The selection spans 10 columns by 23 rows, and the queued operand answers the Scale prompt.
    bench.Select(0, 0, 9, 22);
    bench.answers.operands = {105};
    bench.menu.ActionScale()->trigger();
    CheckUndoRedo(bench, QStringLiteral("Scale 105 %"), before);

    before = SavedBytes(*bench.editor.Document().Map(), Path("before.lvm"));
    // Setting and then appending to the notes makes one "Notes" step, not two.
    bench.memo->setPlainText(QStringLiteral("Leaner in cruise"));
    bench.memo->appendPlainText(QStringLiteral("and richer at the top"));
    CheckUndoRedo(bench, QStringLiteral("Notes"), before);

    before = SavedBytes(*bench.editor.Document().Map(), Path("before.lvm"));
    // The position menus are rebuilt from the open map; the example map has a single position,
    // hence one menu.
    bench.tools.Rebuild(bench.editor.Document().Map());
    QCOMPARE(bench.tools.PositionMenus().size(), std::size_t(1));
    bench.tools.PositionMenus()[0]->SetResolution(250);
    CheckUndoRedo(bench, QStringLiteral("RPM Resolution 250"), before);
  }

  void historyStartsWithEachMapButNotWithASend() {
    TBench bench;
    QVERIFY(bench.Connect());
    QVERIFY(bench.Get());
    bench.Select(0, 0, 0, 0);
    QVERIFY(bench.editor.BulkEdit(TZRBulkOperation::Add, 1, QStringLiteral("Add 1")));
    QVERIFY(bench.Send());
    QVERIFY(bench.editor.Document().CanUndo());
    QCOMPARE(bench.editor.Document().UndoCaption(), QStringLiteral("Add 1"));

    // The edit is on the module now; Get Map asks before it replaces the map.
    bench.answers.buttons = {QMessageBox::Discard};
    // The queued Discard answers the question Get Map asks, and the fetched map starts an empty
    // history.
    QVERIFY(bench.Get());
    QVERIFY(!bench.editor.Document().CanUndo());
    QVERIFY(bench.editor.BulkEdit(TZRBulkOperation::Add, 1, QStringLiteral("Add 1")));
    QVERIFY(bench.editor.Document().CanUndo());
    QVERIFY(bench.editor.BulkEdit(TZRBulkOperation::Add, 1, QStringLiteral("Add 1")));
    // Opening a file and clearing the map with SetMap(nullptr) each drop the history as well.
    QVERIFY(bench.editor.OpenMapFile(kExample));
    QVERIFY(!bench.editor.Document().CanUndo());
    QVERIFY(bench.editor.BulkEdit(TZRBulkOperation::Add, 1, QStringLiteral("Add 1")));
    bench.editor.Document().SetMap(nullptr);
    QVERIFY(!bench.editor.Document().CanUndo());
  }

  void bulkEditsSayWhatTheyDidAndRefuseOtherTables() {
    TBench bench;
    QVERIFY(bench.editor.OpenMapFile(kExample));
    bench.Select(0, 0, 9, 0);
    // Ten cells are set, and all ten are limited because 300 lies beyond the table's range:
    // Value(4, 0) reads back 250.
    QVERIFY(bench.editor.BulkEdit(TZRBulkOperation::Set, 300, QStringLiteral("Set to 300")));
    QCOMPARE(bench.status.last(), QStringLiteral("Set to 300: 10 cell(s) changed, 10 limited"));
    QCOMPARE(bench.Model()->Value(4, 0), 250.0);

    // The Target AFR table refuses hand edits, so Add changes no byte of the saved file and the
    // status says why.
    bench.editor.Document().ShowTable(bench.Table(1));  // Target AFR
    QCOMPARE(bench.editor.GridManager()->Table(), bench.Table(1));
    const QByteArray before = SavedBytes(*bench.editor.Document().Map(), Path("before.lvm"));
    bench.answers.operands = {1};
    bench.menu.ActionAdd()->trigger();
    QCOMPARE(bench.status.last(), QStringLiteral("Add 1: Target AFR tables are not edited by hand"));
    QCOMPARE(SavedBytes(*bench.editor.Document().Map(), Path("after.lvm")), before);
  }

  void applyCellChangesIsOneStepOnTablesOfTheOpenMap() {
    TBench bench;
    QVERIFY(bench.editor.OpenMapFile(kExample));
    TZRTableData* fuel = bench.Table(0);
    const double first = fuel->GetValue(0, 0);
    // Each change takes a cell to the value in its fourth field. The second is held to 250 like a
    // hand-typed 300, and the change at column 99, outside the table, does not stop the others
    // from applying.
    const std::vector<TZRCellChange> changes{{0, 0, first, first + 4}, {1, 0, 0, 300}, {99, 0, 0, 1}};
    QVERIFY(bench.editor.Document().ApplyChanges(QStringLiteral("Log Corrections"), *fuel, changes).has_value());
    QCOMPARE(bench.Model()->Value(0, 0), first + 4);
    QCOMPARE(bench.Model()->Value(1, 0), 250.0);
    QCOMPARE(bench.editor.Document().UndoCaption(), QStringLiteral("Log Corrections"));
    // A single undo restores every applied cell and empties the history, so ApplyChanges made
    // exactly one step.
    bench.editor.Undo();
    QCOMPARE(bench.Model()->Value(0, 0), first);
    QVERIFY(!bench.editor.Document().CanUndo());

    // A table copied out of the document's map is not the document's own, so ApplyChanges returns
    // no value, leaves that table untouched and records no step.
    TZRMap other(*bench.editor.Document().Map());
    TZRTableData* foreign = other.TunerMap()->Positions.Find(1)->Tables.Items(0);
    QVERIFY(!bench.editor.Document().ApplyChanges(QStringLiteral("Log Corrections"), *foreign, changes).has_value());
    QCOMPARE(foreign->GetValue(0, 0), first);
    QVERIFY(!bench.editor.Document().CanUndo());
  }

  void heatMapColoursValuesUnderTheSelection() {
    TBench bench;
    QVERIFY(bench.editor.OpenMapFile(kExample));
    TZRTableModel* model = bench.Model();
    // Until the heat map is switched on, cells carry no background colour.
    QVERIFY(!model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
    model->SetHeatMap(true);
    const TZRTableData* fuel = bench.Table(0);
    int low = 0, high = 0;
    // Index i stands for column i % 10, row i / 10; for example i = 23 is column 3, row 2. The
    // strict comparisons keep the first minimum and the first maximum found.
    for (int i = 0; i < fuel->CellCount(); ++i) {
      const int c = i % fuel->ColumnCount(), r = i / fuel->ColumnCount();
      if (fuel->GetValue(c, r) < fuel->GetValue(low % 10, low / 10)) low = i;
      if (fuel->GetValue(c, r) > fuel->GetValue(high % 10, high / 10)) high = i;
    }
    const auto colour = [&](int i) {
      return model->data(model->index(i / 10, i % 10), Qt::BackgroundRole).value<QColor>();
    };
    // The lowest value takes the start of the ramp and the highest its end.
    QCOMPARE(colour(low), TZRTableModel::HeatColor(0));
    QCOMPARE(colour(high), TZRTableModel::HeatColor(1));
    // The ramp grows lighter from end to end, so grey prints keep the order.
    QVERIFY(TZRTableModel::HeatColor(0).lightness() < TZRTableModel::HeatColor(0.5).lightness());
    QVERIFY(TZRTableModel::HeatColor(0.5).lightness() < TZRTableModel::HeatColor(1).lightness());

    // The selection covers its cells, its cross tints the cells in line
    // with it, the rest show their colours with readable text.
    const int c = high % 10, r = high / 10;
    // Stepping one column and one row on, wrapping at the edges, picks a cell that shares neither
    // the selected row nor the selected column.
    const int otherC = (c + 1) % 10, otherR = (r + 1) % fuel->RowCount();
    bench.Select(c, r, c, r);
    QCOMPARE(bench.Grid()->CellLook(c + 1, r + 1).Brush, bench.Grid()->SelectedColor);
    const TCellLook plain = bench.Grid()->CellLook(otherC + 1, otherR + 1);
    QCOMPARE(plain.Brush, colour(otherR * 10 + otherC));
    QCOMPARE(plain.Font, TVQStringGrid::ReadableTextColor(plain.Brush));
    // A cell in the selected row shows its own colour blended with the mix of that colour and
    // SelectedBlendColor.
    QCOMPARE(bench.Grid()->CellLook(otherC + 1, r + 1).Brush,
             TVQStringGrid::Blend(
                 colour(r * 10 + otherC),
                 TVQStringGrid::Blend(colour(r * 10 + otherC), bench.Grid()->SelectedBlendColor)));

    // A change moves the range: the edited cell becomes the new top.
    bench.Select(low % 10, low / 10, low % 10, low / 10);
    // Setting the former lowest cell to 240 makes it the new maximum, so the range is recomputed
    // and it takes HeatColor(1).
    QVERIFY(bench.editor.BulkEdit(TZRBulkOperation::Set, 240, QStringLiteral("Set to 240")));
    QCOMPARE(colour(low), TZRTableModel::HeatColor(1));
  }

  void compareWithAFileShowsDifferencesUntilLeft() {
    TBench bench;
    QVERIFY(bench.editor.OpenMapFile(kExample));
    TZRMap changed(*bench.editor.Document().Map());
    TZRTableData* fuel = changed.TunerMap()->Positions.Find(1)->Tables.Items(0);
    // The saved copy is 6 lower at column 2, row 3, so compare mode shows the open map's cell as
    // "+6" and every other cell as "0".
    fuel->SetValue(2, 3, fuel->GetValue(2, 3) - 6);
    QVERIFY(TZRMapTransferFile(changed).SaveToFile(Path("changed.lvm").toStdString()) == 0);

    // The queued path answers the file dialog that Compare File opens.
    bench.answers.paths = {Path("changed.lvm")};
    bench.menu.ActionCompareFile()->trigger();
    QVERIFY(bench.editor.Comparing());
    QCOMPARE(bench.answers.informed.size(), 1);
    QVERIFY(bench.answers.informed[0].contains(
        QStringLiteral("Map 1 - Fuel (Cylinder 1,2,3,4): 1 cell(s) differ")));
    const auto text = [&](int c, int r) {
      return bench.Model()->data(bench.Model()->index(r, c), Qt::DisplayRole).toString();
    };
    QCOMPARE(text(2, 3), QStringLiteral("+6"));
    QCOMPARE(text(0, 0), QStringLiteral("0"));
    // In compare mode the shown differences cannot be edited.
    QVERIFY(!(bench.Model()->flags(bench.Model()->index(3, 2)) & Qt::ItemIsEditable));

    // Another table shown keeps compare mode; the Target AFR tables agree.
    bench.editor.Document().ShowTable(bench.Table(1));
    // The Target AFR tables of both maps agree, so the same cell shows "0" there; showing the fuel
    // table again brings back "+6".
    QCOMPARE(text(2, 3), QStringLiteral("0"));
    bench.editor.Document().ShowTable(bench.Table(0));
    QCOMPARE(text(2, 3), QStringLiteral("+6"));

    bench.menu.UpdateActions();
    QVERIFY(bench.menu.ActionShowValues()->isEnabled());
    // Show Values leaves compare mode, and the cell shows its real value once more.
    bench.menu.ActionShowValues()->trigger();
    QVERIFY(!bench.editor.Comparing());
    QCOMPARE(text(2, 3), TZRTableModel::FormatValue(bench.Table(0)->GetValue(2, 3), 0));
  }

  void compareWithTheModuleListsMissingPositions() {
    TBench bench;
    QVERIFY(bench.Connect());
    QVERIFY(bench.editor.OpenMapFile(kExample));
    // The module is connected before UpdateActions, which is what enables Compare Module.
    bench.menu.UpdateActions();
    QVERIFY(bench.menu.ActionCompareModule()->isEnabled());
    bench.menu.ActionCompareModule()->trigger();
    QVERIFY(bench.editor.Comparing());
    QCOMPARE(bench.answers.informed.size(), 1);
    // The simulated module holds two positions; the example map one.
    QVERIFY(bench.answers.informed[0].contains(QStringLiteral("Map Position 2: only in the module")));
  }

  void typedKeysAreOneStepAndAnOpenEditorKeepsTheMinus() {
    TBench bench;
    QVERIFY(bench.Focus());
    QVERIFY(bench.editor.OpenMapFile(kExample));
    const double original = bench.Model()->Value(4, 2);
    bench.Grid()->setFocus();
    bench.Select(4, 2, 4, 2);
    // The first typed key opens a line editor on the selected cell, and the keys after it are sent
    // to that editor. The model already holds 42 before Return is pressed.
    QTest::keyClick(bench.Grid(), Qt::Key_4);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_2);
    QCOMPARE(bench.Model()->Value(4, 2), 42.0);
    // With the editor open, minus becomes part of its text, so no Subtract is run.
    QTest::keyClick(editor, Qt::Key_Minus);
    QCOMPARE(editor->text(), QStringLiteral("42-"));  // the editor's, not Subtract's
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(bench.Model()->Value(4, 2), 42.0);
    QCOMPARE(bench.editor.Document().UndoCaption(), QStringLiteral("Cell Edit"));
    bench.editor.Undo();
    QCOMPARE(bench.Model()->Value(4, 2), original);
    QVERIFY(!bench.editor.Document().CanUndo());

    // One cell selected: the minus starts a negative value there, no Subtract.
    bench.Select(5, 3, 5, 3);
    // With one cell selected and no editor open, minus opens the editor and becomes the first
    // character of a negative value.
    QTest::keyClick(bench.Grid(), Qt::Key_Minus);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_5);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(bench.Model()->Value(5, 3), -5.0);
    QCOMPARE(bench.editor.Document().UndoCaption(), QStringLiteral("Cell Edit"));
  }

  void editMenuKeysAndPopup() {
    TBench bench;
    QCOMPARE(bench.menu.ActionUndo()->shortcut(), QKeySequence(QKeySequence::Undo));
    QCOMPARE(bench.menu.ActionRedo()->shortcuts(),
             (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                  QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    QVERIFY(bench.Focus());
    QVERIFY(bench.editor.OpenMapFile(kExample));
    bench.Grid()->setFocus();
    // Over a 2 by 2 selection, minus runs Subtract and takes the queued 2; equals then sets the
    // cells to the queued 5.
    bench.Select(0, 0, 1, 1);
    bench.answers.operands = {2};
    QTest::keyClick(bench.Grid(), Qt::Key_Minus);
    QCOMPARE(bench.editor.Document().UndoCaption(), QStringLiteral("Subtract 2"));
    bench.answers.operands = {5};
    QTest::keyClick(bench.Grid(), Qt::Key_Equal);
    QCOMPARE(bench.Model()->Value(1, 1), 5.0);
    // The popup menu offers the bulk edits and Undo as well.
    QVERIFY(bench.menu.PopupMenu()->actions().contains(bench.menu.ActionSmooth()));
    QVERIFY(bench.menu.PopupMenu()->actions().contains(bench.menu.ActionUndo()));
  }
};

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because Q_OBJECT classes here are declared in a .cpp file.
QTEST_MAIN(EditTests)
#include "edit_tests.moc"
