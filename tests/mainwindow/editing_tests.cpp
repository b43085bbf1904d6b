// Editing a map in the main window as a user does, offscreen: keys pressed
// where the focus is, dialogs answered as they show.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>

#include <QtDataVisualization/QSurfaceDataProxy>
#include <QFile>
#include "testhome.h"
#include "components/stringgridpanel.h"
#include "dialogs/mappositionform.h"
#include "dialogs/questions.h"
#include "map/model/zraxis.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "map/model/zrmap.h"
#include "map/model/zrtabledata.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/transfer/zrmapmanager.h"
#include "history/historystore.h"
#include "workspace/map/editmenumanager.h"
#include <QLabel>
#include "workspace/mainform.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "workspace/history/historydock.h"
#include "workspace/map/tablelinedock.h"
#include "workspace/map/tablesurfacedock.h"
#include "components/xygraph.h"
#include "workspace/map/maptoolsmenu.h"
#include "workspace/map/maptreenode.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

const QString kExample = QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm");

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& c) {
  const auto linear = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Shows each dialog it is given and lets the test's next answer work it;
// a dialog left open is cancelled. Records what it was told and asked.
class TAnswers : public TQuestions {
 public:
  TAnswers() { Install(this); }
  ~TAnswers() override { Install(nullptr); }

  void Inform(const QString& text, Tone) override { informed << text; }
  bool Ask(const QString& text) override {
    asked << text;
    return yes;
  }
  int Run(QDialog& dialog) override {
    dialog.show();
    dialog.activateWindow();
    if (!QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }, 5000))
      return QDialog::Rejected;
    if (!next.empty()) {
      const std::function<void(QDialog&)> answer = next.front();
      next.pop_front();
      answer(dialog);
    }
    if (dialog.isVisible()) dialog.reject();
    return dialog.result();
  }

  std::deque<std::function<void(QDialog&)>> next;
  QStringList informed;
  QStringList asked;
  bool yes = true;
};

// Types `text` into the focused widget, then presses `finish` there.
// A dialog that closed hands the keyboard back to the window first.
void Type(const QString& text, Qt::Key finish = Qt::Key_unknown) {
  QVERIFY(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
  for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  if (finish != Qt::Key_unknown) QTest::keyClick(QApplication::focusWidget(), finish);
}

// An operand typed into the bulk edit's prompt and confirmed with Return.
std::function<void(QDialog&)> Operand(const QString& text) {
  return [text](QDialog& dialog) {
    auto* spin = dialog.findChild<QAbstractSpinBox*>();
    QVERIFY(spin);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    Type(text, Qt::Key_Return);
  };
}

// Clicks the message box's `button`.
std::function<void(QDialog&)> Click(QMessageBox::StandardButton button) {
  return [button](QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    QVERIFY(box);
    box->button(button)->click();
  };
}

// Types `path` into a file dialog's name field and confirms it.
std::function<void(QDialog&)> ChooseFile(const QString& path) {
  return [path](QDialog& dialog) {
    QVERIFY(qobject_cast<QFileDialog*>(&dialog));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  };
}

// The title as the toolkit shows it: the application's display name goes
// after a title that does not end with it.
QString ShownTitle(const QWidget& window) {
  const QString name = QGuiApplication::applicationDisplayName();
  const QString title = window.windowTitle();
  return name.isEmpty() || title.endsWith(name) ? title : title + QStringLiteral(" \u2014 ") + name;
}

// The main window with the example map open and the grid in focus.
struct TWindow {
  TAnswers answers;
  TFormMain window{QStringList{}};

  // Opens `file` (the example map unless given).
  bool Open(const QString& file = kExample) {
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowActive(&window)) return false;
    if (!window.MapEditor()->OpenMapFile(file)) return false;
    Grid()->setFocus();
    return QTest::qWaitFor([this] { return QApplication::focusWidget() == Grid(); }, 5000);
  }
  TVQStringGrid* Grid() const { return window.Table()->Grid(); }
  TZRTableModel* Model() const { return window.MapEditor()->GridManager()->Model(); }
  // Selects cells in table coordinates.
  void Select(int left, int top, int right, int bottom) const {
    Grid()->SetSelection({left + 1, top + 1, right + 1, bottom + 1});
  }
  double Value(int column, int row) const { return Model()->Value(column, row); }
  // Presses a key on the grid, whatever it opens.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QVERIFY(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
};

// Chooses the Paste Special dialog's `choice`-th way and presses Return.
std::function<void(QDialog&)> PasteWay(int choice) {
  return [choice](QDialog& dialog) {
    const QList<QRadioButton*> ways = dialog.findChildren<QRadioButton*>();
    QCOMPARE(ways.size(), 3);
    ways[choice]->setFocus();
    QTest::keyClick(ways[choice], Qt::Key_Space);
    QTest::keyClick(ways[choice], Qt::Key_Return);
  };
}

// How many pixels of the widget's picture differ clearly from `background`.
int PixelsApartFrom(QWidget* widget, const QColor& background) {
  const QImage image = widget->grab().toImage();
  int apart = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Contrast(image.pixelColor(x, y), background) > 3.0) ++apart;
  return apart;
}

