// The map tools menu: its items, and each position tool on the map it was
// given, answered through the question seam.
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "mapsamples.h"
#include "recordedquestions.h"
#include "workspace/map/maptoolsmenu.h"

using mapsamples::NotesOf;
using mapsamples::SplitTunerMap;
using mapsamples::TableCells;

namespace {

// Sorted, so the comparison does not depend on the order Hold() gives.
std::vector<std::int32_t> Numbers(const TZRMap& map) {
  std::vector<std::int32_t> numbers;
  for (const TZRPosition* position : map.TunerMap()->Positions.Hold()) numbers.push_back(position->Number);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Answers the position picker with `number`; -1 cancels it.
std::function<void(QDialog&)> PickPosition(std::int32_t number) {
  // Picks by row number - 1, which holds only in target mode, where rows are positions 1 upwards
  // in order; hence the TargetMode check.
  return [number](QDialog& dialog) {
    auto* form = qobject_cast<TFormMapPosition*>(&dialog);
    QVERIFY(form != nullptr);
    QVERIFY(form->TargetMode);
    if (number < 0) return form->ButtonCancel()->click();
    form->ListBox()->item(number - 1)->setSelected(true);
    form->ButtonOK()->click();
  };
}

// The menu of the main window with the tools built into it.
struct TToolsFixture {
  QWidget window;
  // The members are initialised in declaration order: the menu, owned by window, exists before
  // tools is built into it, and the spy is made after tools.
  QMenu* menu = new QMenu(QStringLiteral("Map Tools"), &window);
  TMapToolsMenu tools{menu};
  QSignalSpy changed{&tools, &TMapToolsMenu::MapChanged};

  TMapToolsPositionMenu& Position(std::int32_t number) {
    for (TMapToolsPositionMenu* positionMenu : tools.PositionMenus()) {
      if (positionMenu->Position() == number) return *positionMenu;
    }
    // qFatal ends the test run when no sub-menu has that number.
    qFatal("no sub-menu for position %d", number);
  }
  QStringList Items() const {
    QStringList items;
    for (const QAction* action : menu->actions()) items << action->text();
    return items;
  }
};

}  // namespace

class MapToolsTests : public QObject {
  Q_OBJECT

 private slots:
  void itemsFollowTheMap() {
    TToolsFixture f;
    // With no map, the menu holds one disabled placeholder item.
    QCOMPARE(f.Items(), QStringList{"No Map Opened"});
    QVERIFY(!f.menu->actions().front()->isEnabled());

    f.tools.SetMap(testmaps::BasicTunerMap({3, 1}).get());
    // Sub-menus are sorted by number, though the map holds 3, 1.
    QCOMPARE(f.Items(), (QStringList{"Map Position 1", "Map Position 3"}));
    TMapToolsPositionMenu& first = f.Position(1);
    QVERIFY(first.ItemBasic()->isChecked());
    QVERIFY(!first.ItemAdvanced()->isChecked());
    // A basic map shows Basic checked and a resolution of 500.
    QVERIFY(first.ItemResolution(500)->isChecked());
    QVERIFY(!first.ItemResolution(250)->isChecked());
    QVERIFY(first.ItemDelete()->isEnabled());

    f.tools.SetMap(testmaps::BasicTunerMap({1}).get());
    QCOMPARE(f.Items(), QStringList{"Map Position 1"});
    // With a single position its Delete item is disabled.
    QVERIFY(!f.Position(1).ItemDelete()->isEnabled());
    f.tools.SetMap(nullptr);
    QCOMPARE(f.Items(), QStringList{"No Map Opened"});
    // SetMap alone never emits MapChanged.
    QCOMPARE(f.changed.count(), 0);
  }

