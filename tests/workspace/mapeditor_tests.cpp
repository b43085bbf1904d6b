// The map editor offscreen, against a module simulated on the virtual HID
// bus through the whole device stack: open, change, send into one position,
// get, the connect read, save, and the module leaving in the middle.
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <deque>
#include <memory>

#include "testhome.h"
#include "components/stringgridpanel.h"
#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/questions.h"
#include "editorbench.h"
#include "livemodule.h"
#include "map/build/mapeditorrules.h"
#include "map/model/zrmapmode.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/mapgetworkflow.h"
#include "map/transfer/zrmapmanager.h"
#include "shell/widgets/core.h"
#include "transfertestmaps.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/maptoolsmenu.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

// Command codes passed to the simulated module's FailCommand, so that a chosen occurrence of a
// memory read or write unplugs the module partway through a get or a send.
constexpr std::uint16_t kReadMemory = 0x0003;
constexpr std::uint16_t kWriteMemory = 0x0004;
// Both paths are fixed at compile time from VELTRO_SOURCE_DIR, so the tests read files from the
// source tree; kForeign is opened without any module to check what an import keeps.
const QString kExample = QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm");
const QString kForeign =
    QStringLiteral(VELTRO_SOURCE_DIR "/fuzz/corpus/vqmimport/two-cylinders-per-cylinder.vqm");

// Answers the editor's questions from queues; an empty queue answers No
// (or Cancel). Records what was asked and told.
class TAnswers : public TQuestions {
 public:
  // Install registers this object as the question handler, and the destructor installs null again,
  // so questions are answered from these queues only while this TAnswers lives.
  TAnswers() { Install(this); }
  ~TAnswers() override { Install(nullptr); }

  void Inform(const QString& text, Tone) override { informed << text; }
  // Each question is recorded before it is answered, so tests can check both the count and the
  // wording; yes = {true, true} answers the first two questions Yes and any later one No.
  bool Ask(const QString& text) override {
    asked << text;
    return Next(yes, false);
  }
  // Dialogs are told apart by concrete type. A file dialog takes the next queued path, and an
  // empty queue cancels it, which is how a test ends a save once its paths run out. Any other
  // dialog is rejected without being shown.
  int Run(QDialog& dialog) override {
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      ++fileDialogs;
      const QString path = Next(savePaths, QString());
      if (path.isEmpty()) return QDialog::Rejected;
      files->selectFile(path);
      return QDialog::Accepted;
    }
    if (auto* picker = qobject_cast<TFormMapPosition*>(&dialog)) return Pick(*picker);
    if (auto* demote = qobject_cast<TFormDemoteOption*>(&dialog)) return SelectAll(*demote);
    return QDialog::Rejected;
  }

  std::deque<bool> yes;
  std::deque<QString> savePaths;
  std::deque<int> positions;
  QStringList asked;
  QStringList informed;
  int fileDialogs = 0;
  int pickers = 0;
  int demotions = 0;

 private:
  // Pops the front value, or returns `none` when the queue is empty. T is deduced from both
  // arguments, so `none` must have the element type exactly, which is why the callers pass
  // QString() and not a string literal.
  template <class T>
  static T Next(std::deque<T>& queue, T none) {
    if (queue.empty()) return none;
    T value = queue.front();
    queue.pop_front();
    return value;
  }

  // Every old table of the section shown, then OK.
  int SelectAll(TFormDemoteOption& demote) {
    // Selects every listed item and clicks OK with the form shown. Accepted is returned whatever
    // the click did, and `demotions` counts each call.
    ++demotions;
    demote.show();
    for (int i = 0; i < demote.ListBox()->count(); ++i) demote.ListBox()->item(i)->setSelected(true);
    demote.ButtonOK()->click();
    demote.hide();
    return QDialog::Accepted;
  }

  // Picks the position as a user would: its item, then OK.
  int Pick(TFormMapPosition& picker) {
    ++pickers;
    // With no position queued the number is -1, and the loop selects only items whose UserRole
    // data equals it. OK is clicked only when the form has enabled it.
    const int number = Next(positions, -1);
    picker.show();
    for (int i = 0; i < picker.ListBox()->count(); ++i) {
      QListWidgetItem* item = picker.ListBox()->item(i);
      if (item->data(Qt::UserRole).toInt() == number) item->setSelected(true);
    }
    if (picker.ButtonOK()->isEnabled()) picker.ButtonOK()->click();
    picker.hide();
    // The result follows the form's ChosenPosition, not the click, so a position the list lacks
    // gives Rejected whenever the form leaves ChosenPosition below zero.
    return picker.ChosenPosition >= 0 ? QDialog::Accepted : QDialog::Rejected;
  }
};