// Every view of the map shows the document's table: the tree's current
// node (drawn current), the grid and its title, the 2-D dock's curves and
// the 3-D dock's surface (its data is kept without OpenGL too).
void CheckViewsAgree(const TWindow& w) {
  TMapEditor& editor = *w.window.MapEditor();
  const TZRTableData* shown = editor.Document().ShownTable();
  QVERIFY(shown != nullptr);
  const TMapTreeNode* node = TMapTreeViewManager::NodeOf(w.window.TreeView()->currentItem());
  QVERIFY(node != nullptr);
  QCOMPARE(node->Table, shown);
  QVERIFY(editor.TreeManager()->LookOf(node).Bold);
  QCOMPARE(editor.GridManager()->Table(), shown);
  QCOMPARE(w.Model()->Table(), shown);
  QCOMPARE(w.window.LabelTableTitle()->text(), TZRStringGridManager::GetTableTitle(*shown));
  const TTableLineDock* line = w.window.LineDock();
  QVERIFY(!line->CurveIds().empty());
  const TXYGraph::Curve* curve = line->Graph()->FindCurve(line->CurveIds().front());
  QCOMPARE(static_cast<int>(curve->points.size()), shown->ColumnCount());
  const int row = w.Grid()->Selection().Top - w.Grid()->FixedRows();
  for (int c = 0; c < shown->ColumnCount(); ++c)
    QCOMPARE(curve->points[static_cast<std::size_t>(c)].y(), shown->GetValue(c, row));
  const QSurfaceDataProxy* surface = w.window.SurfaceDock()->Proxy();
  QCOMPARE(surface->rowCount(), shown->RowCount());
  QCOMPARE(surface->columnCount(), shown->ColumnCount());
  for (int r = 0; r < shown->RowCount(); ++r)
    for (int c = 0; c < shown->ColumnCount(); ++c)
      QCOMPARE(surface->itemAt(r, c)->y(), static_cast<float>(shown->GetValue(c, r)));
}

// The example map with its position copied to a second one (a map file
// holds one): a tree with two tables to choose from.
std::unique_ptr<TZRMap> TwoPositionMap() {
  auto map = std::make_unique<TZRMap>();
  if (TZRMapManager().LoadFile(*map, kExample.toStdString()) != 0) return nullptr;
  const TZRMap single(*map);
  const std::int32_t source = TMapEditorRules::SinglePositionOfFileMap(single);
  TZRMapBuilder builder;
  TMapEditorRules::MergeSinglePosition(*map, single, source, source == 2 ? 3 : 2, builder);
  return map;
}

// Opens both docks, as View > 2-D Graph (Ctrl+G) and View > 3-D View do,
// and gives the grid the keyboard again.
void ShowDocks(TWindow& w) {
  w.Press(Qt::Key_G, Qt::ControlModifier);
  QTRY_VERIFY(w.window.LineDock()->isVisible());
  w.window.SurfaceDock()->toggleViewAction()->trigger();
  QTRY_VERIFY(w.window.SurfaceDock()->isVisible());
  w.Grid()->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), w.Grid());
}

}  // namespace

class EditingTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
  }

  void init() {
    TTestHome::ClearSettings();
  }

  void typedTextIsReadableInTheCell() {
    TWindow w;
    QVERIFY(w.Open());
    w.Select(4, 2, 4, 2);
    w.Press(Qt::Key_4);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    Type(QStringLiteral("2"));
    QCOMPARE(editor->text(), QStringLiteral("42"));
    const QPalette typed = editor->palette();
    QVERIFY(Contrast(typed.color(QPalette::Text), typed.color(QPalette::Base)) >= 4.5);
    // The digits are drawn: the field is not all one colour.
    QVERIFY(PixelsApartFrom(editor, typed.color(QPalette::Base)) > 10);

    // A refused character shows, marked, and still reads.
    Type(QStringLiteral("x"));
    const QPalette refused = editor->palette();
    QVERIFY(refused.color(QPalette::Text) != typed.color(QPalette::Text));
    QVERIFY(Contrast(refused.color(QPalette::Text), refused.color(QPalette::Base)) >= 4.5);
    QVERIFY(PixelsApartFrom(editor, refused.color(QPalette::Base)) > 10);
    QCOMPARE(w.Value(4, 2), 42.0);
  }

  void aSecondBulkEditKeyEditsTheSelection() {
    TWindow w;
    QVERIFY(w.Open());
    w.Select(0, 0, 2, 5);  // 18 cells
    w.answers.next = {Operand(QStringLiteral("7"))};
    w.Press(Qt::Key_Equal);
    QCOMPARE(w.Value(2, 5), 7.0);
    // The keyboard comes back to the grid, as the user goes on there.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);

    w.answers.next = {Operand(QStringLiteral("3"))};
    w.Press(Qt::Key_Plus);
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr);
    QCOMPARE(w.window.MapEditor()->Document().UndoCaption(), QStringLiteral("Add 3"));
    for (int r = 0; r <= 5; ++r)
      for (int c = 0; c <= 2; ++c) QCOMPARE(w.Value(c, r), 10.0);

    w.answers.next = {Operand(QStringLiteral("4"))};
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);
    w.Press(Qt::Key_Minus);
    QCOMPARE(w.Value(1, 1), 6.0);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);
    w.answers.next = {Operand(QStringLiteral("150"))};
    w.Press(Qt::Key_Asterisk);
    QCOMPARE(w.window.MapEditor()->Document().UndoCaption(), QStringLiteral("Scale 150 %"));
    QCOMPARE(w.Value(1, 1), 9.0);
  }
  void pasteKeepsEveryFieldInItsPlace() {
    TWindow w;
    QVERIFY(w.Open());
    const double second = w.Value(1, 0), fourth = w.Value(3, 0);
    w.Select(0, 0, 0, 0);
    QApplication::clipboard()->setText(QStringLiteral("8\t\t9\tlean\t11\r\n"));
    w.Press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.Value(0, 0), 8.0);
    QCOMPARE(w.Value(1, 0), second);
    QCOMPARE(w.Value(2, 0), 9.0);
    QCOMPARE(w.Value(3, 0), fourth);
    QCOMPARE(w.Value(4, 0), 11.0);
    QVERIFY(w.window.StatusPanel(1)->text().contains(QStringLiteral("1 cell(s)")));

    // A spreadsheet's comma-separated copy lands the same way.
    w.Select(0, 1, 0, 1);
    QApplication::clipboard()->setText(QStringLiteral("1,2,3\n4,5,6"));
    w.Press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.Value(2, 1), 3.0);
    QCOMPARE(w.Value(2, 2), 6.0);
  }

  void typedAndPastedDecimalsRoundToNearest() {
    TWindow w;
    QVERIFY(w.Open());
    const auto typeInto = [&](int column, const QString& text) {
      w.Select(column, 0, column, 0);
      Type(text, Qt::Key_Return);
    };
    typeInto(0, QStringLiteral("3.9"));
    typeInto(1, QStringLiteral("-3.9"));
    typeInto(2, QStringLiteral("3.4"));
    QCOMPARE(w.Value(0, 0), 4.0);
    QCOMPARE(w.Value(1, 0), -4.0);
    QCOMPARE(w.Value(2, 0), 3.0);

    w.Select(0, 1, 0, 1);
    QApplication::clipboard()->setText(QStringLiteral("27.6\t59.9\t-0.4"));
    w.Press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.Value(0, 1), 28.0);
    QCOMPARE(w.Value(1, 1), 60.0);
    QCOMPARE(w.Value(2, 1), 0.0);
  }
  // A typed value beyond the cell's limits is stored at the limit and the
  // status bar says so, as a paste does; a percent step moves a small
  // value by at least one step, up and down.
  void limitsAreToldAndPercentStepsMoveSmallValues() {
    TWindow w;
    QVERIFY(w.Open());
    struct Typed {
      QString text;
      double stored;
      QString status;
    };
    const Typed typed[] = {{"251", 250.0, "251 stored as 250, the nearest value the cell holds"},
                           {"-101", -100.0, "-101 stored as -100, the nearest value the cell holds"},
                           {"40", 40.0, ""}};
    int column = 0;
    for (const Typed& t : typed) {
      w.window.ShowStatus(QString());
      w.Select(column, 0, column, 0);
      Type(t.text, Qt::Key_Return);
      QCOMPARE(w.Value(column, 0), t.stored);
      QCOMPARE(w.window.StatusPanel(1)->text(), t.status);
      ++column;
    }

    const struct {
      double start;
      Qt::Key key;
      double after;
    } steps[] = {{20, Qt::Key_PageUp, 21}, {20, Qt::Key_PageDown, 19}, {0, Qt::Key_PageUp, 1}, {-20, Qt::Key_PageDown, -19}};
    for (const auto& step : steps) {
      QVERIFY(w.Model()->SetValue(1, 1, step.start));
      w.Select(1, 1, 1, 1);
      QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);
      w.Press(step.key, Qt::ControlModifier);
      QCOMPARE(w.Value(1, 1), step.after);
    }
  }

  void modifiedMapAsksBeforeItIsReplacedOrClosed() {
    QTemporaryDir dir;
    const QString tune = dir.filePath(QStringLiteral("tune.lvm"));
    QVERIFY(QFile::copy(kExample, tune));
    TWindow w;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Veltro Control Vidade"));  // as the application does
    QVERIFY(w.Open(tune));
    const QString caption = QStringLiteral("Vantorq - Veltro Control Vidade [");
    QVERIFY(ShownTitle(w.window).startsWith(QStringLiteral("tune.lvm - ") + caption));
    QCOMPARE(ShownTitle(w.window).count(QStringLiteral("Veltro Control Vidade")), 1);

    w.Select(0, 0, 0, 0);
    Type(QStringLiteral("33"), Qt::Key_Return);
    QVERIFY(w.window.MapEditor()->Document().Modified());
    QVERIFY(ShownTitle(w.window).startsWith(QStringLiteral("tune.lvm * - ") + caption));

    // Open: Cancel keeps the map and its edit.
    w.answers.next = {ChooseFile(kExample), Click(QMessageBox::Cancel)};
    w.Press(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.window.MapEditor()->Document().FileName(), tune);
    QCOMPARE(w.Value(0, 0), 33.0);
    QVERIFY(w.answers.asked.isEmpty());

    // Close Map: Cancel again; closing the window: Cancel keeps it open.
    w.answers.next = {Click(QMessageBox::Cancel)};
    w.window.ActionCloseMap->trigger();
    QVERIFY(w.window.MapEditor()->Document().Map() != nullptr);
    w.answers.next = {Click(QMessageBox::Cancel)};
    QVERIFY(!w.window.close());
    QVERIFY(w.window.isVisible());

    // Save writes the file it came from, without asking for one.
    w.answers.next = {Click(QMessageBox::Save)};
    w.window.ActionCloseMap->trigger();
    QVERIFY(w.window.MapEditor()->Document().Map() == nullptr);
    QVERIFY(w.answers.next.empty());
    QVERIFY(!ShownTitle(w.window).contains(QStringLiteral("*")));
    QVERIFY(w.Open(tune));
    QCOMPARE(w.Value(0, 0), 33.0);
    QVERIFY(!w.window.MapEditor()->Document().Modified());

    // Discard lets the edits go; an unmodified map goes without a word.
    Type(QStringLiteral("44"), Qt::Key_Return);
    w.answers.next = {Click(QMessageBox::Discard)};
    QVERIFY(w.window.close());
    w.window.show();
    QVERIFY(w.Open(tune));
    QCOMPARE(w.Value(0, 0), 33.0);
    QVERIFY(w.window.close());
    QGuiApplication::setApplicationDisplayName(QString());
  }

  void saveAsAsksForTheFileAndSaveThenWritesThere() {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.lvm"));
    TWindow w;
    QVERIFY(w.Open());
    w.Select(1, 1, 1, 1);
    Type(QStringLiteral("22"), Qt::Key_Return);
    w.answers.next = {ChooseFile(copy)};
    w.Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.window.MapEditor()->Document().FileName(), copy);
    QVERIFY(!w.window.MapEditor()->Document().Modified());
    QVERIFY(w.window.windowTitle().startsWith(QStringLiteral("copy.lvm - ")));

    w.Select(1, 1, 1, 1);
    Type(QStringLiteral("23"), Qt::Key_Return);
    QVERIFY(w.window.windowTitle().startsWith(QStringLiteral("copy.lvm * - ")));
    w.Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.window.MapEditor()->Document().Modified());
    QVERIFY(w.answers.next.empty());
    QVERIFY(w.Open(copy));
    QCOMPARE(w.Value(1, 1), 23.0);
    QVERIFY(w.Open(kExample));  // the example itself was never written
    QVERIFY(w.Value(1, 1) != 23.0);
  }
  void mapToolsAndTheirUndoKeepATableShown() {
    TWindow w;
    QVERIFY(w.Open());
    const TZRTableData* before = w.window.MapEditor()->GridManager()->Table();
    QVERIFY(before);
    TMapToolsMenu* tools = w.window.MapToolsMenu();
    tools->Rebuild(w.window.MapEditor()->Document().Map());
    QCOMPARE(tools->PositionMenus().size(), std::size_t(1));
    tools->PositionMenus()[0]->ItemAdvanced()->trigger();
    const TZRTableData* advanced = w.window.MapEditor()->GridManager()->Table();
    QVERIFY(advanced != nullptr);
    QCOMPARE(w.window.MapEditor()->Document().ShownTable(), advanced);
    QVERIFY(w.window.StatusPanel(1)->text().contains(QStringLiteral("Advanced")));
    QVERIFY(w.window.LabelTableTitle()->text().startsWith(QStringLiteral("Map 1 - ")));

    w.Grid()->setFocus();
    w.Press(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(w.window.MapEditor()->GridManager()->Table() != nullptr);
    QCOMPARE(w.window.LabelTableTitle()->text(), QStringLiteral("Map 1 - Cylinder 1,2,3,4"));
    QVERIFY(w.window.StatusPanel(1)->text().startsWith(QStringLiteral("Undone: ")));
  }
  void positionPickerTakesReturnAtOnce() {
    QTemporaryDir dir;
    TWindow w;
    QVERIFY(w.Open());
    TMapToolsMenu* tools = w.window.MapToolsMenu();
    tools->Rebuild(w.window.MapEditor()->Document().Map());
    // Copy To Position: down from the first target to the second, Return.
    const auto pressInPicker = [](const QList<Qt::Key>& keys) {
      return [keys](QDialog& dialog) {
        QVERIFY(qobject_cast<TFormMapPosition*>(&dialog));
        for (const Qt::Key key : keys) QTest::keyClick(QApplication::focusWidget(), key);
      };
    };
    w.answers.next = {pressInPicker(QList<Qt::Key>{Qt::Key_Down, Qt::Key_Return})};
    tools->PositionMenus()[0]->ItemCopy()->trigger();
    QVERIFY(w.window.MapEditor()->Document().Map()->TunerMap()->Positions.Find(2) != nullptr);

    // Saving two positions asks which: Return takes the first. The file
    // holds that position alone; the window keeps the map it holds.
    const QString path = dir.filePath(QStringLiteral("first.lvm"));
    w.answers.next = {pressInPicker(QList<Qt::Key>{Qt::Key_Return}), ChooseFile(path)};
    w.Grid()->setFocus();
    w.Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(w.window.MapEditor()->Document().FileName(), kExample);
    QVERIFY(w.window.windowTitle().startsWith(QStringLiteral("example.lvm * - ")));
    QVERIFY(w.window.History() != nullptr);
    THistoryStore& history = *w.window.History();
    std::vector<THistoryRevision> revisions;
    QVERIFY(history.Revisions(std::nullopt, 1, revisions));
    QCOMPARE(revisions.at(0).Event, QStringLiteral("saved as first.lvm"));
    QCOMPARE(history.LoadMap(revisions[0].Id)->TunerMap()->Positions.Count(), 1);

    // Saved from the question before the window closes: the user is told
    // that the other position is not saved and decides; No keeps the
    // window, Yes closes it.
    const QString part = dir.filePath(QStringLiteral("exit_save_pos1.lvm"));
    for (const bool goOn : {false, true}) {
      w.answers.yes = goOn;
      w.answers.asked.clear();
      w.answers.next = {Click(QMessageBox::Save), pressInPicker(QList<Qt::Key>{Qt::Key_Return}), ChooseFile(part)};
      QCOMPARE(w.window.close(), goOn);
      QVERIFY(w.answers.next.empty());
      QCOMPARE(w.answers.asked.size(), goOn ? 2 : 1);  // the second time, the overwrite question first
      QVERIFY2(w.answers.asked.last().startsWith(
                   QStringLiteral("The file 'exit_save_pos1.lvm' holds one position of the map; its other positions are not saved.")),
               qPrintable(w.answers.asked.join(QLatin1Char('|'))));
      if (!goOn) QVERIFY(w.window.windowTitle().startsWith(QStringLiteral("example.lvm * - ")));
    }
  }

  void treePopupAndPasteFollowWhatCanBeDone() {
    TWindow w;
    QVERIFY(w.Open());
    QTreeWidget* tree = w.window.TreeView();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), tree->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(tree->viewport(), &click);
    QMenu* popup = w.window.PopupMenuTreeView();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->actions().size(), 2);
    QCOMPARE(popup->actions()[0]->text(), QStringLiteral("Expand All"));
    QCOMPARE(popup->actions()[1]->text(), QStringLiteral("CollapseAll"));
    popup->actions()[1]->trigger();
    popup->hide();
    QVERIFY(!tree->topLevelItem(0)->isExpanded());
    popup->actions()[0]->trigger();
    QVERIFY(tree->topLevelItem(0)->isExpanded());

    QAction* paste = w.window.EditMenu()->ActionPaste();
    QApplication::clipboard()->clear();
    QVERIFY(!paste->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("5"));
    QVERIFY(paste->isEnabled());
    w.window.ActionCloseMap->trigger();
    QVERIFY(!paste->isEnabled());
  }
  void heatMapKeepsItsShadesBesideAnOutlier() {
    TWindow w;
    QVERIFY(w.Open());
    TZRTableModel* model = w.Model();
    QVERIFY(model->HeatMap());
    const int columns = model->columnCount(), rows = model->rowCount();
    // The highest and lowest cells apart from the first, which becomes the outlier.
    int top = 1, bottom = 1;
    for (int i = 1; i < columns * rows; ++i) {
      if (w.Value(i % columns, i / columns) > w.Value(top % columns, top / columns)) top = i;
      if (w.Value(i % columns, i / columns) < w.Value(bottom % columns, bottom / columns)) bottom = i;
    }
    const auto colour = [&](int i) {
      return model->data(model->index(i / columns, i % columns), Qt::BackgroundRole).value<QColor>();
    };
    w.Select(0, 0, 0, 0);
    Type(QStringLiteral("250"), Qt::Key_Return);
    QCOMPARE(w.Value(0, 0), 250.0);
    QCOMPARE(colour(0), TZRTableModel::HeatColor(1));
    // The rest still spans the ramp from end to end.
    QVERIFY(colour(top).lightness() >= TZRTableModel::HeatColor(0.9).lightness());
    QCOMPARE(colour(bottom), TZRTableModel::HeatColor(0));
  }

  void shiftAndCtrlPageKeysStepBy5AndBy1PercentOneStepAPress() {
    TWindow w;
    QVERIFY(w.Open());
    w.Model()->SetValue(0, 0, 20);
    w.Select(0, 0, 1, 0);
    w.Press(Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(w.Value(0, 0), 25.0);
    QCOMPARE(w.window.MapEditor()->Document().UndoCaption(), QStringLiteral("Step Up 5"));
    w.Press(Qt::Key_PageDown, Qt::ShiftModifier);
    w.Press(Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(w.Value(0, 0), 15.0);
    // Each press is a step of its own.
    w.Press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Value(0, 0), 20.0);

    // 1 % of 200, rounded as bulk edits round; 1 % of 20 is less than a
    // step, and moves it one step.
    w.Model()->SetValue(1, 0, 200);
    w.Press(Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(w.Value(1, 0), 202.0);
    QCOMPARE(w.Value(0, 0), 21.0);
    QCOMPARE(w.window.MapEditor()->Document().UndoCaption(), QStringLiteral("Step Up 1 %"));
    w.Press(Qt::Key_PageDown, Qt::ControlModifier);
    w.Press(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(w.Value(1, 0), 198.0);
    QCOMPARE(w.Value(0, 0), 19.0);
    // The selection stayed where it was: the keys do not page.
    QCOMPARE(w.Grid()->Selection(), (TGridRect{1, 1, 2, 1}));

    // Plain Page Up still steps by one, and from an open cell editor the
    // larger step takes the typed value first.
    w.Press(Qt::Key_PageUp);
    QCOMPARE(w.Value(0, 0), 20.0);
    w.Select(2, 0, 2, 0);
    Type(QStringLiteral("30"));
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    w.Press(Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(w.Value(2, 0), 35.0);
  }

  void copyWithAxesPastesByBreakpointsWhereverTheSelectionIs() {
    TWindow w;
    QVERIFY(w.Open());
    const TZRTableData* table = w.window.MapEditor()->GridManager()->Table();
    const TZRAxis* tps = table->ColumnAxis();
    const TZRAxis* rpm = table->RowAxis();
    QVERIFY(tps->Count() >= 4 && rpm->Count() >= 4);
    const auto tpsText = [&](int i) { return TZRTableModel::FormatAxisValue(tps->GetValue(i), tps->Decimals()); };
    const auto rpmText = [&](int i) { return TZRTableModel::FormatAxisValue(rpm->GetValue(i), rpm->Decimals()); };
    w.Select(1, 2, 2, 3);
    w.Press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3);
    const QStringList header = lines[0].split(QLatin1Char('\t'));
    QCOMPARE(header.mid(1), (QStringList{tpsText(1), tpsText(2)}));
    QCOMPARE(lines[1].split(QLatin1Char('\t')),
             (QStringList{rpmText(2), w.Grid()->Cells(2, 3), w.Grid()->Cells(3, 3)}));

    // A block in another order, with a throttle breakpoint and an RPM the
    // table does not have, pasted at a cell far from where it belongs.
    const QString block = header[0] + QStringLiteral("\t") + tpsText(3) + QStringLiteral("\t999.5\t") + tpsText(0) +
                          QStringLiteral("\r\n") + rpmText(1) + QStringLiteral("\t11\t12\t13\r\n") +
                          QStringLiteral("77777\t21\t22\t23\r\n") + rpmText(0) + QStringLiteral("\t31\t32\t33");
    QApplication::clipboard()->setText(block);
    const double untouched = w.Value(0, 3);
    w.Select(0, 3, 0, 3);
    w.Press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.Value(3, 1), 11.0);
    QCOMPARE(w.Value(0, 1), 13.0);
    QCOMPARE(w.Value(3, 0), 31.0);
    QCOMPARE(w.Value(0, 0), 33.0);
    QCOMPARE(w.Value(0, 3), untouched);
    QVERIFY(w.window.StatusPanel(1)->text().contains(QStringLiteral("5 number(s) out")));
    QCOMPARE(w.window.MapEditor()->Document().UndoCaption(), QStringLiteral("Paste"));
  }

  void pasteSpecialAddsOrMultipliesAndRefusesWhatACellCannotHold() {
    TWindow w;
    QVERIFY(w.Open());
    w.Model()->SetValue(0, 0, 40);
    w.Model()->SetValue(1, 0, 40);
    w.Model()->SetValue(2, 0, 40);
    w.Select(0, 0, 0, 0);
    QApplication::clipboard()->setText(QStringLiteral("10\t-5.4"));
    w.answers.next = {PasteWay(0)};
    w.Press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.Value(0, 0), 50.0);
    QCOMPARE(w.Value(1, 0), 35.0);
    QCOMPARE(w.Value(2, 0), 40.0);
    QCOMPARE(w.window.MapEditor()->Document().UndoCaption(), QStringLiteral("Paste Add"));

    // As percent over a two-cell selection: the third number falls outside
    // it, and ten times 35 is beyond what a fuel cell holds.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);
    w.Select(0, 0, 1, 0);
    QApplication::clipboard()->setText(QStringLiteral("50\t1000\t50"));
    w.answers.next = {PasteWay(2)};
    w.Press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.Value(0, 0), 25.0);
    QCOMPARE(w.Value(1, 0), 35.0);
    QCOMPARE(w.Value(2, 0), 40.0);
    QVERIFY(w.window.StatusPanel(1)->text().contains(QStringLiteral("1 refused")));

    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);
    QApplication::clipboard()->setText(QStringLiteral("1.1\t0.5"));
    w.answers.next = {PasteWay(1)};
    w.Press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.Value(0, 0), 28.0);  // 27.5, to the nearest step
    QCOMPARE(w.Value(1, 0), 18.0);  // 17.5
    w.Press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Value(0, 0), 25.0);
    QCOMPARE(w.Value(1, 0), 35.0);
  }

  void aLongClipboardIsPastedWholeNotCutInANumber() {
    TWindow w;
    QVERIFY(w.Open());
    w.Select(0, 0, 0, 0);
    // Cut after 4095 characters, the second number would read 4.
    QApplication::clipboard()->setText(QStringLiteral("5") + QString(4092, QLatin1Char(' ')) + QStringLiteral("\t45"));
    w.Press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.Value(0, 0), 5.0);
    QCOMPARE(w.Value(1, 0), 45.0);
  }

  void aMapOfAnotherModuleKindIsSavedIntoItsFile() {
    // The example's position as a primary module's map, in a file of ours.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("do5.lvm"));
    {
      TZRMap map;
      TZRMapManager files;
      QCOMPARE(files.LoadFile(map, kExample.toStdString()), 0);
      map.PrimaryMap()->Assign(*map.TunerMap(), ZRModulePrimary);
      map.TunerMap()->Clear();
      QCOMPARE(files.SaveFile(map, path.toStdString()), 0);
    }
    TWindow w;
    QVERIFY(w.Open(path));
    QCOMPARE(w.window.MapEditor()->GridManager()->Table()->ModuleId, std::uint8_t(ZRModulePrimary));
    w.Select(2, 1, 2, 1);
    Type(QStringLiteral("17"), Qt::Key_Return);
    w.Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!w.window.MapEditor()->Document().Modified());
    QVERIFY(w.answers.asked.isEmpty());

    TZRMap saved;
    QCOMPARE(TZRMapManager().LoadFile(saved, path.toStdString()), 0);
    QVERIFY(saved.TunerMap()->IsEmpty());
    const TZRPosition* position = saved.PrimaryMap()->Positions.Items(0);
    QVERIFY(position != nullptr);
    QCOMPARE(position->Tables.Items(0)->GetValue(2, 1), 17.0);
  }

  void at1024x768TheGridGetsTheRoomBeforeTheNotes_data() {
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("small") << 0;
    QTest::newRow("medium") << 1;
    QTest::newRow("large") << 2;
  }
  void at1024x768TheGridGetsTheRoomBeforeTheNotes() {
    QFETCH(int, rowHeight);
    TWindow w;
    SWSettings->SetTableRowHeight(static_cast<std::int8_t>(rowHeight));
    w.window.ApplySettings();
    QVERIFY(w.Open());
    w.window.resize(1024, 768);
    QTRY_COMPARE(w.window.size(), QSize(1024, 768));
    TVQStringGrid* grid = w.Grid();
    QTRY_VERIFY(grid->isVisible());
    const int rows = w.Model()->rowCount(), columns = w.Model()->columnCount();
    QCOMPARE(columns, 10);
    const QRect lastCell = grid->visualRect(w.Model()->index(rows - 1, columns - 1));
    const bool allRows = lastCell.bottom() < grid->viewport()->height();
    const bool allColumns = lastCell.right() < grid->viewport()->width();
    // What does not fit scrolls, and the notes keep no more than a few lines.
    QVERIFY(allColumns || grid->horizontalScrollBar()->maximum() > 0);
    if (!allRows) {
      QVERIFY(grid->verticalScrollBar()->maximum() > 0);
      const int line = w.window.TabControlNotes()->fontMetrics().lineSpacing();
      QVERIFY2(w.window.TabControlNotes()->height() < 6 * line, qPrintable(QString::number(w.window.TabControlNotes()->height())));
    }
    if (rowHeight == 0) QVERIFY(allRows && allColumns);
  }

  // Beside the Map History dock the 2-D graph still gets a drawing area.
  void lineGraphHasRoomBesideTheHistory() {
    TWindow w;
    QVERIFY(w.Open());
    w.window.HistoryDock()->show();
    w.Press(Qt::Key_G, Qt::ControlModifier);
    TTableLineDock* dock = w.window.LineDock();
    QTRY_VERIFY(dock->isVisible());
    QTRY_VERIFY2(dock->Graph()->height() >= TTableLineDock::MinimumGraphHeight,
                 qPrintable(QString::number(dock->Graph()->height())));
    QVERIFY(w.window.HistoryDock()->isVisible());
  }

  void lineGraphDrawsTheSelectedRowsAndFollowsTheirEdits() {
    TWindow w;
    QVERIFY(w.Open());
    w.Press(Qt::Key_G, Qt::ControlModifier);
    TTableLineDock* dock = w.window.LineDock();
    QTRY_VERIFY(dock->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w.Grid(), 5000);
    w.Select(0, 3, 0, 3);
    w.Press(Qt::Key_Down, Qt::ShiftModifier);
    const TXYGraph* graph = dock->Graph();
    QCOMPARE(dock->CurveIds().size(), std::size_t(2));
    const TXYGraph::Curve* second = graph->FindCurve(dock->CurveIds()[1]);
    QVERIFY(second != nullptr);
    const TZRAxis* tps = w.window.MapEditor()->GridManager()->Table()->ColumnAxis();
    QCOMPARE(static_cast<int>(second->points.size()), 10);
    for (int c = 0; c < 10; ++c) {
      QCOMPARE(second->points[static_cast<std::size_t>(c)].x(), tps->GetValue(c));
      QCOMPARE(second->points[static_cast<std::size_t>(c)].y(), w.Value(c, 4));
    }
    QVERIFY(second->name.startsWith(QStringLiteral("RPM ")));

    // A dip typed into the row shows at once.
    w.Select(5, 3, 5, 4);
    w.answers.next = {Operand(QStringLiteral("-60"))};
    w.Press(Qt::Key_Equal);
    const TXYGraph::Curve* dipped = graph->FindCurve(dock->CurveIds().back());
    QCOMPARE(dipped->points[5].y(), -60.0);
    QVERIFY(graph->YMinimum() < -60.0);

    // Over RPM instead: one curve per selected column.
    dock->CurvesBox()->setFocus();
    QTest::keyClick(dock->CurvesBox(), Qt::Key_Down);
    QCOMPARE(dock->CurveIds().size(), std::size_t(1));
    QCOMPARE(static_cast<int>(graph->FindCurve(dock->CurveIds()[0])->points.size()), w.Model()->rowCount());
  }

  // A table chosen in the tree with the keyboard, or shown from code, is
  // the one every view shows.
  void aTableShownFromTheTreeOrFromCodeIsShownByEveryView() {
    const std::unique_ptr<TZRMap> two = TwoPositionMap();
    QVERIFY(two && two->TunerMap()->Positions.Count() == 2);
    TWindow w;
    QVERIFY(w.Open());
    w.window.MapEditor()->OpenMap(*two);  // as a map kept in the history opens
    ShowDocks(w);
    CheckViewsAgree(w);
    TMapDocument& document = w.window.MapEditor()->Document();
    const TZRTableData* first = document.ShownTable();

    // Down the tree to the next table, then Return.
    QTreeWidget* tree = w.window.TreeView();
    tree->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree));
    const auto table = [tree] {
      const TMapTreeNode* node = TMapTreeViewManager::NodeOf(tree->currentItem());
      return node ? node->Table : nullptr;
    };
    for (int press = 0; press < 40 && (table() == nullptr || table() == first); ++press) w.Press(Qt::Key_Down);
    QVERIFY(table() != nullptr && table() != first);
    QCOMPARE(document.ShownTable(), first);  // moving through the tree shows nothing yet
    const TZRTableData* chosen = table();
    w.Press(Qt::Key_Return);
    QCOMPARE(document.ShownTable(), chosen);
    CheckViewsAgree(w);

    // From code: the first table again, the tree follows.
    QVERIFY(document.ShowTable(first));
    CheckViewsAgree(w);
  }

  // A value typed into the grid is the document's at once: both docks show
  // it, and Edit > Undo (Ctrl+Z) takes it back in all of them.
  void anEditTypedInTheGridIsSeenByTheDocksAndUndoneInAllOfThem() {
    TWindow w;
    QVERIFY(w.Open());
    ShowDocks(w);
    const TZRTableData* table = w.window.MapEditor()->Document().ShownTable();
    const double before = table->GetValue(4, 2);
    w.Select(4, 2, 4, 2);
    Type(QStringLiteral("40"));
    QCOMPARE(table->GetValue(4, 2), 40.0);
    CheckViewsAgree(w);
    QVERIFY(ShownTitle(w.window).contains(QStringLiteral(" * - ")));

    // Return stores it and goes on editing the next cell; Escape leaves
    // that cell's editor.
    w.Press(Qt::Key_Return);
    w.Press(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), w.Grid());
    QCOMPARE(table->GetValue(4, 2), 40.0);
    CheckViewsAgree(w);
    w.Press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table->GetValue(4, 2), before);
    QCOMPARE(w.Grid()->Cells(5, 3), TZRTableModel::FormatValue(before, table->Decimals()));
    CheckViewsAgree(w);
    QCOMPARE(w.window.StatusPanel(1)->text(), QStringLiteral("Undone: Cell Edit"));
  }

  // Opening another map while a table of the modified one is shown: every
  // view lets go of the old map's tables before it goes (ASan watches) and
  // shows the new map's; the title names the new file, not modified.
  void aMapOpenedWhileATableIsShownLeavesNoViewOnTheOldOne() {
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.lvm"));
    QVERIFY(QFile::copy(kExample, other));
    TWindow w;
    QVERIFY(w.Open());
    ShowDocks(w);
    w.Select(1, 1, 1, 1);
    Type(QStringLiteral("12"), Qt::Key_Return);
    QVERIFY(ShownTitle(w.window).startsWith(QStringLiteral("example.lvm * - ")));
    const TZRMap* old = w.window.MapEditor()->Document().Map();

    w.answers.next = {ChooseFile(other), Click(QMessageBox::Discard)};
    w.Press(Qt::Key_O, Qt::ControlModifier);
    QVERIFY(w.answers.next.empty());
    const TMapDocument& document = w.window.MapEditor()->Document();
    QVERIFY(document.Map() != old);
    QCOMPARE(document.FileName(), other);
    QVERIFY(!document.Modified());
    QVERIFY(ShownTitle(w.window).startsWith(QStringLiteral("other.lvm - ")));
    QVERIFY(document.ShownTable() != nullptr);
    CheckViewsAgree(w);
    // Every view draws again from what it holds now.
    w.window.grab();
    w.window.LineDock()->grab();
    w.window.SurfaceDock()->grab();
    QCOMPARE(w.Value(1, 1), document.ShownTable()->GetValue(1, 1));
  }
};

QTEST_MAIN(EditingTests)
#include "editing_tests.moc"