  // Positions 1 and 2 hold cells 10 + c + r and 20 + c + r; each case runs
  // one tool on position 1 and names what positions 1, 2 and 3 hold after
  // it, by the position they came from (0: none).
  void moveAndCopy_data() {
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("target");
    QTest::addColumn<std::vector<int>>("from");
    QTest::addColumn<bool>("changes");
    // from lists, for positions 1, 2 and 3, the source of each one's tables and notes: moving 1
    // onto 2 swaps them, giving {2, 1, 0}.
    QTest::newRow("move onto an occupied position swaps") << true << 2 << std::vector<int>{2, 1, 0} << true;
    QTest::newRow("move onto an empty position") << true << 3 << std::vector<int>{0, 2, 1} << true;
    QTest::newRow("copy overwrites and keeps the source") << false << 2 << std::vector<int>{1, 1, 0} << true;
    QTest::newRow("copy onto an empty position") << false << 3 << std::vector<int>{1, 2, 1} << true;
    QTest::newRow("copy onto itself changes nothing") << false << 1 << std::vector<int>{1, 2, 0} << false;
    // A target of -1 cancels the picker, so the map is left as it was.
    QTest::newRow("cancelled move") << true << -1 << std::vector<int>{1, 2, 0} << false;
  }
  void moveAndCopy() {
    QFETCH(bool, move);
    QFETCH(int, target);
    QFETCH(std::vector<int>, from);
    QFETCH(bool, changes);
    TRecordedQuestions questions;
    questions.answerDialog = PickPosition(target);
    TToolsFixture f;
    const auto original = testmaps::BasicTunerMap({1, 2});
    f.tools.SetMap(original.get());
    TMapToolsPositionMenu& first = f.Position(1);
    (move ? first.ItemMove() : first.ItemCopy())->trigger();

    // Exactly one picker run and no yes/no question, even when the copy overwrites position 2.
    QCOMPARE(questions.dialogsRun, 1);
    QVERIFY(questions.asked.isEmpty());
    QCOMPARE(f.changed.count(), changes ? 1 : 0);
    const TZRMap& result = *f.tools.Map();
    for (std::int32_t p = 1; p <= 3; ++p) {
      const int source = from[static_cast<std::size_t>(p - 1)];
      // The original map is the reference: cells and notes of each position must equal those of
      // its source position.
      QCOMPARE(TableCells(result, p), source == 0 ? std::vector<double>{} : TableCells(*original, source));
      QCOMPARE(NotesOf(result, p), source == 0 ? std::string("(none)") : NotesOf(*original, source));
    }
    // One sub-menu per position that holds something after the tool.
    QCOMPARE(f.tools.PositionMenus().size(),
             static_cast<std::size_t>(
                 std::count_if(from.begin(), from.end(), [](int source) { return source != 0; })));
  }

  void resolution() {
    TRecordedQuestions questions;
    TToolsFixture f;
    auto map = testmaps::BasicTunerMap({1});
    // The step is set before SetMap, so the sub-menu reads 250 from the map.
    map->TunerMap()->SetRpmStep(1, 250);
    f.tools.SetMap(map.get());
    QCOMPARE(f.Position(1).RpmStep(), 250);

    // Choosing the step already in use asks nothing and changes nothing.
    f.Position(1).ItemResolution(250)->trigger();
    QVERIFY(questions.asked.isEmpty());
    QCOMPARE(f.changed.count(), 0);
    QVERIFY(f.Position(1).ItemResolution(250)->isChecked());

    questions.answer = false;
    // After a refusal, the triggered 500 item is left unchecked and the step stays 250.
    f.Position(1).ItemResolution(500)->trigger();
    QCOMPARE(questions.asked, QStringList{"This will change RPM resolution for map position 1 to 500.\r\n"
                                          "Do you wish to continue?"});
    QCOMPARE(f.changed.count(), 0);
    QVERIFY(!f.Position(1).ItemResolution(500)->isChecked());

    questions.answer = true;
    f.Position(1).ItemResolution(500)->trigger();
    QCOMPARE(f.changed.count(), 1);
    // Accepting changes the step and emits MapChanged once.
    QCOMPARE(f.tools.Map()->TunerMap()->RpmStep(1), 500);
    QVERIFY(f.Position(1).ItemResolution(500)->isChecked());
  }

  // Two cylinder tables holding 10 and 20 become one Basic table of the
  // average of what the dialog selected.
  void demotingToBasicAveragesTheSelectedTables_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<double>("cell");
    // With tables of 10 and 20: both give (10 + 20) / 2 = 15, cylinder 2 alone gives 20, and an
    // empty selection gives 0.
    QTest::newRow("both cylinders") << QList<int>{0, 1} << 15.0;
    QTest::newRow("cylinder 2 only") << QList<int>{1} << 20.0;
    QTest::newRow("nothing, confirmed") << QList<int>{} << 0.0;
  }
  void demotingToBasicAveragesTheSelectedTables() {
    QFETCH(QList<int>, selected);
    QFETCH(double, cell);
    TRecordedQuestions questions;
    TToolsFixture f;
    const auto map = SplitTunerMap(ZRModeCylinder);
    f.tools.SetMap(map.get());
    QVERIFY(f.Position(1).ItemAdvanced()->isChecked());
    questions.answerDialog = [&](QDialog& dialog) {
      auto& form = *qobject_cast<TFormDemoteOption*>(&dialog);
      // TargetMode here holds the mode the demotion goes to, compared with ZRModeBasic.
      QCOMPARE(form.TargetMode, ZRModeBasic);
      QCOMPARE(form.ListBox()->count(), 2);
      for (int line : selected) form.ListBox()->item(line)->setSelected(true);
      form.ButtonOK()->click();
    };
    f.Position(1).ItemBasic()->trigger();

    QCOMPARE(f.changed.count(), 1);
    // The empty-selection question is asked only when nothing was selected, and the demotion still
    // goes ahead.
    QCOMPARE(questions.asked.size(), selected.isEmpty() ? 1 : 0);
    const TZRMap& result = *f.tools.Map();
    QCOMPARE(result.TunerMap()->PositionMode(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps), ZRModeBasic);
    QCOMPARE(result.TunerMap()->Positions.Find(1)->Tables.Count(), 1);
    QCOMPARE(TableCells(result, 1), std::vector<double>(6, cell));
    QCOMPARE(TableCells(result, 2), TableCells(*map, 2));
    QVERIFY(f.Position(1).ItemBasic()->isChecked());
  }

