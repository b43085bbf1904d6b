// The map open dialog with its preview, the map position picker, the demote
// options and the questions of a map send asked with them.
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/mapsendquestions.h"
#include "dialogs/zrmapopendialog.h"
#include "map/build/demoteselection.h"
#include "map/transfer/zrmapmanager.h"
#include "mapsamples.h"
#include "recordedquestions.h"

using mapsamples::SplitTunerMap;
using mapsamples::TableCells;

namespace {

// Item texts in row order, so a whole list box can be compared with one QStringList.
QStringList ListLines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// Tab texts in tab order.
QStringList TabNames(const QTabBar* tabs) {
  QStringList names;
  for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i);
  return names;
}

// Answers the position picker by selecting the item of `number` and
// pressing OK; -1 presses Cancel.
std::function<void(QDialog&)> PickPosition(std::int32_t number) {
  // qobject_cast yields null, and QVERIFY fails, when a dialog other than the picker was run;
  // items are matched by the number kept under Qt::UserRole rather than by row, because list mode
  // shows positions in map order.
  return [number](QDialog& dialog) {
    auto* form = qobject_cast<TFormMapPosition*>(&dialog);
    QVERIFY(form != nullptr);
    // Returning the click's void result just ends the lambda after Cancel.
    if (number < 0) return form->ButtonCancel()->click();
    // Every item carrying the number is selected; when none matches, OK is still clicked.
    for (int i = 0; i < form->ListBox()->count(); ++i) {
      if (form->ListBox()->item(i)->data(Qt::UserRole).toInt() == number)
        form->ListBox()->item(i)->setSelected(true);
    }
    form->ButtonOK()->click();
  };
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // True only when the file opened and every byte was written.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class MapDialogsTests : public QObject {
  Q_OBJECT

 private:
  // Holds every file the tests use and is removed with the test object.
  QTemporaryDir folder_;
  // Set in initTestCase and read by later slots: the two saved maps, a text file, a broken map
  // file and a subfolder.
  QString lvm_, upperCase_, text_, broken_, subfolder_;

  QString Saved(TZRMap& map, const QString& name) {
    const QString path = folder_.filePath(name);
    // The path is passed in the local file-name encoding; an empty result means SaveFile returned
    // non-zero, which initTestCase checks.
    return TZRMapManager().SaveFile(map, QFile::encodeName(path).toStdString()) == 0 ? path : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // A map file holds one position, number 1.
    auto map = testmaps::BasicTunerMap({1});
    // Version 7 and these notes of position 1 are what the open dialog previews for this file.
    map->TunerMap()->MapVersion = 7;
    map->TunerMap()->Positions.Find(1)->Notes = "Street, 91 octane";
    lvm_ = Saved(*map, QStringLiteral("street.lvm"));
    auto second = testmaps::BasicTunerMap({1});
    second->TunerMap()->MapVersion = 4;
    // The upper-case extension shows the map extension is matched without regard to case.
    upperCase_ = Saved(*second, QStringLiteral("second.LVM"));
    QVERIFY(!lvm_.isEmpty() && !upperCase_.isEmpty());
    text_ = folder_.filePath(QStringLiteral("readme.txt"));
    broken_ = folder_.filePath(QStringLiteral("broken.lvm"));
    subfolder_ = folder_.filePath(QStringLiteral("maps"));
    QVERIFY(WriteFile(text_, "not a map\n"));
    // 300 identical bytes under a map extension, which the preview shows as nothing.
    QVERIFY(WriteFile(broken_, QByteArray(300, '\x5a')));
    QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("maps")));
  }

  // Each case previews the good map first, so that a clear shows.
  void openDialogPreviewsVersionAndNotesOfPositionOne_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("shown");  // version, notes
    // Empty version and notes, expected for every path the dialog cannot read as a map.
    const QStringList nothing{"", ""};
    QTest::newRow("own map file") << lvm_ << QStringList{"7", "Street, 91 octane"};
    // The second map's notes were never set, so it shows what BasicTunerMap gave position 1.
    QTest::newRow("upper-case extension") << upperCase_ << QStringList{"4", "notes of 1"};
    // A sample in the other map format, previewed after import.
    QTest::newRow("foreign map, imported") << QStringLiteral(VQM_SAMPLE) << QStringList{"7", "old engine"};
    QTest::newRow("folder") << subfolder_ << nothing;
    QTest::newRow("text file") << text_ << nothing;
    QTest::newRow("unreadable map file") << broken_ << nothing;
    QTest::newRow("missing file") << folder_.filePath(QStringLiteral("gone.lvm")) << nothing;
    QTest::newRow("nothing selected") << QString() << nothing;
  }
  void openDialogPreviewsVersionAndNotesOfPositionOne() {
    QFETCH(QString, path);
    QFETCH(QStringList, shown);
    TZRMapOpenDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Open Map File"));
    // Previewing the good map first means each empty case must clear its fields, not merely leave
    // them unset.
    dialog.UpdatePreview(lvm_);
    QCOMPARE(dialog.VersionField()->text(), QStringLiteral("7"));
    dialog.UpdatePreview(path);
    QCOMPARE(dialog.VersionField()->text(), shown[0]);
    QCOMPARE(dialog.NotesMemo()->toPlainText(), shown[1]);
    // A preview map is held exactly when a version is shown.
    QCOMPARE(dialog.PreviewMap() != nullptr, !shown[0].isEmpty());
  }

  // The user moves through the file list: each file or folder becomes the
  // current one in the dialog's list view.
  void openDialogFollowsTheSelection() {
    TZRMapOpenDialog dialog(nullptr);
    dialog.setDirectory(folder_.path());
    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view != nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(view->model());
    QVERIFY(files != nullptr);
    // QFileSystemModel loads a folder in the background, so the test waits up to 10 seconds for
    // the five entries written in initTestCase.
    QVERIFY(QTest::qWaitFor([&] { return files->rowCount(view->rootIndex()) >= 5; }, 10000));
    auto select = [&](const QString& path) {
      // Changing the view's current index is how the selection reaches the dialog's preview.
      view->selectionModel()->setCurrentIndex(files->index(path), QItemSelectionModel::ClearAndSelect);
    };
    select(lvm_);
    QCOMPARE(dialog.VersionField()->text(), QStringLiteral("7"));
    QCOMPARE(dialog.NotesMemo()->toPlainText(), QStringLiteral("Street, 91 octane"));
    QVERIFY(dialog.PreviewPanel()->isVisible());
    // Selecting a folder clears the version shown for the previous map.
    select(subfolder_);
    QVERIFY(dialog.VersionField()->text().isEmpty());
    select(upperCase_);
    QCOMPARE(dialog.VersionField()->text(), QStringLiteral("4"));
    select(text_);
    QVERIFY(dialog.VersionField()->text().isEmpty());
    QVERIFY(dialog.NotesMemo()->toPlainText().isEmpty());
  }

  void positionPickerTargetModeMarksOccupiedNumbers() {
    // While it lives, run dialogs are handed to answerDialog, yes/no questions are recorded in
    // asked and answered with answer, and dialogsRun counts the dialogs.
    TRecordedQuestions questions;
    auto map = testmaps::BasicTunerMap({3, 1});
    questions.answerDialog = [&](QDialog& dialog) {
      auto& form = *qobject_cast<TFormMapPosition*>(&dialog);
      const QStringList lines = ListLines(form.ListBox());
      // Target mode lists positions 1 to 10 in order and marks 1 and 3 occupied, though the map
      // holds them as 3, 1.
      QCOMPARE(lines.size(), 10);
      for (int n = 1; n <= 10; ++n) {
        const bool occupied = n == 1 || n == 3;
        QCOMPARE(lines[n - 1],
                 QStringLiteral("Map Position %1  [%2]").arg(n).arg(occupied ? "Occupied" : "Empty"));
      }
      PickPosition(5)(dialog);
    };
    // Choose returns the picked number; 5 is an empty position.
    QCOMPARE(TFormMapPosition::Choose(nullptr, map->TunerMap(), true), std::optional<std::int32_t>(5));

    questions.answerDialog = [&](QDialog& dialog) {
      auto& form = *qobject_cast<TFormMapPosition*>(&dialog);
      QCOMPARE(ListLines(form.ListBox()).front(), QStringLiteral("Map Position 1"));
    };
    // Without a map, lines carry no Occupied/Empty marker, and leaving the dialog without OK gives
    // nullopt.
    QCOMPARE(TFormMapPosition::Choose(nullptr, nullptr, true), std::nullopt);
  }

  void positionPickerListModeOffersThePositionsInListOrder() {
    TRecordedQuestions questions;
    // List mode keeps the map's own order 3, 1, 7.
    auto map = testmaps::BasicTunerMap({3, 1, 7});
    questions.answerDialog = [&](QDialog& dialog) {
      auto& form = *qobject_cast<TFormMapPosition*>(&dialog);
      QCOMPARE(ListLines(form.ListBox()),
               (QStringList{"Map Position 3", "Map Position 1", "Map Position 7"}));
      PickPosition(7)(dialog);
    };
    QCOMPARE(TFormMapPosition::Choose(nullptr, map->TunerMap(), false), std::optional<std::int32_t>(7));
    // Cancel makes Choose return nullopt.
    questions.answerDialog = PickPosition(-1);
    QCOMPARE(TFormMapPosition::Choose(nullptr, map->TunerMap(), false), std::nullopt);
  }

  void positionPickerOKFollowsTheSelectionAndDoubleClickConfirms() {
    TRecordedQuestions questions;
    auto map = testmaps::BasicTunerMap({1, 2});
    TFormMapPosition form(nullptr, map->TunerMap());
    // Target mode is set on the built form before Execute fills its list.
    form.TargetMode = true;
    questions.answerDialog = [&](QDialog&) {
      // The first position is selected at once: OK and Return take it.
      QListWidget& list = *form.ListBox();
      // The first row is selected on opening, and OK is the default button, so Return confirms at
      // once.
      QVERIFY(list.item(0)->isSelected());
      QVERIFY(form.ButtonOK()->isEnabled());
      QVERIFY(form.ButtonOK()->isDefault());
      // OK is enabled only while a row is selected.
      list.clearSelection();
      QVERIFY(!form.ButtonOK()->isEnabled());
      list.item(1)->setSelected(true);
      QVERIFY(form.ButtonOK()->isEnabled());
      list.clearSelection();
      QVERIFY(!form.ButtonOK()->isEnabled());
      // In target mode row 3 is position 4; the double-click alone confirms and hides the dialog.
      list.item(3)->setSelected(true);
      emit list.itemDoubleClicked(list.item(3));
      QVERIFY(!form.isVisible());
    };
    QVERIFY(form.Execute());
    QCOMPARE(form.ChosenPosition, 4);
  }

  void demotingCylinderTablesToBasicOffersOneTabWithBoth() {
    TRecordedQuestions questions;
    auto map = SplitTunerMap(ZRModeCylinder);
    // A target AFR table over the same axes is not offered for the fuel.
    map->TunerMap()->Wideband.Bytes[4] = 1;
    TZRMapBuilder().BuildTables(*map->TunerMap(), 1, ZRAxisRpm, ZRAxisTps, ZRKindTargetAfr, ZRModeBasic);
    // Two cylinder fuel tables plus the one target AFR table.
    QCOMPARE(map->TunerMap()->Positions.Find(1)->Tables.Count(), 3);
    // Axes and kind of the tables, position 1, the map and the target mode Basic.
    TFormDemoteOption form(nullptr, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1, map.get(), ZRModeBasic);
    QCOMPARE(form.LabelPosition()->text(), QStringLiteral("Map Position 1"));
    QCOMPARE(form.LabelFrom()->text(), QStringLiteral("Demoting from 'Cylinder Advanced'"));
    QCOMPARE(form.LabelTo()->text(), QStringLiteral("To 'Basic'."));
    questions.answerDialog = [&](QDialog&) {
      // The Basic tab offers only the two fuel tables, not the AFR table over the same axes.
      QCOMPARE(TabNames(form.TabControl()), QStringList{"Basic"});
      QCOMPARE(ListLines(form.ListBox()), (QStringList{"Table Cylinder 1", "Table Cylinder 2"}));
      form.ListBox()->item(1)->setSelected(true);
      form.ButtonOK()->click();
    };
    QVERIFY(form.Execute());
    // A selection was made, so no question about empty sections was asked.
    QVERIFY(questions.asked.isEmpty());
    // Entry 0 belongs to the single tab; it keeps one entry per offered table with its Selected
    // flag.
    const TDemoteTableList& tables = form.Selections->Get(0)->Tables;
    QCOMPARE(tables.Count(), 2);
    QVERIFY(!tables.Get(0)->Selected);
    QVERIFY(tables.Get(1)->Selected);
  }

  void aSectionWithoutSelectionIsAskedAboutAndTabsKeepTheirSelections() {
    TRecordedQuestions questions;
    // On the three-gear engine, position 1 holds 2 cylinders times 3 gears, 6 tables; demoting to
    // per cylinder gives one tab per cylinder with its three gear tables.
    auto map = SplitTunerMap(ZRModeCylinderAndGear);
    TFormDemoteOption form(nullptr, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1, map.get(), ZRModeCylinder);
    QCOMPARE(form.LabelFrom()->text(), QStringLiteral("Demoting from 'Cylinder and Gear Advanced'"));
    QCOMPARE(form.LabelTo()->text(), QStringLiteral("To 'Cylinder Advanced'."));
    questions.answerDialog = [&](QDialog&) {
      QCOMPARE(TabNames(form.TabControl()), (QStringList{"Cylinder 1", "Cylinder 2"}));
      QCOMPARE(ListLines(form.ListBox()), (QStringList{"Table Cylinder 1 Gear 1", "Table Cylinder 1 Gear 2",
                                                       "Table Cylinder 1 Gear 3"}));
      form.ListBox()->item(0)->setSelected(true);
      form.ListBox()->item(2)->setSelected(true);
      // Switching tabs reloads the list with cylinder 2's tables and no selection.
      form.TabControl()->setCurrentIndex(1);
      QCOMPARE(ListLines(form.ListBox()).front(), QStringLiteral("Table Cylinder 2 Gear 1"));
      QVERIFY(form.ListBox()->selectedItems().isEmpty());

      // Refusing the question keeps the dialog open for the user to select more.
      questions.answer = false;
      form.ButtonOK()->click();
      QVERIFY(form.isVisible());
      QCOMPARE(questions.asked.size(), 1);
      QCOMPARE(
          questions.asked.front(),
          QStringLiteral("The following sections do not have a selection:\r\n\r\n   - Cylinder 2\r\n"
                         "\r\nThese sections will result with zero tables.\r\nDo you wish to continue?"));
      // Back on tab 0, the two rows selected before the switch are still selected.
      form.TabControl()->setCurrentIndex(0);
      QCOMPARE(form.ListBox()->selectedItems().size(), 2);
      QVERIFY(form.ListBox()->item(0)->isSelected() && form.ListBox()->item(2)->isSelected());

      questions.answer = true;
      form.ButtonOK()->click();
      QVERIFY(!form.isVisible());
    };
    QVERIFY(form.Execute());
    // The counts stored per section: two tables for cylinder 1, none for cylinder 2.
    QCOMPARE(form.Selections->Get(0)->SelectedCount(), 2);
    QCOMPARE(form.Selections->Get(1)->SelectedCount(), 0);
  }

  void aPositionTheMapDoesNotHoldGivesNoTabsAndConfirmsAtOnce() {
    TRecordedQuestions questions;
    auto map = SplitTunerMap(ZRModeCylinder);
    // Position 9 is not in the map, so there are no sections and OK asks nothing.
    TFormDemoteOption form(nullptr, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 9, map.get(), ZRModeBasic);
    questions.answerDialog = [&](QDialog&) {
      QCOMPARE(form.TabControl()->count(), 0);
      QCOMPARE(form.ListBox()->count(), 0);
      form.ButtonOK()->click();
    };
    QVERIFY(form.Execute());
    QVERIFY(questions.asked.isEmpty());
  }

  // The send's questions as the editor asks them: the demotion through the
  // dialog (the selections outlive it), the target position through the
  // picker, the overwrite and the missing backup as yes/no questions.
  void sendQuestionsAskThroughTheDialogs() {
    TRecordedQuestions questions;
    const TMapSendQuestions send = MapSendQuestions(nullptr);
    auto gearSplit = SplitTunerMap(ZRModeGear);
    // Selects rows 0, 2 and so on; of the gear tables holding 10, 20 and 30 that is 10 and 30.
    questions.answerDialog = [&](QDialog& dialog) {
      auto& form = *qobject_cast<TFormDemoteOption*>(&dialog);
      for (int i = 0; i < form.ListBox()->count(); i += 2) form.ListBox()->item(i)->setSelected(true);
      form.ButtonOK()->click();
    };
    TMapSendWorkflow workflow;
    workflow.Questions = send;
    // Prepare runs the answerer twice before the map is sent.
    QVERIFY(workflow.Prepare(*gearSplit).Sent());
    QCOMPARE(questions.dialogsRun, 2);
    const TZRMap& demoted = *workflow.Map();
    QCOMPARE(demoted.TunerMap()->Positions.Find(1)->Tables.Count(), 1);
    // The demoted table holds (10 + 30) / 2 = 20 in each of its 6 cells, while position 2 is
    // untouched.
    QCOMPARE(TableCells(demoted, 1), std::vector<double>(6, 20));
    QCOMPARE(TableCells(demoted, 2), TableCells(*gearSplit, 2));

    questions.answerDialog = PickPosition(2);
    // ChoosePosition opens the picker, and PickPosition finds position 2 by its stored number.
    QCOMPARE(send.ChoosePosition(*gearSplit->TunerMap()), std::optional<std::int32_t>(2));
    questions.answerDialog = PickPosition(-1);
    QCOMPARE(send.ChoosePosition(*gearSplit->TunerMap()), std::nullopt);

    questions.answer = false;
    // The refusal is returned as is, and the question names the position.
    QVERIFY(!send.ConfirmOverwrite(2));
    QCOMPARE(questions.asked.last(), QStringLiteral("The map currently contains tables in position 2.\r\n"
                                                    "Do you wish to continue and overwrite it?"));
    questions.answer = true;
    // The reason is placed after a colon and a full stop is added.
    QVERIFY(send.SendWithoutBackup("the module reports no serial number"));
    QCOMPARE(questions.asked.last(),
             QStringLiteral("The module's map could not be backed up: the module reports "
                            "no serial number.\r\nDo you wish to send the map without a "
                            "backup?"));
  }
};

QTEST_MAIN(MapDialogsTests)
#include "mapdialogs_tests.moc"
