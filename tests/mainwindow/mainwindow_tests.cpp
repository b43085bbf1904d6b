// The main window against a module simulated on the virtual HID bus,
// through the real device stack.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "testhome.h"
#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"
#include "device/discovery/devicemanager.h"
#include "device/link/hidbackend.h"
#include "dialogs/environmentoptionsform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/msgform.h"
#include "dialogs/updatedeviceform.h"
#include "dialogs/questions.h"
#include "map/model/zraxis.h"
#include "map/model/zrmap.h"
#include "channels/logging/datalogreader.h"
#include "history/historystore.h"
#include "map/edit/zrtableplace.h"
#include "map/model/zrtabledata.h"
#include "map/transfer/mapbackup.h"
#include "map/transfer/mapgetworkflow.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "simbus.h"
#include "update/file/qvufilewriter.h"
#include "workspace/celltracemanager.h"
#include "workspace/datalogmanager.h"
#include "workspace/datalogplayer.h"
#include "workspace/editmenumanager.h"
#include "workspace/gaugemanager.h"
#include "workspace/mainform.h"
#include "workspace/mapeditor.h"
#include "session/qt/modulesessionqt.h"
#include "workspace/zrstringgridmanager.h"
#include "workspace/zrtablemodel.h"

namespace {

class TRecordedQuestions : public TQuestions {
 public:
  TRecordedQuestions() { Install(this); }
  ~TRecordedQuestions() override { Install(nullptr); }
  void Inform(const QString& text, Tone) override { informed << text; }
  bool Ask(const QString& text) override {
    asked << text;
    return yes;
  }
  // A file dialog picks `file`, the position picker `position`; any other
  // dialog is run by `dialogs` when set, and not at all otherwise.
  int Run(QDialog& dialog) override {
    if (auto* picker = qobject_cast<TFormMapPosition*>(&dialog)) return Pick(*picker);
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (files == nullptr && dialogs) return dialogs(dialog);
    if (files == nullptr || file.isEmpty()) return QDialog::Rejected;
    titles << files->windowTitle();
    files->selectFile(file);
    return QDialog::Accepted;
  }
  QStringList informed;
  QStringList asked;
  bool yes = false;
  QString file;
  QStringList titles;
  int position = -1;
  std::function<int(QDialog&)> dialogs;

 private:
  // The position's item, then OK, as a user picks it.
  int Pick(TFormMapPosition& picker) {
    picker.show();
    for (int i = 0; i < picker.ListBox()->count(); ++i) {
      QListWidgetItem* item = picker.ListBox()->item(i);
      if (item->data(Qt::UserRole).toInt() == position) item->setSelected(true);
    }
    if (picker.ButtonOK()->isEnabled()) picker.ButtonOK()->click();
    picker.hide();
    return picker.ChosenPosition >= 0 ? QDialog::Accepted : QDialog::Rejected;
  }
};

// A module on a bus of its own and the main window that finds it.
class TSession {
 public:
  explicit TSession(vsim::ModuleConfig config = {}, const QStringList& arguments = {})
      : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    module = &bus_->AddModule(std::move(config));
    window = std::make_unique<TFormMain>(arguments);
    window->show();
  }
  ~TSession() {
    window.reset();
    SetHIDBusFolder("");
  }

  // Runs one more scan to its end: a change the last scan saw has been
  // handled by then.
  bool ScanOnce() {
    TDevManager* devices = window->DevManager();
    if (!QTest::qWaitFor([devices] { return !devices->Scanning(); }, 10000)) return false;
    devices->StartScan();
    return QTest::qWaitFor([devices] { return !devices->Scanning(); }, 10000);
  }

  bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

  const std::string& BusFolder() const { return bus_->Folder(); }

  TRecordedQuestions questions;
  vsim::SimModule* module = nullptr;
  std::unique_ptr<TFormMain> window;

 private:
  std::unique_ptr<vsim::SimBus> bus_;
};

// Puts the keyboard focus on `focus` in its active window.
void GiveFocus(QWidget* focus) {
  focus->window()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(focus->window()));
  focus->setFocus();
  QVERIFY(QTest::qWaitFor([focus] { return QApplication::focusWidget() == focus; }, 5000));
}

// Presses `key` where the focus is, as a user at the keyboard does.
void PressKey(QWidget* focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  GiveFocus(focus);
  QTest::keyClick(focus, key, modifiers);
}

bool AnyDeviceActionEnabled(const TFormMain& w) {
  for (QAction* action : {w.ActionCalibrateTPS, w.ActionO2, w.ActionDialTrims, w.ActionAccelPumpOptions,
                          w.ActionDeviceInformation, w.ActionErrorInformation, w.ActionUpdateDevice})
    if (action->isEnabled()) return true;
  return false;
}

// Every read-out of the seven gauges shows a value (or, for false, the
// no-value dashes).
bool AllGaugesShowValues(const TFormMain& w, bool values) {
  for (int slot = 0; slot < TFormMain::NumGauges; ++slot) {
    const TDigitalGauge* gauge = w.Gauge(slot);
    for (int i = 0; i < gauge->NumIndicators(); ++i)
      if (gauge->HasValue(i) != values) return false;
  }
  return true;
}

// Runs `scenario` on the environment options once they show modally.
void WithEnvironmentOptions(const std::function<void(TFormEnvironmentOptions&)>& scenario) {
  QTimer::singleShot(0, [scenario] {
    auto* form = qobject_cast<TFormEnvironmentOptions*>(QApplication::activeModalWidget());
    QVERIFY(form);
    scenario(*form);
    if (form->isVisible()) form->reject();
  });
}

}  // namespace

class MainWindowTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
  }

  void init() {
    TTestHome::ClearSettings();
    // Each test starts with an empty map history.
    for (const QString& file : {QStringLiteral("history.sqlite"), QStringLiteral("history.sqlite-wal"),
                                QStringLiteral("history.sqlite-shm")})
      QFile::remove(home_.filePath(QStringLiteral("Maps/") + file));
  }

  void supportedModuleConnects() {
    TSession session;
    QVERIFY(session.WaitFor([&] { return session.window->DeviceConnected(); }));
    TFormMain& w = *session.window;
    QCOMPARE(w.StatusPanel(0)->text(), QStringLiteral("Device Connected"));
    QCOMPARE(w.ActionUpdateDevice->text(), QStringLiteral("Update Device"));
    QVERIFY(w.ActionCalibrateTPS->isEnabled());
    QVERIFY(w.ActionDeviceInformation->isEnabled());
    QVERIFY(w.ActionErrorInformation->isEnabled());
    QVERIFY(w.ActionUpdateDevice->isEnabled());
    QVERIFY(!w.ActionDialTrims->isEnabled());  // no override set
    QCOMPARE(w.BackupSerial(), QStringLiteral("LFC000123"));
    QVERIFY(session.questions.informed.isEmpty());

    session.module->Unplug();
    QVERIFY(session.WaitFor([&] { return !w.DeviceConnected(); }));
    QCOMPARE(w.StatusPanel(0)->text(), QStringLiteral("No Device Connected"));
    QVERIFY(!AnyDeviceActionEnabled(w));
  }

  // The gauges, the error panel and the cell trace follow the connected
  // module, let it go when it is unplugged and take it again when it is back.
  void livePanesFollowTheModule() {
    TSession session;
    TFormMain& w = *session.window;
    SWSettings->SetCellTrace(true);
    SWSettings->SetCellTraceDuration(0);
    w.ApplySettings();
    QVERIFY(AllGaugesShowValues(w, false));
    session.module->SetLive(195, 3);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Map() != nullptr; }));

    QVERIFY(session.WaitFor([&] { return AllGaugesShowValues(w, true); }));
    QCOMPARE(w.Gauge(2)->Precision(), 1);
    const double rpm = w.Gauge(0)->GetValue(0);
    QVERIFY(session.WaitFor([&] { return w.Gauge(0)->GetValue(0) != rpm; }));  // the engine runs
    QCOMPARE(w.Gauge(4)->NumIndicators(), 3);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(2)->text() == QStringLiteral("Device Errors: 3"); }));
    QVERIFY(w.Valid());

    // The trace walks with the engine over the shown table of position 1.
    const TZRTableData* table = w.MapEditor()->Map()->TunerMap()->Positions.Find(1)->Tables.Items(0);
    TVQStringGrid* grid = w.Table()->Grid();
    const auto traceAt = [&](int row, int col) {
      session.module->HoldEngine(table->RowAxis()->GetValue(row), table->ColumnAxis()->GetValue(col));
      return session.WaitFor([&] { return grid->TraceRow() == row + 1 && grid->TraceCol() == col + 1; });
    };
    QVERIFY(grid->CellTraceEnabled());
    QVERIFY(traceAt(5, 3));
    QVERIFY(traceAt(10, 7));

    // A channel picked from the gauge menu lasts until the next connect.
    w.GaugeManager()->BuildChannelMenu(w.Gauge(0));
    const QList<QAction*> items = w.PopupMenuGauges()->actions();
    const auto map = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->text() == "Map"; });
    QVERIFY(map != items.end());
    (*map)->trigger();
    QCOMPARE(w.Gauge(0)->EditLabel()->Text(), QStringLiteral("Map"));

    session.module->Unplug();
    QVERIFY(session.WaitFor([&] { return !w.DeviceConnected(); }));
    QVERIFY(session.WaitFor([&] { return AllGaugesShowValues(w, false); }));
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(2)->text() == QStringLiteral("Device Errors: -----"); }));
    QVERIFY(!grid->CellTraceEnabled());
    QVERIFY(!w.Valid());

    QVERIFY(session.module->Plug());
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected(); }));
    QVERIFY(session.WaitFor([&] { return AllGaugesShowValues(w, true); }));
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(2)->text() == QStringLiteral("Device Errors: 3"); }));
    QVERIFY(grid->CellTraceEnabled());
    QCOMPARE(w.Gauge(0)->EditLabel()->Text(), QStringLiteral("Engine RPM"));
    QCOMPARE(w.GaugeManager()->Gauges().FindBySlot(0)->Channel(0), 28);
  }

  void newerSoftwareWarnsOncePerDeviceChange() {
    vsim::ModuleConfig config;
    config.compatibility = 1;
    TSession session(config);
    QVERIFY(session.WaitFor([&] { return !session.questions.informed.isEmpty(); }));
    QVERIFY(session.ScanOnce());
    QVERIFY(session.ScanOnce());
    QCOMPARE(
        session.questions.informed,
        QStringList{QStringLiteral("Warning - The device connected requires a newer version of software.\r\n"
                                   "The software must be updated before a connection can be made.")});
    TFormMain& w = *session.window;
    QVERIFY(!w.DeviceConnected());
    QCOMPARE(w.StatusPanel(0)->text(), QStringLiteral("No Device Connected"));
    QVERIFY(!AnyDeviceActionEnabled(w));

    session.module->Unplug();
    QVERIFY(session.ScanOnce());
    QVERIFY(session.module->Plug());
    QVERIFY(session.WaitFor([&] { return session.questions.informed.size() == 2; }));
  }

  void otherHardwareIsNotConnectedSilently() {
    vsim::ModuleConfig config;
    config.hardwareType = 5;
    TSession session(config);
    const TDeviceID lfc(KindLFC, TransportUSB, vsim::kProductLfc);
    TDevManager* devices = session.window->DevManager();
    QVERIFY(session.WaitFor([&] { return devices->IsConnected(lfc); }));
    QVERIFY(session.ScanOnce());
    QVERIFY(!session.window->DeviceConnected());
    QCOMPARE(session.window->StatusPanel(0)->text(), QStringLiteral("No Device Connected"));
    QVERIFY(!AnyDeviceActionEnabled(*session.window));
    QVERIFY(session.questions.informed.isEmpty());
  }

  void bootModeModuleOffersRecovery() {
    vsim::ModuleConfig config;
    config.startInBootloader = true;
    TSession session(config);
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.BootConnected(); }));
    QVERIFY(!w.DeviceConnected());
    QCOMPARE(w.StatusPanel(0)->text(), QStringLiteral("Boot Connected"));
    QCOMPARE(w.ActionUpdateDevice->text(), QStringLiteral("Recover Device"));
    QVERIFY(w.ActionUpdateDevice->isEnabled());
    for (QAction* action : {w.ActionCalibrateTPS, w.ActionO2, w.ActionDialTrims, w.ActionAccelPumpOptions,
                            w.ActionDeviceInformation, w.ActionErrorInformation, w.ActionGetMap})
      QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
  }

  void connectWithoutMapGetsTheModulesMap() {
    TSession session;
    QSignalSpy progress(session.window->Session(), &TModuleSessionQt::Progress);
    QVERIFY(session.WaitFor([&] { return session.window->DeviceConnected(); }));
    TFormMain& w = *session.window;
    const TZRMap* map = w.MapEditor()->Map();
    QVERIFY(map != nullptr);
    QCOMPARE(map->Source, std::uint8_t(ZRSourceDevice));
    QVERIFY(w.MapEditor()->DeviceMap() != nullptr);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(w.StatusPanel(1)->text(),
             QStringLiteral("Received Map Successfully (LFC LFC000123): its map is shown"));
    QVERIFY(!w.ProgressForm());
    QVERIFY(w.TreeView()->topLevelItemCount() > 0);
    QVERIFY(w.ActionSetMap->isEnabled());
    QVERIFY(w.ActionSaveMap->isEnabled());
    // The connect backup, named by the module's serial number.
    QVERIFY(QString::fromStdString(w.MapEditor()->MapBackup()->BackupFolder())
                .contains(QStringLiteral("LFC000123")));
  }

  void connectWithMapOpenReadsSilently() {
    const QString example = QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm");
    TSession session({}, {example});
    TFormMain& w = *session.window;
    QVERIFY(w.MapEditor()->Map() != nullptr);
    QCOMPARE(w.MapEditor()->FileName(), example);
    QSignalSpy progress(w.MapEditor(), &TMapEditor::ReceiveProgress);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected(); }));
    QCOMPARE(w.MapEditor()->Map()->Source, std::uint8_t(ZRSourceFile));
    QVERIFY(w.MapEditor()->DeviceMap() != nullptr);
    QVERIFY(progress.isEmpty());
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Received Map Successfully (LFC LFC000123): kept as the "
                                                      "module's map; 'example.lvm' stays on screen"));
    QVERIFY(!w.ProgressForm());
  }

  // With "Retrieve device map upon connection" off the window stays empty,
  // and says where the map went.
  void connectWithoutLoadingTheMapSaysItIsNotShown() {
    TSession session;
    TFormMain& w = *session.window;
    SWSettings->SetLoadMap(false);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->DeviceMap() != nullptr; }));
    QVERIFY(w.MapEditor()->Map() == nullptr);
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Received Map Successfully (LFC LFC000123): kept as the "
                                                      "module's map, not shown; Get Map shows it"));
  }

  void connectBackupThatCannotBeWrittenShowsInTheStatusBar() {
    // A file where the backups folder should be.
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Maps")));
    const QString blocker = home_.filePath(QStringLiteral("Maps/Backups"));
    QVERIFY(QDir(blocker).removeRecursively());
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected(); }));
    QFile::remove(blocker);
    QVERIFY(w.MapEditor()->Map() != nullptr);
    QVERIFY(w.StatusPanel(1)->text().startsWith(QStringLiteral("The module's map could not be backed up:")));
  }

  // Send Map is the Insert key (also the keypad's) wherever the focus is,
  // and Get and Send are in the File menu too.
  void insertSendsTheMapWhateverHasTheFocus() {
    TSession session;
    TFormMain& w = *session.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Map() != nullptr; }));
    const QList<QAction*> file = w.menuBar()->actions().first()->menu()->actions();
    QVERIFY(file.contains(w.ActionGetMap) && file.contains(w.ActionSetMap));

    struct Press {
      QWidget* focus;
      Qt::KeyboardModifiers modifiers;
    };
    const std::vector<Press> presses{{w.Table()->Grid(), Qt::NoModifier},
                                     {w.TreeView(), Qt::NoModifier},
                                     {w.MemoNotes(), Qt::NoModifier},
                                     {w.Table()->Grid(), Qt::KeypadModifier}};
    for (const Press& press : presses) {
      w.ShowStatus(QStringLiteral("Status"));
      PressKey(press.focus, Qt::Key_Insert, press.modifiers);
      QVERIFY2(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }),
               qPrintable(press.focus->metaObject()->className()));
    }
    QVERIFY(session.questions.asked.isEmpty());
  }

  // The window stays live while the module works: its timers run during a
  // Get Map, and the progress is drawn as it comes.
  void theWindowStaysLiveDuringATransfer() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Map() != nullptr; }));
    vsim::Faults slow;
    slow.latency = std::chrono::milliseconds(20);
    session.module->SetFaults(slow);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QSignalSpy progress(w.Session(), &TModuleSessionQt::Progress);
    w.ShowStatus(QStringLiteral("Status"));
    w.ActionGetMap->trigger();
    QVERIFY(!w.ActionGetMap->isEnabled());
    QVERIFY(session.WaitFor(
        [&] { return w.StatusPanel(1)->text().startsWith(QStringLiteral("Received Map Successfully")); }));
    QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
    QVERIFY(progress.size() > 2);
    QVERIFY(w.ActionGetMap->isEnabled());
    QVERIFY(!w.ProgressForm());
  }

  // After a single-position file is sent into another position, the grid
  // shows the merged map's table at that position, and the trace marks its
  // cells, never its axis headers.
  void mergeSendShowsATableOfTheMergedMap() {
    const QString example = QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm");
    TSession session({}, {example});
    TFormMain& w = *session.window;
    SWSettings->SetCellTrace(true);
    SWSettings->SetCellTraceDuration(0);
    w.ApplySettings();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->DeviceMap() != nullptr; }));
    QVERIFY(w.MapEditor()->GridManager()->Table() != nullptr);
    session.questions.position = 2;
    session.questions.yes = true;
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));

    const TZRMap* map = w.MapEditor()->Map();
    const TZRTableData* shown = w.MapEditor()->GridManager()->Table();
    QVERIFY(map != nullptr && shown != nullptr);
    const std::optional<TZRTablePlace> place = TZRTablePlace::Of(*map, shown);
    QVERIFY(place.has_value());
    QCOMPARE(place->Position, 2);
    QCOMPARE(w.MapEditor()->GridManager()->Model()->Table(), shown);

    // The module runs on position 2; the trace walks its cells while the
    // headers keep the axes.
    TVQStringGrid* grid = w.Table()->Grid();
    const auto headers = [grid] {
      QStringList texts;
      for (int col = 0; col < grid->ColCount(); ++col) texts << grid->Cells(col, 0);
      for (int row = 1; row < grid->RowCount(); ++row) texts << grid->Cells(0, row);
      return texts;
    };
    const QStringList before = headers();
    session.module->SetLive(27, 2);
    QVERIFY(session.WaitFor([&] { return grid->TraceRow() >= 1 && grid->TraceCol() >= 1; }));
    QTest::qWait(300);
    QCOMPARE(headers(), before);
    QCOMPARE(w.LabelTableTitle()->text().contains(QStringLiteral("Map 2")), true);
  }

  // The window holds the module it uses: another program is refused it,
  // and the window takes it on once that program has let it go.
  void anotherProgramIsRefusedTheModuleTheWindowHolds() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected(); }));
    QTemporaryDir out;
    QProcess veltroctl;
    veltroctl.start(QStringLiteral(VELTROCTL),
                    {QStringLiteral("device"), QStringLiteral("get"), QStringLiteral("--all"), out.path(),
                     QStringLiteral("--bus"), QString::fromStdString(session.BusFolder())});
    QVERIFY(session.WaitFor([&] { return veltroctl.state() == QProcess::NotRunning; }));
    QCOMPARE(veltroctl.exitCode(), 1);
    const QString refusal = QString::fromUtf8(veltroctl.readAllStandardError());
    QVERIFY2(refusal.contains(QStringLiteral("the module is in use by veltro, process %1")
                                  .arg(QCoreApplication::applicationPid())),
             qPrintable(refusal));
    QVERIFY(QDir(out.path()).isEmpty());
  }

  // Every map received from the module and sent to it is kept in the map
  // history, newest first, each with the revision it came from.
  void theHistoryKeepsWhatWasReceivedAndSent() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(w.History() != nullptr);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Map() != nullptr; }));
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));
    std::vector<THistoryRevision> revisions;
    QVERIFY(w.History()->Revisions(QStringLiteral("LFC000123"), 10, revisions));
    QCOMPARE(revisions.size(), std::size_t(2));
    QCOMPARE(revisions[0].Event, historyevent::Sent);
    QCOMPARE(revisions[1].Event, historyevent::Received);
    QCOMPARE(revisions[0].Parent, std::optional<qint64>(revisions[1].Id));
    QCOMPARE(revisions[0].Hash, revisions[1].Hash);

    // A recording names the map the module holds: it leads back to its revision.
    const QString log = QDir(home_.path()).filePath(QStringLiteral("hash.csv"));
    QVERIFY(w.DataLogManager()->StartLog(log));
    QTest::qWait(300);
    w.DataLogManager()->StopLog();
    TDataLogReader reader;
    QCOMPARE(reader.Read(log.toStdString()), DataLogOk);
    std::vector<THistoryRevision> recorded;
    QVERIFY(w.History()->RevisionsWithHash(QString::fromStdString(reader.MapHash()), recorded));
    QVERIFY(!recorded.empty());
    QCOMPARE(recorded.front().Hash, revisions[0].Hash);
  }

  // A history store that cannot be used turns the history off for the run,
  // says why, and leaves the module's map work alone.
  void aDamagedHistoryLeavesTheMapWorkAlone() {
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Maps")));
    QFile damaged(home_.filePath(QStringLiteral("Maps/history.sqlite")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(w.History() == nullptr);
    QVERIFY(w.StatusPanel(1)->text().startsWith(QStringLiteral("Map history is off for this run:")));
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Map() != nullptr; }));
    QVERIFY(w.StatusPanel(1)->text().startsWith(QStringLiteral("Received Map Successfully")));
  }

  // A map changed on the module comes back from the newest backup, sent as
  // the module's whole map after the question.
  void restoreSendsTheNewestBackupWhole() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Map() != nullptr; }));
    TZRTableModel* model = w.MapEditor()->GridManager()->Model();
    const double original = model->Value(2, 3);
    QVERIFY(model->SetValue(2, 3, original + 5));
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));

    session.questions.yes = true;
    QVERIFY(w.ActionRestoreBackup->isEnabled());
    w.ActionRestoreBackup->trigger();
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Restored Map Successfully"); }));
    QVERIFY(session.questions.asked.last().contains(QStringLiteral("as the module's whole map?")));
    TZRMap module;
    QCOMPARE(TMapGetWorkflow().Receive(*w.DevManager(), *w.Session()->Session().Module(), module), 0);
    const TZRTableData* shown = w.MapEditor()->GridManager()->Table();
    const TZRTableData* restored = module.TunerMap()->Positions.Find(shown->Position)->Tables.Items(0);
    QCOMPARE(restored->GetValue(2, 3), original);
  }

  // The firmware update has the module to itself: from the switch to the
  // boot application to the end of the update the window asks the module for
  // no live value and starts no connect (the module's request log), and once
  // the update ends the window takes the module on anew.
  void updateHasTheModuleToItselfAndTheWindowConnectsAgain() {
    TSession session;
    TFormMain& w = *session.window;
    session.module->HoldEngine(0, 0);  // an update is refused while the engine runs
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.Valid() && !w.EngineRunning(); }));
    TQVUFileDescription update;
    update.FirmwareVersion = 66572;
    update.Image.assign(6000, 0x5A);
    std::string error;
    const QString path = home_.filePath(QStringLiteral("window-update.lvu"));
    QVERIFY2(TQVUFileWriter::Save(update, QFile::encodeName(path).toStdString(), error), error.c_str());
    session.questions.file = path;

    std::size_t jobStart = 0;
    std::size_t jobEnd = 0;
    connect(w.Session(), &TModuleSessionQt::BusyChanged, this, [&](bool busy) {
      if (busy && w.Session()->Session().Exclusive() && jobStart == 0)
        jobStart = session.module->RequestLog().size();
      else if (!busy && jobStart != 0 && jobEnd == 0)
        jobEnd = session.module->RequestLog().size();
    });
    QString status;
    session.questions.dialogs = [&](QDialog& dialog) {
      auto* form = qobject_cast<TFormUpdateDevice*>(&dialog);
      if (form == nullptr) return int(QDialog::Rejected);
      QTimer::singleShot(0, form, [&, form] {
        PressKey(form->ButtonLoad(), Qt::Key_Space);
        if (QTest::qWaitFor([form] { return !form->Updating(); }, 120000)) status = form->LabelStatus()->Text();
        PressKey(form->ButtonClose(), Qt::Key_Space);
      });
      return dialog.exec();
    };
    QSignalSpy states(w.Session(), &TModuleSessionQt::StateChanged);
    PressKey(w.TreeView(), Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(status, QStringLiteral("File Load Completed Successfully"));
    QVERIFY(jobStart != 0 && jobEnd > jobStart);

    const std::vector<std::uint16_t> log = session.module->RequestLog();
    constexpr std::uint16_t kEnterBoot = 0x0027, kReadChannels = 0x0005, kHardwareInfo = 0x00EA;
    const auto from = std::find(log.begin() + static_cast<std::ptrdiff_t>(jobStart), log.end(), kEnterBoot);
    const auto to = log.begin() + static_cast<std::ptrdiff_t>(jobEnd);
    QVERIFY(from < to);
    QCOMPARE(std::count(from, to, kReadChannels), 0);
    QCOMPARE(std::count(from, to, kHardwareInfo), 0);

    // Let go for the update, then taken on anew: live values again.
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && AllGaugesShowValues(w, true); }));
    QVERIFY(states.size() >= 3);
    QVERIFY(w.ActionGetMap->isEnabled());
  }

  void openMapActionOpensTheChosenFileAndRemembersIt() {
    TRecordedQuestions questions;
    questions.file = QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm");
    TFormMain w({});
    QVERIFY(!w.ActionSaveMap->isEnabled());
    w.ActionOpenMap->trigger();
    QCOMPARE(questions.titles, QStringList{QStringLiteral("Open Map File...")});
    QVERIFY(w.MapEditor()->Map() != nullptr);
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Opened Map File 'example.lvm'"));
    QVERIFY(w.ActionSaveMap->isEnabled());
    QVERIFY(w.ActionCloseMap->isEnabled());
    QCOMPARE(w.MenuOpenRecent()->actions().first()->text(), questions.file);
    // The notes memo sits under the tabs the map brought.
    QVERIFY(w.TabControlNotes()->count() > 0);
    QCOMPARE(w.MemoNotes()->y(), w.TabControlNotes()->sizeHint().height());

    w.ActionCloseMap->trigger();
    QCOMPARE(w.MapEditor()->Map(), nullptr);
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Closed Map File."));
    QVERIFY(!w.ActionSaveMap->isEnabled());
    QCOMPARE(w.TreeView()->topLevelItemCount(), 0);
  }

  // File > Start Log records the connected module into Logs/ with the status
  // bar following it; File > Open Log... plays the log through the trace.
  void dataLogFromTheFileMenu() {
    TSession session;
    QVERIFY(session.WaitFor([&] { return session.window->DeviceConnected(); }));
    TFormMain& w = *session.window;
    TDataLogManager& logs = *w.DataLogManager();
    QStringList fileMenu;
    for (QAction* menu : w.menuBar()->actions())
      if (menu->text() == QStringLiteral("File"))
        for (QAction* item : menu->menu()->actions()) fileMenu << item->text();
    QVERIFY(fileMenu.contains(QStringLiteral("Start Log")));
    QVERIFY(fileMenu.contains(QStringLiteral("Open Log...")));

    // The gauges' channels are recorded with the trace's.
    const std::vector<std::uint32_t> recorded = logs.RecordedChannels();
    for (std::uint32_t gaugeChannel : {28u, 197u, 277u, 242u, 244u})
      QVERIFY2(std::find(recorded.begin(), recorded.end(), gaugeChannel) != recorded.end(),
               qPrintable(QString::number(gaugeChannel)));
    logs.ActionStartStopLog->trigger();
    QVERIFY(logs.Recording());
    QVERIFY(logs.LogFile().startsWith(home_.path() + QStringLiteral("/Logs/")));
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text().startsWith(QStringLiteral("Logging: ")); }));
    logs.ActionStartStopLog->trigger();
    QVERIFY(!logs.Recording());
    QVERIFY(w.StatusPanel(1)->text().startsWith(QStringLiteral("Data log saved: ")));

    session.questions.file = logs.LogFile();
    logs.ActionOpenLog->trigger();
    QCOMPARE(session.questions.titles, QStringList{QStringLiteral("Open Log")});
    // The file is read on a worker; the log opens once it is read.
    QVERIFY(session.WaitFor([&] { return logs.LogOpen(); }));
    QVERIFY(w.MapEditor()->CellTraceManager()->ValueSource() == logs.Player());
    QVERIFY(w.GaugeManager()->ValueSource() == logs.Player());
    QVERIFY(session.questions.informed.isEmpty());
  }

  // Suggestions the log window applies are one edit of the open map: Edit
  // names it and one undo gives the values back.
  void appliedLogSuggestionsAreOneUndoStep() {
    TFormMain w({});
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    TZRTableData* fuel = w.MapEditor()->GridManager()->Table();
    QVERIFY(fuel != nullptr);
    const double first = fuel->GetValue(0, 0), second = fuel->GetValue(1, 0);
    const std::vector<TZRCellChange> changes{{0, 0, first, first + 4}, {1, 0, second, second - 3}};
    emit w.DataLogManager()->ApplySuggestions(fuel, changes);
    QCOMPARE(fuel->GetValue(0, 0), first + 4);
    QCOMPARE(fuel->GetValue(1, 0), second - 3);
    QAction* undo = w.EditMenu()->ActionUndo();
    QCOMPARE(undo->text(), QStringLiteral("Undo Apply Suggestions"));
    undo->trigger();
    QCOMPARE(fuel->GetValue(0, 0), first);
    QCOMPARE(fuel->GetValue(1, 0), second);
  }

  void progressShowsRoundedPercent() {
    TFormMain w({});
    w.ReceiveProgress(31.25);
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Receiving Map... [31%]"));
    QVERIFY(w.ProgressForm());
    QCOMPARE(w.ProgressForm()->LabelMsg()->Text(), QStringLiteral("Receiving Map... [31%]"));
    QCOMPARE(w.ProgressForm()->ProgressBar()->value(), 31);
    w.SendProgress(99.6);
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Sending Map... [100%]"));
    QCOMPARE(w.ProgressForm()->ProgressBar()->value(), 99);
    w.ShowProgressMessage(QString());
    QVERIFY(!w.ProgressForm());
  }

  void layoutAtMinimumSizeAndNotesToggle() {
    TFormMain w({});
    w.show();
    w.resize(640, 480);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.size(), QSize(640, 480));
    QCOMPARE(w.TreeView()->width(), 277);
    QCOMPARE(w.ButtonOpen()->y(), w.PanelBottom()->height() - 160);
    QCOMPARE(w.ButtonGet()->y(), w.ButtonOpen()->y() + w.ButtonOpen()->height() + 20);
    QCOMPARE(w.PanelTop()->height(), static_cast<int>(0.255 * w.centralWidget()->height()));
    QCOMPARE(w.Gauge(0)->width() + w.PanelLogo()->width() + w.Gauge(1)->width(), w.centralWidget()->width());

    QCOMPARE(w.ActionToggleNotes->text(), QStringLiteral("Hide Notes"));
    QVERIFY(w.TabControlNotes()->isVisible());
    const int tableWithNotes = w.Table()->height();
    w.ActionToggleNotes->trigger();
    QCOMPARE(w.ActionToggleNotes->text(), QStringLiteral("Show Notes"));
    QVERIFY(!w.TabControlNotes()->isVisible());
    QVERIFY(w.Table()->height() > tableWithNotes);
  }

  void commandLineMapFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("upper-case .LVM") << "TUNE.LVM" << true << true;
    QTest::newRow(".lvm") << "tune.lvm" << true << true;
    QTest::newRow(".qvm") << "tune.qvm" << true << false;
    QTest::newRow("missing .lvm") << "absent.lvm" << false << false;
  }

  void commandLineMapFile() {
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (create) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A relative name is made absolute against the working folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TFormMain w({QStringLiteral("--ignored"), name});
    QDir::setCurrent(previous);
    QCOMPARE(w.StartupMapFile(), accepted ? QFileInfo(path).absoluteFilePath() : QString());
  }

  void environmentOptionsOkAppliesAtOnce() {
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Table()->DefaultRowHeight(), 15);
    TZRTableModel* model = w.MapEditor()->GridManager()->Model();
    QVERIFY(model->HeatMap());
    WithEnvironmentOptions([](TFormEnvironmentOptions& form) {
      QVERIFY(form.CheckBoxHeatMap()->isChecked());
      form.CheckBoxHeatMap()->setChecked(false);
      form.ComboBoxFontSize()->setCurrentIndex(2);
      form.ButtonOK()->click();
    });
    w.ActionEnvironmentOptions->trigger();
    QCOMPARE(SWSettings->GetTableRowHeight(), 2);
    QCOMPARE(w.Table()->DefaultRowHeight(), 30);
    QCOMPARE(w.Table()->GridFont().pointSize(), 16);
    QVERIFY(!SWSettings->GetHeatMap());
    QVERIFY(!model->HeatMap());
    SWSettings->SetHeatMap(true);
  }

  void editMenuSitsBetweenFileAndView() {
    TFormMain w({});
    QStringList titles;
    for (const QAction* menu : w.menuBar()->actions()) titles << menu->text();
    QCOMPARE(titles.mid(0, 3), (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View")}));
    QVERIFY(w.EditMenu() != nullptr);
    QVERIFY(w.menuBar()->actions()[1]->menu()->actions().contains(w.EditMenu()->ActionUndo()));
    QVERIFY(!w.EditMenu()->ActionUndo()->isEnabled());
  }

  // What the help's settings table gives as defaults is what a first start
  // shows in the environment options.
  void helpGivesTheDefaultsOfAFirstStart() {
    QFile help(QStringLiteral(VELTRO_SOURCE_DIR "/resources/help/getting-started.html"));
    QVERIFY(help.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(help.readAll());
    static const QRegularExpression row(QStringLiteral("<tr><td>(.*?)</td><td>.*?</td><td>(.*?)</td></tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    QMap<QString, QString> helpDefaults;
    for (const QRegularExpressionMatch& match : row.globalMatch(page))
      helpDefaults[match.captured(1)] = match.captured(2).section(QLatin1Char(' '), 0, 0);
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WithEnvironmentOptions([&helpDefaults](TFormEnvironmentOptions& form) {
      const auto onOff = [](const QCheckBox* box) { return box->isChecked() ? QStringLiteral("on") : QStringLiteral("off"); };
      const QMap<QString, QString> shown{
          {QStringLiteral("Retrieve device map upon connection."), onOff(form.CheckBoxGetMap())},
          {QStringLiteral("Create backup map file upon device connection."), onOff(form.CheckBoxConnectMapBackup())},
          {QStringLiteral("Create backup map file upon sending map to device."), onOff(form.CheckBoxSendMapBackup())},
          {QStringLiteral("Table Cell Tracer: Enabled."), onOff(form.CheckBoxCellTrace())},
          {QStringLiteral("Colour table cells by value (heat map)."), onOff(form.CheckBoxHeatMap())},
          {QStringLiteral("Table row height"), form.ComboBoxFontSize()->currentText()},
      };
      for (auto it = shown.begin(); it != shown.end(); ++it) QCOMPARE(helpDefaults.value(it.key()), it.value());
    });
    w.ActionEnvironmentOptions->trigger();
  }

  // The demo's trace: drawn, and said so by the options, for the run only.
  void aTraceForTheRunShowsInTheOptionsAndGoesWithTheWindow() {
    {
      TFormMain w({});
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.TraceForThisRun(1000);
      QVERIFY(w.MapEditor()->CellTraceManager()->TraceEnabled());
      WithEnvironmentOptions([](TFormEnvironmentOptions& form) {
        QVERIFY(form.CheckBoxCellTrace()->isChecked());
        QCOMPARE(form.ComboBoxCellTraceDuration()->currentText(), QStringLiteral("1.0 sec"));
      });
      w.ActionEnvironmentOptions->trigger();
    }
    TCore core;
    QVERIFY(!SWSettings->GetCellTrace());
    QCOMPARE(SWSettings->GetCellTraceDuration(), 1);
  }

  void environmentOptionsCancelChangesNothing() {
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WithEnvironmentOptions([](TFormEnvironmentOptions& form) {
      form.ComboBoxFontSize()->setCurrentIndex(2);
      form.CheckBoxGetMap()->setChecked(false);
      form.ButtonCancel()->click();
    });
    w.ActionEnvironmentOptions->trigger();
    QCOMPARE(SWSettings->GetTableRowHeight(), 0);
    QVERIFY(SWSettings->GetLoadMap());
    QCOMPARE(w.Table()->DefaultRowHeight(), 15);
  }

  // A language chosen in Environment Options (Ctrl+E where the user works)
  // puts the menus, the open window and the next dialog into it; English,
  // and a language without a table, bring the English texts back.
  void languageChosenInEnvironmentOptions() {
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto menuTitles = [&w] {
      QStringList titles;
      for (QAction* menu : w.menuBar()->actions())
        if (menu->isVisible()) titles << menu->text();
      return titles;
    };
    const auto optionsByKeys = [&w](const std::function<void(TFormEnvironmentOptions&)>& scenario) {
      GiveFocus(w.Table());
      WithEnvironmentOptions(scenario);
      QTest::keyClick(w.Table(), Qt::Key_E, Qt::ControlModifier);
    };
    const auto choose = [&optionsByKeys](int language) {
      optionsByKeys([language](TFormEnvironmentOptions& form) {
        form.ComboBoxLang()->setCurrentIndex(form.ComboBoxLang()->findData(language));
        form.ButtonOK()->click();
      });
    };
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    const QStringList english = menuTitles();
    QCOMPARE(english.first(), QStringLiteral("File"));

    // The File menu's items, separators (no text) included; the log items
    // belong to the data log, not to the window.
    const auto fileItems = [&w] {
      QStringList items;
      for (QAction* item : w.menuBar()->actions().first()->menu()->actions()) items << item->text();
      return items;
    };

    struct Case {
      int language;
      QStringList menus;
      QString getMap, startLog, tableTitle, dialogTitle, languageItem;
    };
    const Case cases[] = {
        {1031, {"Datei", "Bearbeiten", "Ansicht", "Optionen", "Kennfeldwerkzeuge", "Modulwerkzeuge", "Hilfe"},
         "Kennfeld lesen", "Log starten", "Kennfeld 1 - ", "Programmeinstellungen", "Deutsch"},
        {1036, {"Fichier", "Édition", "Affichage", "Options", "Outils de cartographie", "Outils du module", "Aide"},
         "Lire la carto", "Démarrer le journal", "Cartographie 1 - ", "Options de l'environnement", "Français"},
        {1034, {"Archivo", "Editar", "Ver", "Opciones", "Herramientas de mapa", "Herramientas del módulo", "Ayuda"},
         "Leer mapa", "Iniciar registro", "Mapa 1 - ", "Opciones del entorno", "Español"},
        {1033, english, "Get Map", "Start Log", "Map 1 - ", "Environment Options", "English"},
    };
    const qsizetype separators = fileItems().count(QString());
    QVERIFY(separators > 0);
    for (const Case& c : cases) {
      choose(c.language);
      QCOMPARE(SWSettings->GetLangID(), c.language);
      QCOMPARE(menuTitles(), c.menus);
      QCOMPARE(w.ActionGetMap->text(), c.getMap);
      QVERIFY(fileItems().contains(c.startLog));
      QVERIFY2(w.LabelTableTitle()->text().startsWith(c.tableTitle), qPrintable(w.LabelTableTitle()->text()));
      QCOMPARE(w.TabControlNotes()->tabText(0) + QStringLiteral(" - "), c.tableTitle);  // the notes
      QCOMPARE(fileItems().count(QString()), separators);
      optionsByKeys([&c](TFormEnvironmentOptions& form) {
        QCOMPARE(form.windowTitle(), c.dialogTitle);
        QCOMPARE(form.ComboBoxLang()->currentText(), c.languageItem);
        form.ButtonCancel()->click();
      });
    }

    choose(1031);
    SWSettings->SetLangID(1049);  // Russian: no table ships
    w.ApplySettings();
    QCOMPARE(menuTitles(), english);
    QCOMPARE(w.ActionGetMap->text(), QStringLiteral("Get Map"));
  }

  void environmentOptionsSelectStoredValues() {
    TCore core;
    SWSettings->SetCellTrace(true);
    SWSettings->SetCellTraceDuration(300);  // no such item
    SWSettings->SetLangID(1031);
    TFormEnvironmentOptions form(nullptr);
    QTimer::singleShot(0, &form, [&] {
      QCOMPARE(form.ComboBoxCellTraceDuration()->currentIndex(), -1);
      QVERIFY(form.ComboBoxCellTraceDuration()->isEnabled());
      QCOMPARE(form.ComboBoxLang()->currentText(), QStringLiteral("German"));
      form.ComboBoxLang()->setCurrentIndex(-1);
      form.ButtonOK()->click();
    });
    QVERIFY(form.Execute());
    QCOMPARE(SWSettings->GetCellTraceDuration(), 0);
    QCOMPARE(SWSettings->GetLangID(), 1033);

    // Defaults switch the tracer off and keep its stored duration.
    SWSettings->SetCellTraceDuration(4000);
    QTimer::singleShot(0, &form, [&] {
      form.ButtonDefault()->click();
      QVERIFY(!form.ComboBoxCellTraceDuration()->isEnabled());
      form.ButtonOK()->click();
    });
    QVERIFY(form.Execute());
    QVERIFY(!SWSettings->GetCellTrace());
    QCOMPARE(SWSettings->GetCellTraceDuration(), 4000);
    QCOMPARE(SWSettings->GetTableRowHeight(), 1);
  }
};

QTEST_MAIN(MainWindowTests)
#include "mainwindow_tests.moc"