  void cancelledOrRefusedToolsLeaveTheMap() {
    TRecordedQuestions questions;
    questions.answer = false;
    // Closing the dialog without OK and refusing every question must leave every position as it
    // was.
    questions.answerDialog = [](QDialog& dialog) { dialog.close(); };
    TToolsFixture f;
    f.tools.SetMap(SplitTunerMap(ZRModeCylinder).get());
    f.Position(1).ItemBasic()->trigger();
    f.Position(2).ItemAdvanced()->trigger();
    f.Position(2).ItemDelete()->trigger();
    // Only the Basic demotion runs a dialog; Advanced and Delete ask yes/no questions instead.
    QCOMPARE(questions.dialogsRun, 1);
    QCOMPARE(questions.asked,
             (QStringList{"This will advance map position '2' per cylinder.\r\n"
                          "Do you wish to continue?",
                          "This will delete map position '2'.\r\nDo you wish to continue?"}));
    QCOMPARE(f.changed.count(), 0);
    QVERIFY(f.Position(1).ItemAdvanced()->isChecked() && !f.Position(1).ItemBasic()->isChecked());
    QVERIFY(f.Position(2).ItemBasic()->isChecked() && !f.Position(2).ItemAdvanced()->isChecked());
  }

  void advancingGivesEachCylinderTheBasicValues() {
    TRecordedQuestions questions;
    TToolsFixture f;
    const auto map = testmaps::BasicTunerMap({1, 2});
    f.tools.SetMap(map.get());
    f.Position(2).ItemAdvanced()->trigger();
    QCOMPARE(f.changed.count(), 1);
    const TZRMap& result = *f.tools.Map();
    // Advancing to per cylinder makes two tables, each a copy of the basic one.
    QCOMPARE(result.TunerMap()->PositionMode(2, ZRKindFuel, ZRAxisRpm, ZRAxisTps), ZRModeCylinder);
    QCOMPARE(result.TunerMap()->Positions.Find(2)->Tables.Count(), 2);
    QCOMPARE(TableCells(result, 2, 0), TableCells(*map, 2));
    QCOMPARE(TableCells(result, 2, 1), TableCells(*map, 2));
    QVERIFY(f.Position(2).ItemAdvanced()->isChecked());
  }

  void deletingAPosition() {
    TRecordedQuestions questions;
    TToolsFixture f;
    f.tools.SetMap(testmaps::BasicTunerMap({1, 2}).get());
    f.Position(1).ItemDelete()->trigger();
    QCOMPARE(f.changed.count(), 1);
    // Deleting position 1 leaves 2, which, now alone, cannot be deleted.
    QCOMPARE(Numbers(*f.tools.Map()), std::vector<std::int32_t>{2});
    QCOMPARE(f.Items(), QStringList{"Map Position 2"});
    QVERIFY(!f.Position(2).ItemDelete()->isEnabled());
  }

  // The editor's edits reach the tools when the menu is opened: values and
  // notes, in the tools map and in every sub-menu's map.
  void rebuildTakesTheEditorsValuesAndNotes() {
    TRecordedQuestions questions;
    questions.answerDialog = PickPosition(3);
    TToolsFixture f;
    auto editorMap = testmaps::BasicTunerMap({1, 2});
    f.tools.SetMap(editorMap.get());
    TZRPosition& edited = *editorMap->TunerMap()->Positions.Find(1);
    // SetValue takes column then row; (1, 2) is the last of the six cells, which the back() check
    // below reads.
    edited.Tables.Items(0)->SetValue(1, 2, 44);
    edited.Notes = "leaner at cruise";
    // Rebuild takes the editor's current values and notes into the tools.
    f.tools.Rebuild(editorMap.get());
    QCOMPARE(TableCells(*f.tools.Map(), 1), TableCells(*editorMap, 1));

    // The copy goes to position 3, the picker's answer, and carries the rebuilt values and notes.
    f.Position(1).ItemCopy()->trigger();
    QCOMPARE(f.changed.count(), 1);
    QCOMPARE(TableCells(*f.tools.Map(), 3), TableCells(*editorMap, 1));
    QCOMPARE(TableCells(*f.tools.Map(), 3).back(), 44.0);
    QCOMPARE(NotesOf(*f.tools.Map(), 3), std::string("leaner at cruise"));
  }
};

QTEST_MAIN(MapToolsTests)
#include "maptools_tests.moc"
