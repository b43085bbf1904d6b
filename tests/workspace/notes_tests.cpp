// The notes pane: one tab per map position in number order, the memo
// editing the selected position's notes in the manager's copy, and the
// owner copying them into its map when told.
#include "mapfixtures.h"
#include "recordedquestions.h"
#include "workspace/map/notesmanager.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>

#include <memory>

namespace {

// A tuner map whose positions are listed 2, 0, 1, each with a fuel table
// and its notes.
std::unique_ptr<TZRMap> MapWithNotes() {
  using namespace mapfixtures;
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  for (int number : {2, 0, 1}) {
    TZRAxis* tps = AddAxis(tuner, number, ZRAxisTps, {0, 100});
    AddHeader(tuner, *AddTable(tuner, number, ZRKindFuel, tps, AddRpmAxis(tuner, number, 1000, 2000, 1000)), 208);
    tuner.Positions.Find(number)->Notes = "notes of " + std::to_string(number);
  }
  return map;
}

struct Notes {
  QTabBar tabs;
  QPlainTextEdit memo;
  TNotesManager manager{&tabs, &memo};
};

QStringList TabTexts(const QTabBar& tabs) {
  QStringList texts;
  for (int i = 0; i < tabs.count(); ++i) texts << tabs.tabText(i);
  return texts;
}

}  // namespace

class NotesTests : public QObject {
  Q_OBJECT

 private slots:
  void tabsInNumberOrderAndEditsReachTheMap() {
    Notes notes;
    std::unique_ptr<TZRMap> map = MapWithNotes();
    // What the map editor does when told: copy every position's notes back.
    QObject::connect(&notes.manager, &TNotesManager::NotesEdited, [&] {
      for (TZRPosition* position : map->TunerMap()->Positions.Hold())
        position->Notes = notes.manager.GetNote(position->Number).toStdString();
    });
    notes.manager.SetMap(map.get());
    QCOMPARE(TabTexts(notes.tabs), (QStringList{"Map 0", "Map 1", "Map 2"}));
    QCOMPARE(notes.memo.toPlainText(), QStringLiteral("notes of 0"));

    notes.tabs.setCurrentIndex(2);
    QCOMPARE(notes.memo.toPlainText(), QStringLiteral("notes of 2"));
    QSignalSpy edited(&notes.manager, &TNotesManager::NotesEdited);
    notes.memo.selectAll();
    QTest::keyClicks(&notes.memo, "rich at the top");
    QVERIFY(!edited.isEmpty());
    QCOMPARE(map->TunerMap()->Positions.Find(2)->Notes, std::string("rich at the top"));
    QCOMPARE(map->TunerMap()->Positions.Find(1)->Notes, std::string("notes of 1"));

    notes.manager.SelectPositionTab(1);
    QCOMPARE(notes.tabs.currentIndex(), 1);
    QCOMPARE(notes.memo.toPlainText(), QStringLiteral("notes of 1"));
    notes.manager.SelectPositionTab(9);  // no such tab: nothing changes
    QCOMPARE(notes.tabs.currentIndex(), 1);
  }

  // Showing notes never stores them: rebuilding the tabs (no tab selected
  // yet, which reads as position 0) keeps position 0's notes.
  void rebuildingTheTabsEditsNoNotes() {
    Notes notes;
    std::unique_ptr<TZRMap> map = MapWithNotes();
    QSignalSpy edited(&notes.manager, &TNotesManager::NotesEdited);
    notes.manager.SetMap(map.get());
    notes.tabs.setCurrentIndex(2);
    notes.manager.SetMap(map.get());
    notes.manager.SetMap(nullptr);
    QVERIFY(edited.isEmpty());
    QCOMPARE(notes.tabs.count(), 0);
    QCOMPARE(notes.memo.toPlainText(), QString());
    notes.manager.SetMap(map.get());
    QCOMPARE(notes.manager.GetNote(0), QStringLiteral("notes of 0"));
    QCOMPARE(notes.manager.GetNote(7), QString());
  }
  // The count in the memo's corner follows the typing; past the tuner
  // module's 127 characters it is marked.
  void countAndLimitWhileTyping() {
    Notes notes;
    std::unique_ptr<TZRMap> map = MapWithNotes();
    notes.manager.SetMap(map.get());
    notes.memo.resize(300, 120);
    notes.memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notes.memo));
    const QLabel* count = notes.manager.CountLabel();
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("10 / 127"));  // "notes of 0"
    QVERIFY(notes.memo.rect().contains(count->geometry()));
    notes.memo.selectAll();
    QTest::keyClicks(&notes.memo, QString(127, QLatin1Char('a')));
    QCOMPARE(count->text(), QStringLiteral("127 / 127"));
    QVERIFY(!count->property("over").toBool());
    QTest::keyClicks(&notes.memo, "bc");
    QCOMPARE(count->text(), QStringLiteral("129 / 127"));
    QVERIFY(count->property("over").toBool());
    notes.manager.SetMap(nullptr);
    QVERIFY(!count->isVisible());
  }

  // A send that would cut notes asks first; the older modules keep 255.
  void sendAsksBeforeCuttingNotes() {
    TRecordedQuestions questions;
    questions.answer = false;
    std::unique_ptr<TZRMap> map = MapWithNotes();
    QVERIFY(TNotesManager::ConfirmNotesCut(*map));
    QVERIFY(questions.asked.isEmpty());

    map->TunerMap()->Positions.Find(1)->Notes = std::string(200, 'x');
    TZRDeviceMap& primary = *map->GetDeviceMap(ZRModulePrimary);
    mapfixtures::AddTable(primary, 1, ZRKindFuel, mapfixtures::AddAxis(primary, 1, ZRAxisTps, {0, 100}),
                          mapfixtures::AddRpmAxis(primary, 1, 1000, 2000, 1000));
    primary.Positions.Find(1)->Notes = std::string(255, 'y');
    QVERIFY(!TNotesManager::ConfirmNotesCut(*map));
    QCOMPARE(questions.asked.size(), 1);
    QVERIFY2(questions.asked.front().startsWith(
                 "The notes of position 1 have 200 characters; the module keeps 127.\r\nDo you wish to send"),
             qPrintable(questions.asked.front()));
    questions.answer = true;
    primary.Positions.Find(1)->Notes = std::string(256, 'y');
    QVERIFY(TNotesManager::ConfirmNotesCut(*map));
    QCOMPARE(questions.asked.size(), 2);
    QVERIFY(questions.asked.back().contains("have 256 characters; the module keeps 255."));
  }
};

QTEST_MAIN(NotesTests)
#include "notes_tests.moc"