// The editor on the workspace controls, a module to talk to, answers.
struct TBench : TEditorBench<TAnswers> {
  // A serial number is set up front so connect backups can be written; the backup test clears it
  // to see the failure reported.
  TBench() { editor.MapBackup()->SerialNumber = "LFC000123"; }

  // The module's map as it stands, read apart from the editor.
  std::unique_ptr<TZRMap> ReadModule() {
    auto map = std::make_unique<TZRMap>();
    // The module is read through the same device manager but outside the editor, so tests compare
    // what actually reached it. Any nonzero result gives null, which each caller checks.
    if (TMapGetWorkflow().Receive(*live.devices, live.id, *map) != 0) return nullptr;
    return map;
  }

  // The module leaves and comes back; true once it is connected again.
  bool Replug() {
    // Scans repeat, ten at most, until no device is connected. A scan that does not end within
    // 4000 ms is skipped, and processEvents delivers the scan's end, posted to this thread, before
    // the connected list is read.
    live.module->Unplug();
    for (int scan = 0; scan < 10; ++scan) {
      live.devices->StartScan();
      if (!QTest::qWaitFor([&] { return !live.devices->Scanning(); }, 4000)) continue;
      QCoreApplication::processEvents();
      if (live.devices->ConnectedIds().Snapshot().empty()) break;
    }
    // The session learns of the change before the module is plugged back. The result is false if
    // Plug fails or Connect's scans never find the module again.
    session.Session().DevicesChanged();
    return live.module->Plug() && Connect();
  }

  // Whether `progress` (of the transfer controller) holds a step of
  // `stage`'s transfer.
  static bool HasStage(const QSignalSpy& progress, TMapTransferStage stage) {
    // Each Progress emission the spy recorded is a list of arguments whose first is the stage as
    // an int. The result is true if any recorded step carries `stage`.
    return std::any_of(progress.begin(), progress.end(),
                       [stage](const QList<QVariant>& step) { return step.at(0).toInt() == stage; });
  }
};

// Returns null when the map lacks the position, so a caller that dereferences it directly assumes
// the position is there.
const TZRTableData* FirstTable(const TZRMap& map, std::int32_t position) {
  const TZRPosition* p = map.TunerMap()->Positions.Find(position);
  return p != nullptr ? p->Tables.Items(0) : nullptr;
}

// Differing dimensions fail before any cell is read; cells are then compared with exact
// floating-point inequality.
bool SameValues(const TZRTableData& a, const TZRTableData& b) {
  if (a.ColumnCount() != b.ColumnCount() || a.RowCount() != b.RowCount()) return false;
  for (int c = 0; c < a.ColumnCount(); ++c)
    for (int r = 0; r < a.RowCount(); ++r)
      if (a.GetValue(c, r) != b.GetValue(c, r)) return false;
  return true;
}

// Only the first table of positions 1 and 2 is compared. A missing table in either map counts as a
// difference, so two maps that both lack position 2 compare unequal.
bool SameTunerTables(const TZRMap& a, const TZRMap& b) {
  for (std::int32_t position : {1, 2}) {
    const TZRTableData* x = FirstTable(a, position);
    const TZRTableData* y = FirstTable(b, position);
    if (x == nullptr || y == nullptr || !SameValues(*x, *y)) return false;
  }
  return true;
}

}  // namespace

class MapEditorTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() {
    // If Use fails here, QtTest skips every test of the class. Each test builds its own TBench, so
    // home_ is the only state the tests share.
    QVERIFY(home_.Use());
  }

  void fileMapChangedCellGoesIntoChosenPositionOnly() {
    TBench bench;
    QVERIFY(bench.Connect());
    const std::unique_ptr<TZRMap> before = bench.ReadModule();
    QVERIFY(before);

    QVERIFY(bench.editor.OpenMapFile(kExample));
    QCOMPARE(bench.editor.Document().Map()->TunerMap()->Positions.Count(), 1);
    TZRTableModel* model = bench.editor.GridManager()->Model();
    QVERIFY(model->Table() != nullptr);
    const double original = model->Value(2, 3);
    // Moves the cell 7 away from its value in a direction chosen by the value: 195 becomes 202 and
    // 230 becomes 223.
    QVERIFY(model->SetValue(2, 3, original < 200 ? original + 7 : original - 7));
    const double changed = model->Value(2, 3);
    QVERIFY(changed != original);

    // The picker takes position 2. The two Yes answers go to the notes-length warning and then to
    // the confirmation naming position 2, in the order checked below.
    bench.answers.positions = {2};
    bench.answers.yes = {true, true};
    QVERIFY(bench.Send());
    QCOMPARE(bench.answers.pickers, 1);
    QCOMPARE(bench.answers.asked.size(), 2);
    // The example's notes are longer than the module keeps.
    QVERIFY(bench.answers.asked[0].contains(QStringLiteral("have 150 characters; the module keeps 127.")));
    QVERIFY(bench.answers.asked[1].contains(QStringLiteral("in position 2.")));

    const std::unique_ptr<TZRMap> after = bench.ReadModule();
    QVERIFY(after);
    QCOMPARE(FirstTable(*after, 2)->GetValue(2, 3), changed);
    // Position 1 on the module keeps its cells and its notes, so only the chosen position was
    // written.
    QVERIFY(SameValues(*FirstTable(*after, 1), *FirstTable(*before, 1)));
    QCOMPARE(after->TunerMap()->Positions.Find(1)->Notes, std::string("Base map"));
    // The editor shows the merged module map, and knows it as the module's.
    QVERIFY(SameTunerTables(*bench.editor.Document().Map(), *after));
    QVERIFY(bench.editor.Document().DeviceMap() && SameTunerTables(*bench.editor.Document().DeviceMap(), *after));
  }

  void receivedMapIsSentUnchangedWithoutQuestions() {
    TBench bench;
    QVERIFY(bench.Connect());
    QSignalSpy progress(&bench.transfers, &TMapTransferController::Progress);
    QVERIFY(bench.Get());
    QVERIFY(!progress.isEmpty());
    // The spy's last step is the receiving stage at 100 percent, so the get ran to its end.
    QCOMPARE(progress.last().at(0).toInt(), int(MapStageReceiving));
    QCOMPARE(progress.last().at(1).toDouble(), 100.0);
    QCOMPARE(bench.editor.Document().Map()->Source, std::uint8_t(ZRSourceDevice));
    QVERIFY(bench.tree->topLevelItemCount() > 0);
    const std::unique_ptr<TZRMap> before = bench.ReadModule();

    // Cleared so that HasStage sees only the send's steps.
    progress.clear();
    QVERIFY(bench.Send());
    QVERIFY(TBench::HasStage(progress, MapStageVerifying));
    // Sending an unchanged received map goes through verifying without any picker or question, and
    // it leaves the module's tables as they were.
    QCOMPARE(bench.answers.pickers + bench.answers.asked.size(), 0);
    const std::unique_ptr<TZRMap> after = bench.ReadModule();
    QVERIFY(after && SameTunerTables(*before, *after));
  }

  void moduleLeavingDuringGetChangesNothing() {
    TBench bench;
    QVERIFY(bench.Connect());
    const TZRMap* known = bench.editor.Document().DeviceMap();
    QVERIFY(known != nullptr);
    QVERIFY(bench.editor.OpenMapFile(kExample));
    const TZRMap* open = bench.editor.Document().Map();

    // The sixth memory read unplugs the module during the get. The checks compare pointers, so the
    // open file map and the known device map must be the same objects, not equal copies.
    bench.live.module->FailCommand(
        {.code = kReadMemory, .occurrence = 6, .mode = vsim::CommandFault::Mode::Unplug});
    QVERIFY(!bench.Get());
    QCOMPARE(bench.editor.Document().Map(), open);
    QCOMPARE(bench.editor.Document().DeviceMap(), known);
    QCOMPARE(bench.editor.Document().Map()->Source, std::uint8_t(ZRSourceFile));
    QVERIFY(bench.tree->topLevelItemCount() > 0);

    // Once the module is back, a get succeeds and marks the document's map as coming from the
    // device.
    QVERIFY(bench.Replug());
    QVERIFY(bench.Get());
    QCOMPARE(bench.editor.Document().Map()->Source, std::uint8_t(ZRSourceDevice));
  }

  void failedSendForgetsTheModuleMapAndTheNextSendReadsIt() {
    TBench bench;
    QVERIFY(bench.Connect());
    QVERIFY(bench.Get());
    bench.live.module->FailCommand(
        {.code = kWriteMemory, .occurrence = 2, .mode = vsim::CommandFault::Mode::Unplug});
    QVERIFY(!bench.Send());
    // A failed send drops the known module map, while the edited map stays open.
    QCOMPARE(bench.editor.Document().DeviceMap(), nullptr);
    QVERIFY(bench.editor.Document().Map() != nullptr);

    QVERIFY(bench.Replug());
    QSignalSpy progress(&bench.transfers, &TMapTransferController::Progress);
    QVERIFY(bench.Send());
    // With no known module map, the next send reads the module first, which shows up as a
    // receiving stage in its progress.
    QVERIFY(TBench::HasStage(progress, MapStageReceiving));
    QVERIFY(bench.editor.Document().DeviceMap() != nullptr);
  }

  void connectBackupThatCannotBeWrittenIsReported() {
    TBench bench;
    QVERIFY(bench.Connect());
    QSignalSpy status(&bench.editor, &TMapEditor::StatusText);
    // With no serial number, the pending connect backup produces exactly one status text naming
    // the serial number and clears the pending flag.
    bench.editor.MapBackup()->SerialNumber.clear();
    bench.editor.SetBackupPending(true);
    QVERIFY(bench.Reconnect());
    QCOMPARE(status.size(), 1);
    QVERIFY(status[0].at(0).toString().contains(QStringLiteral("serial number")));
    QVERIFY(!bench.editor.BackupPending());

    // With a serial number the backup is written, silently.
    bench.editor.MapBackup()->SerialNumber = "LFC000123";
    bench.editor.SetBackupPending(true);
    QVERIFY(bench.Reconnect());
    // The status count stays at 1, so a backup that is written adds no status text; the folder
    // must then hold at least two files.
    QCOMPARE(status.size(), 1);
    QVERIFY(!bench.editor.MapBackup()->BackupFolder().empty());
    QVERIFY(QDir(QString::fromStdString(bench.editor.MapBackup()->BackupFolder()))
                .entryList(QDir::Files)
                .size() >= 2);
  }

  void savingTwoPositionsAsksOneAndNoToOverwriteAsksTheFileAgain() {
    TBench bench;
    QVERIFY(bench.Connect());
    QVERIFY(bench.Get());
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("taken.lvm"));
    QFile taken(existing);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QString fresh = dir.filePath(QStringLiteral("rich.lvm"));
    bench.answers.positions = {2};
    bench.answers.savePaths = {existing, fresh};
    // The single No declines overwriting taken.lvm, so a second file dialog opens and takes
    // rich.lvm.
    bench.answers.yes = {false};
    QSignalSpy saved(&bench.editor, &TMapEditor::MapSaved);

    QVERIFY(bench.editor.SaveMap());
    QCOMPARE(bench.answers.fileDialogs, 2);
    QCOMPARE(bench.answers.asked.size(), 1);
    QVERIFY(bench.answers.asked[0].contains(QStringLiteral("'taken.lvm' currently exists.")));
    QCOMPARE(saved.size(), 1);
    // The file holds one position; the editor still holds the module's map.
    QCOMPARE(bench.editor.SavedFile(), fresh);
    // The saved file is recorded apart from the document, whose file name stays empty because it
    // still holds the module's map.
    QCOMPARE(bench.editor.Document().FileName(), QString());
    TZRMap file;
    QCOMPARE(TZRMapManager().LoadFile(file, fresh.toStdString()), 0);
    QCOMPARE(file.TunerMap()->Positions.Count(), 1);
    // Although position 2 was picked, the file's only position is numbered 1; these checks also
    // fix its notes.
    QCOMPARE(file.TunerMap()->Positions.Items(0)->Number, 1);
    QCOMPARE(file.TunerMap()->Positions.Items(0)->Notes, std::string("Rich map"));
    QCOMPARE(QFileInfo(existing).size(), 0);  // left alone

    // Cancelling the file dialog saves nothing.
    QVERIFY(!bench.editor.SaveMap());
  }

  void editedCellReachesTheToolsAndTheirMapIsShown() {
    TBench bench;
    QVERIFY(bench.Connect());
    QVERIFY(bench.Get());
    TZRTableModel* model = bench.editor.GridManager()->Model();
    QVERIFY(model->Table() != nullptr);
    QCOMPARE(model->Table()->Position, 1);
    QVERIFY(model->SetValue(1, 1, 42));
    const double edited = model->Value(1, 1);
    QSignalSpy changed(&bench.editor.Document(), &TMapDocument::MapReplaced);

    // As the main window does when the "Map Tools" menu opens.
    bench.editor.GridManager()->StoreCells();
    bench.tools.Rebuild(bench.editor.Document().Map());
    bench.answers.positions = {2};
    bench.answers.yes = {true, true};
    bench.tools.PositionMenus().front()->CopyToPosition();

    // One MapReplaced signal, and both positions now hold the edited value.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(FirstTable(*bench.editor.Document().Map(), 2)->GetValue(1, 1), edited);
    QCOMPARE(FirstTable(*bench.editor.Document().Map(), 1)->GetValue(1, 1), edited);
    QVERIFY(bench.tree->topLevelItemCount() > 0);
  }

  void foreignMapKeepsOnlyTheTunersFuelTables() {
    TBench bench;
    QSignalSpy opened(&bench.editor, &TMapEditor::MapOpened);
    QVERIFY(bench.editor.OpenMapFile(kForeign));
    QCOMPARE(opened.size(), 1);
    const TZRMap& map = *bench.editor.Document().Map();
    int tables = 0;
    for (const TZRPosition* position : map.TunerMap()->Positions.Hold()) {
      for (const TZRTableData* table : position->Tables.Hold()) {
        // Every table of every position has this one kind, at least one table remains, and the
        // primary device map stays empty.
        QCOMPARE(table->Kind(), std::uint8_t(0x40));
        ++tables;
      }
    }
    QVERIFY(tables > 0);
    QVERIFY(map.GetDeviceMap(ZRModulePrimary)->IsEmpty());
  }

  void mapTooLargeForTheModuleIsRefused() {
    TBench bench;
    QVERIFY(bench.Connect());
    QVERIFY(bench.Get());
    const TZRMap* known = bench.editor.Document().DeviceMap();
    const std::unique_ptr<TZRMap> before = bench.ReadModule();
    // Three positions with 100 by 100 tables take more than the module's table memory, which the
    // next check confirms before the send.
    const std::unique_ptr<TZRMap> large = testmaps::BasicTunerMap({1, 2, 3}, 100, 100);
    QVERIFY(large->TunerMap()->TableMemoryPercent() > 100);
    bench.editor.Document().SetMap(large.get());

    // The send is refused with one message, and neither the known device map nor the module
    // changes.
    QVERIFY(!bench.Send());
    QCOMPARE(bench.answers.informed,
             QStringList{QStringLiteral("The map is too large for the device memory.")});
    QCOMPARE(bench.editor.Document().DeviceMap(), known);
    const std::unique_ptr<TZRMap> after = bench.ReadModule();
    QVERIFY(after && SameTunerTables(*before, *after));
  }

  void mapSplitByGearIsDemotedBeforeItIsSaved() {
    TBench bench;
    std::unique_ptr<TZRMap> split = testmaps::BasicTunerMap({1});
    TZRDeviceMap& tuner = *split->TunerMap();
    testmaps::SetLayout(tuner, 2, 2, {0, 1}, {1, 1});
    // Building position 1's fuel tables in gear mode over a layout that sets gears makes the map
    // need demotion before saving.
    TZRMapBuilder().BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, ZRModeGear);
    QVERIFY(TMapEditorRules::NeedsDemotion(*split));
    bench.editor.Document().SetMap(split.get());
    QTemporaryDir dir;
    bench.answers.savePaths = {dir.filePath(QStringLiteral("demoted.lvm"))};

    // Saving runs the demotion form at least once, leaves the document without need of demotion,
    // and writes position 1 in basic mode.
    QVERIFY(bench.editor.SaveMap());
    QVERIFY(bench.answers.demotions > 0);
    QVERIFY(!TMapEditorRules::NeedsDemotion(*bench.editor.Document().Map()));
    TZRMap file;
    QCOMPARE(TZRMapManager().LoadFile(file, dir.filePath(QStringLiteral("demoted.lvm")).toStdString()), 0);
    QCOMPARE(file.TunerMap()->PositionMode(1, ZRKindFuel, ZRAxisRpm, ZRAxisTps), ZRModeBasic);
  }

  void failedOpenIsToldAndTheOpenMapStaysShown() {
    TBench bench;
    QVERIFY(bench.editor.OpenMapFile(kExample));
    const TZRMap* open = bench.editor.Document().Map();
    const int shown = bench.tree->topLevelItemCount();
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.lvm"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a map");
    file.close();

    // The second path is never created, so the loop covers both a file with bad contents and a
    // missing file. Each path must give one message naming the file, while the open map, the tree
    // and the grid's table stay as they were.
    for (const QString& path : {damaged, dir.filePath(QStringLiteral("notes.txt"))}) {
      bench.answers.informed.clear();
      QVERIFY(!bench.editor.OpenMapFile(path));
      QCOMPARE(bench.answers.informed.size(), 1);
      QVERIFY(bench.answers.informed[0].contains(QFileInfo(path).fileName()));
      QCOMPARE(bench.editor.Document().Map(), open);
      QCOMPARE(bench.tree->topLevelItemCount(), shown);
      QVERIFY(bench.editor.GridManager()->Model()->Table() != nullptr);
    }
  }
};

QTEST_MAIN(MapEditorTests)
#include "mapeditor_tests.moc"
