// The main window against a module simulated on the virtual HID bus,
// through the real device stack.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableWidget>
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
#include <QScrollBar>
#include <QAbstractButton>
#include <QTextBrowser>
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
#include "dialogs/errorinfoform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/msgform.h"
#include "dialogs/updatedeviceform.h"
#include "dialogs/questions.h"
#include "map/model/zraxis.h"
#include "map/model/zrmap.h"
#include "channels/logging/datalogformat.h"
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
#include "workspace/map/celltracemanager.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/history/historydock.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/map/editmenumanager.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/helpwindow.h"
#include "workspace/mainform.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/maptransfercontroller.h"
#include "session/qt/modulesessionqt.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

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

// A module on a bus of its own and the main window that finds it;
// `beforeWindow` runs with the bus folder once the module is there.
class TSession {
 public:
  explicit TSession(vsim::ModuleConfig config = {}, const QStringList& arguments = {},
                    const std::function<void(const QString& bus)>& beforeWindow = {})
      : bus_(vsim::SimBus::CreateTemporary()) {
    SetHIDBusFolder(bus_->Folder());
    module = &bus_->AddModule(std::move(config));
    if (beforeWindow) beforeWindow(QString::fromStdString(bus_->Folder()));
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
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));

    QVERIFY(session.WaitFor([&] { return AllGaugesShowValues(w, true); }));
    QCOMPARE(w.Gauge(2)->Precision(), 1);
    const double rpm = w.Gauge(0)->GetValue(0);
    QVERIFY(session.WaitFor([&] { return w.Gauge(0)->GetValue(0) != rpm; }));  // the engine runs
    QCOMPARE(w.Gauge(4)->NumIndicators(), 3);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(2)->text() == QStringLiteral("Device Errors: 3"); }));
    QVERIFY(w.Valid());

    // The trace walks with the engine over the shown table of position 1.
    const TZRTableData* table = w.MapEditor()->Document().Map()->TunerMap()->Positions.Find(1)->Tables.Items(0);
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
    const TZRMap* map = w.MapEditor()->Document().Map();
    QVERIFY(map != nullptr);
    QCOMPARE(map->Source, std::uint8_t(ZRSourceDevice));
    QVERIFY(w.MapEditor()->Document().DeviceMap() != nullptr);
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
    QVERIFY(w.MapEditor()->Document().Map() != nullptr);
    QCOMPARE(w.MapEditor()->Document().FileName(), example);
    QSignalSpy progress(w.Transfers(), &TMapTransferController::Progress);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected(); }));
    QCOMPARE(w.MapEditor()->Document().Map()->Source, std::uint8_t(ZRSourceFile));
    QVERIFY(w.MapEditor()->Document().DeviceMap() != nullptr);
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
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().DeviceMap() != nullptr; }));
    QVERIFY(w.MapEditor()->Document().Map() == nullptr);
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
    QVERIFY(w.MapEditor()->Document().Map() != nullptr);
    QVERIFY(w.StatusPanel(1)->text().startsWith(QStringLiteral("The module's map could not be backed up:")));
  }

  // Send Map is the Insert key (also the keypad's) wherever the focus is,
  // and Get and Send are in the File menu too.
  void insertSendsTheMapWhateverHasTheFocus() {
    TSession session;
    TFormMain& w = *session.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    session.module->HoldEngine(0, 0);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    QVERIFY(session.WaitFor([&] { return w.Valid() && !w.EngineRunning(); }));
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

    // With the engine running the user is asked first: No sends nothing.
    session.module->HoldEngine(3000, 20);
    QVERIFY(session.WaitFor([&] { return w.EngineRunning(); }));
    w.ShowStatus(QStringLiteral("Status"));
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QCOMPARE(session.questions.asked, QStringList{QStringLiteral("The engine is running. Send the map anyway?")});
    QVERIFY(!w.Session()->Session().Busy());
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Status"));
    session.questions.yes = true;
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));
  }

  // The window stays live while the module works: its timers run during a
  // Get Map, and the progress is drawn as it comes.
  void theWindowStaysLiveDuringATransfer() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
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

  // Escape while Get Map reads the module's map: the read stops between two
  // blocks and the window is as it was — the map shown, its title, the
  // module's copy and the history — although the module now holds another
  // map.
  void cancellingGetMapHalfWayChangesNothing() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    QVERIFY(session.WaitFor([&] { return !w.Session()->Session().Busy(); }));
    QString unkept;
    const QString shownHash = THistoryStore::MapHash(*w.MapEditor()->Document().Map(), unkept);
    const QString title = w.windowTitle();
    qint64 revisions = 0, contents = 0;
    QVERIFY(w.History() && w.History()->Counts(revisions, contents));
    const std::vector<std::uint8_t> changed{0x11, 0x22, 0x33, 0x44};
    QVERIFY(session.module->WriteData(0, changed));
    vsim::Faults slow;
    slow.latency = std::chrono::milliseconds(5);
    session.module->SetFaults(slow);

    w.ButtonGet()->click();
    QVERIFY(session.WaitFor([&] { return w.ProgressForm() && w.ProgressForm()->ProgressBar()->value() >= 10; }));
    QVERIFY(w.ProgressForm()->ButtonCancel()->isVisible() && w.ProgressForm()->ButtonCancel()->isEnabled());
    PressKey(w.Table(), Qt::Key_Escape);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Cancelled; nothing was changed."); }));

    QCOMPARE(THistoryStore::MapHash(*w.MapEditor()->Document().Map(), unkept), shownHash);
    QCOMPARE(THistoryStore::MapHash(*w.MapEditor()->Document().DeviceMap(), unkept), shownHash);
    QCOMPARE(w.windowTitle(), title);
    qint64 revisionsAfter = 0;
    QVERIFY(w.History()->Counts(revisionsAfter, contents));
    QCOMPARE(revisionsAfter, revisions);
    QVERIFY(!w.ProgressForm());
    QVERIFY(!w.ActionCancelTransfer->isEnabled());
    QVERIFY(session.WaitFor([&] { return w.ActionGetMap->isEnabled(); }));
  }

  // The map read with the connect stops on Cancel too: the module is
  // connected, no map is shown and none is kept as the module's.
  void cancellingTheConnectReadKeepsNoMap() {
    auto bus = vsim::SimBus::CreateTemporary();
    SetHIDBusFolder(bus->Folder());
    vsim::SimModule& module = bus->AddModule({});
    vsim::Faults slow;
    slow.latency = std::chrono::milliseconds(5);
    module.SetFaults(slow);
    TRecordedQuestions questions;
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitFor([&] { return w.ProgressForm() && w.ProgressForm()->ProgressBar()->value() >= 10; },
                            20000));
    w.ProgressForm()->ButtonCancel()->click();
    QVERIFY(QTest::qWaitFor([&] { return w.DeviceConnected(); }, 20000));
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Cancelled; nothing was changed."));
    QVERIFY(w.MapEditor()->Document().Map() == nullptr);
    QVERIFY(w.MapEditor()->Document().DeviceMap() == nullptr);
    qint64 revisions = -1, contents = 0;
    QVERIFY(w.History() && w.History()->Counts(revisions, contents));
    QCOMPARE(revisions, 0);
    SetHIDBusFolder("");
  }

  // A send stops on Escape while it still reads the module's map, before
  // anything is written: the module's memory is as it was.
  void cancellingASendBeforeItWritesLeavesTheModuleAlone() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    QVERIFY(session.WaitFor([&] { return !w.Session()->Session().Busy(); }));
    // Without the module's copy, the send reads the module's map first.
    w.MapEditor()->KeepDeviceMap(nullptr);
    const std::vector<std::uint8_t> before = session.module->ReadData(0, 0x6800);
    vsim::Faults slow;
    slow.latency = std::chrono::milliseconds(5);
    session.module->SetFaults(slow);
    session.questions.yes = true;  // the simulated engine runs: send all the same
    PressKey(w.Table(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] {
      return w.ProgressForm() && w.StatusPanel(1)->text().startsWith(QStringLiteral("Receiving Map")) &&
             w.ProgressForm()->ProgressBar()->value() >= 10;
    }));
    PressKey(w.Table(), Qt::Key_Escape);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Cancelled; nothing was changed."); }));
    QVERIFY(session.module->ReadData(0, 0x6800) == before);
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
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().DeviceMap() != nullptr; }));
    QVERIFY(w.MapEditor()->GridManager()->Table() != nullptr);
    session.questions.position = 2;
    session.questions.yes = true;
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));

    const TZRMap* map = w.MapEditor()->Document().Map();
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

  // One module, three programs, one holder: while a veltroctl read-out
  // holds the module, the window and a second veltroctl are refused it with
  // the holder named; once the holder has ended, the window (retrying as it
  // scans) takes the module, and veltroctl is refused it in turn.
  void oneProgramHoldsTheModuleAndTheOthersAreRefused() {
    QProcess holder;
    const auto startHolder = [&holder](const QString& bus) {
      holder.start(QStringLiteral(VELTROCTL), {QStringLiteral("live"), QStringLiteral("1"), QStringLiteral("--count"),
                                               QStringLiteral("100000"), QStringLiteral("--bus"), bus});
      // The read-out's header comes once it holds the module.
      QVERIFY(QTest::qWaitFor([&holder] { return holder.bytesAvailable() > 0; }, 20000));
    };
    TSession session({}, {}, startHolder);
    TFormMain& w = *session.window;
    const QString bus = QString::fromStdString(session.BusFolder());
    const QString heldByHolder =
        QStringLiteral("the module is in use by veltroctl, process %1").arg(holder.processId());
    const bool refused = session.WaitFor([&] {
      return w.StatusPanel(0)->text() == QStringLiteral("Device In Use") && w.StatusPanel(1)->text() == heldByHolder;
    });
    QVERIFY2(refused, qPrintable(w.StatusPanel(0)->text() + QStringLiteral(" / ") + w.StatusPanel(1)->text()));
    QVERIFY(!w.DeviceConnected());

    const auto veltroctlRefusal = [&](const QStringList& arguments) {
      QProcess veltroctl;
      veltroctl.start(QStringLiteral(VELTROCTL), arguments + QStringList{QStringLiteral("--bus"), bus});
      if (!session.WaitFor([&] { return veltroctl.state() == QProcess::NotRunning; })) return QStringLiteral("hangs");
      if (veltroctl.exitCode() != 1) return QStringLiteral("exit %1").arg(veltroctl.exitCode());
      return QString::fromUtf8(veltroctl.readAllStandardError()).trimmed();
    };
    QCOMPARE(veltroctlRefusal({QStringLiteral("device"), QStringLiteral("info")}),
             QStringLiteral("veltroctl device info: ") + heldByHolder);

    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected(); }));
    QTemporaryDir out;
    QCOMPARE(veltroctlRefusal({QStringLiteral("device"), QStringLiteral("get"), QStringLiteral("--all"), out.path()}),
             QStringLiteral("veltroctl device get: the module is in use by veltro, process %1")
                 .arg(QCoreApplication::applicationPid()));
    QVERIFY(QDir(out.path()).isEmpty());
  }

  // Every map received from the module and sent to it is kept in the map
  // history, newest first, each with the revision it came from.
  void theHistoryKeepsWhatWasReceivedAndSent() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(w.History() != nullptr);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    session.questions.yes = true;  // the engine runs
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

  // With a shop's shared history chosen in the settings, the window records
  // into it from then on.
  void theWindowRecordsIntoTheSharedHistoryOfTheSettings() {
    const QString shop = qEnvironmentVariable("VELTRO_TEST_POSTGRES");
    if (shop.isEmpty()) QSKIP("VELTRO_TEST_POSTGRES is not set (scripts/test starts a cluster and sets it)");
    const auto sent = [&shop] {
      THistoryStore store;
      std::vector<THistoryRevision> revisions;
      if (!store.Open(shop) || !store.Revisions(QStringLiteral("LFC000123"), 0, revisions)) return -1;
      return static_cast<int>(std::count_if(revisions.begin(), revisions.end(), [](const THistoryRevision& r) {
        return r.Event == historyevent::Sent;
      }));
    };
    const int before = sent();
    QVERIFY(before >= 0);
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    SWSettings->SetHistoryDatabase(shop);
    w.ApplySettings();
    QVERIFY(w.History() != nullptr && w.History()->IsOpen());
    session.questions.yes = true;  // the simulated engine runs: send all the same
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));
    SWSettings->SetHistoryDatabase(QString());
    QCOMPARE(sent(), before + 1);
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
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    QVERIFY(w.StatusPanel(1)->text().startsWith(QStringLiteral("Received Map Successfully")));
  }

  // A map changed on the module comes back from the newest backup, sent as
  // the module's whole map after the question.
  void restoreSendsTheNewestBackupWhole() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    TZRTableModel* model = w.MapEditor()->GridManager()->Model();
    const double original = model->Value(2, 3);
    QVERIFY(model->SetValue(2, 3, original + 5));
    session.questions.yes = true;
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));

    QVERIFY(w.ActionRestoreBackup->isEnabled());
    w.ActionRestoreBackup->trigger();
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Restored Map Successfully"); }));
    QVERIFY(session.questions.asked.last().contains(QStringLiteral("as the module's whole map?")));
    TZRMap module;
    QCOMPARE(TMapGetWorkflow().Receive(*w.DevManager(), *w.Session()->Session().Module(), module), 0);
    const TZRTableData* shown = w.MapEditor()->GridManager()->Table();
    const TZRTableData* restored = module.TunerMap()->Positions.Find(shown->Position)->Tables.Items(0);
    QCOMPARE(restored->GetValue(2, 3), original);
    // The window shows the module's map, not the edit the restore undid.
    QCOMPARE(model->Value(2, 3), original);
    QVERIFY(!w.MapEditor()->Document().Modified());

    // The history lists the restore as such with what it changed, beside
    // the file opened while the module is connected, each with its changes.
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    const QTreeWidget& list = *w.HistoryDock()->RevisionList();
    QVERIFY(list.topLevelItemCount() >= 4);
    QCOMPARE(list.topLevelItem(0)->text(1), QStringLiteral("opened example.lvm"));
    QCOMPARE(list.topLevelItem(1)->text(1), historyevent::Restored);
    QVERIFY(!list.topLevelItem(1)->text(2).isEmpty());
    QCOMPARE(list.topLevelItem(2)->text(1), historyevent::Sent);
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

    std::uint64_t jobStart = 0;
    std::uint64_t jobEnd = 0;
    connect(w.Session(), &TModuleSessionQt::BusyChanged, this, [&](bool busy) {
      if (busy && w.Session()->Session().Exclusive() && jobStart == 0)
        jobStart = session.module->GetCounters().packetsIn;
      else if (!busy && jobStart != 0 && jobEnd == 0)
        jobEnd = session.module->GetCounters().packetsIn;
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

    // What the module took while the job ran, from the switch to the boot
    // application on.
    std::vector<std::uint16_t> codes;
    for (const vsim::LoggedRequest& request : session.module->Requests(jobStart))
      if (request.serial <= jobEnd) codes.push_back(request.code);
    constexpr std::uint16_t kEnterBoot = 0x0027, kReadChannels = 0x0005, kHardwareInfo = 0x00EA;
    const auto from = std::find(codes.begin(), codes.end(), kEnterBoot);
    QVERIFY(from != codes.end());
    QCOMPARE(std::count(from, codes.end(), kReadChannels), 0);
    QCOMPARE(std::count(from, codes.end(), kHardwareInfo), 0);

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
    QVERIFY(w.MapEditor()->Document().Map() != nullptr);
    QCOMPARE(w.StatusPanel(1)->text(), QStringLiteral("Opened Map File 'example.lvm'"));
    QVERIFY(w.ActionSaveMap->isEnabled());
    QVERIFY(w.ActionCloseMap->isEnabled());
    QCOMPARE(w.MenuOpenRecent()->actions().first()->text(), questions.file);
    // The notes memo sits under the tabs the map brought.
    QVERIFY(w.TabControlNotes()->count() > 0);
    QCOMPARE(w.MemoNotes()->y(), w.TabControlNotes()->sizeHint().height());

    w.ActionCloseMap->trigger();
    QCOMPARE(w.MapEditor()->Document().Map(), nullptr);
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

  // A map sent between two recordings: the second log's header names the
  // sent map and all its rows ran on it.
  void aSendBetweenTwoRecordingsGivesTheSecondLogTheSentMap() {
    TSession session;
    TFormMain& w = *session.window;
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));
    TDataLogManager& logs = *w.DataLogManager();
    const auto record = [&](TDataLogReader& log) {
      PressKey(w.Table()->Grid(), Qt::Key_L, Qt::ControlModifier);
      QVERIFY(logs.Recording());
      const std::string file = logs.LogFile().toStdString();
      QVERIFY(session.WaitFor([&] { return log.Read(file) == DataLogOk && log.RowCount() > 5; }));
      PressKey(w.Table()->Grid(), Qt::Key_L, Qt::ControlModifier);
      QVERIFY(!logs.Recording());
      QCOMPARE(log.Read(file), DataLogOk);
    };
    TDataLogReader before;
    record(before);
    QVERIFY(datalog::IsMapHash(before.MapHash()));

    PressKey(w.Table()->Grid(), Qt::Key_PageUp);
    session.questions.yes = true;
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text() == QStringLiteral("Sent Map Successfully"); }));

    TDataLogReader after;
    record(after);
    QVERIFY(datalog::IsMapHash(after.MapHash()));
    QVERIFY(after.MapHash() != before.MapHash());
    QCOMPARE(after.MapSections().size(), std::size_t{1});
    QCOMPARE(after.MapSections().front().Hash, after.MapHash());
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
        // Only the languages that ship a table are offered.
        QCOMPARE(form.ComboBoxLang()->count(), 4);
        QCOMPARE(form.ComboBoxLang()->findData(1043), -1);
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

  // A language chosen while a log plays reaches every open window: the
  // statistics window's texts built with figures, its list headers (none
  // cut), the grid's axis and table titles, the status text and the log
  // dock's title follow each change, and the statistics window fits a
  // 1024 x 768 screen.
  void everyOpenWindowFollowsALanguageChange() {
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    const QString path = home_.filePath(QStringLiteral("language.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time (s),Engine RPM [28],TPS (%) [197],AF2 - AFR 0 [224]\n"
               "0.000,1000,5.0,14.7\n0.050,3000,20.0,13.2\n0.100,3000,20.0,13.1\n");
    file.close();
    TDataLogManager& logs = *w.DataLogManager();
    QVERIFY(logs.OpenLog(path));
    logs.ActionLogAnalysis->trigger();
    TDataLogAnalysisForm& form = *logs.AnalysisForm();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const auto texts = [&] {
      QStringList all{w.StatusPanel(1)->text(), logs.GraphDock()->windowTitle(), w.Table()->YAxisTitle(),
                      w.LabelTableTitle()->text(), form.NoteLabel()->text()};
      for (const QAbstractButton* button : form.findChildren<QAbstractButton*>()) all << button->text();
      for (int i = 0; i < form.SuggestionList()->columnCount(); ++i)
        all << form.SuggestionList()->horizontalHeaderItem(i)->text();
      return all.join(QLatin1Char('|'));
    };
    struct Case {
      int language;
      QStringList shown, gone;
    };
    const Case cases[] = {
        {1031, {"Motordrehzahl", "Zeilen", "Gültigkeitsbereich"}, {"Engine RPM", "rows", "Valid range"}},
        {1036, {"lignes", "Plage valide", "Cylindre"}, {"Zeilen", "Motordrehzahl", "Treffer", "Jetzt"}},
        {1034, {"filas", "Rango válido", "Reproduciendo registro"}, {"lignes", "Plage valide", "Lecture"}},
        {1033, {"rows", "Valid range", "Playing log: language.csv", "Log Graphs - language.csv", "Engine RPM",
                "Cylinder"}, {"filas", "Rango", "Cilindro"}},
    };
    for (const Case& c : cases) {
      GiveFocus(w.Table());
      WithEnvironmentOptions([&c](TFormEnvironmentOptions& options) {
        options.ComboBoxLang()->setCurrentIndex(options.ComboBoxLang()->findData(c.language));
        options.ButtonOK()->click();
      });
      QTest::keyClick(w.Table(), Qt::Key_E, Qt::ControlModifier);
      const QString shown = texts();
      for (const QString& text : c.shown) QVERIFY2(shown.contains(text), qPrintable(QString::number(c.language) + shown));
      for (const QString& text : c.gone) QVERIFY2(!shown.contains(text), qPrintable(text + QLatin1Char(' ') + shown));
      const QHeaderView& header = *form.SuggestionList()->horizontalHeader();
      for (int i = 0; i < header.count(); ++i) {
        const QString title = form.SuggestionList()->horizontalHeaderItem(i)->text();
        QVERIFY2(header.sectionSize(i) >= header.fontMetrics().horizontalAdvance(title), qPrintable(title));
      }
      QVERIFY(form.minimumSizeHint().width() <= 1024 && form.minimumSizeHint().height() <= 768);
      // The window grows for longer words: no column is cut off.
      QTRY_VERIFY(!form.SuggestionList()->horizontalScrollBar()->isVisible());
      const QComboBox& figure = *form.FigureBox();
      QTRY_VERIFY2(figure.width() >= figure.sizeHint().width(), qPrintable(figure.currentText()));
    }
  }

  // F1 opens the help inside the program, with its pictures: the contents
  // over the main window, the dialog's own section over a dialog, in a
  // window that the dialog does not block.
  void f1OpensTheHelpOfTheWindowInUse() {
    TFormMain w({});
    w.show();
    PressKey(w.Table()->Grid(), Qt::Key_F1);
    QVERIFY(QTest::qWaitFor([&] { return w.findChild<THelpWindow*>() && w.findChild<THelpWindow*>()->isVisible(); }));
    QTextBrowser& browser = *w.findChild<THelpWindow*>()->Browser();
    QCOMPARE(browser.source().fileName(), QStringLiteral("index.html"));
    QVERIFY(browser.toPlainText().contains(QStringLiteral("Where to start")));
    const QVariant picture =
        browser.loadResource(QTextDocument::ImageResource, browser.source().resolved(QUrl(QStringLiteral("images/main-window.png"))));
    const QImage image = picture.userType() == QMetaType::QImage ? picture.value<QImage>()
                                                                 : QImage::fromData(picture.toByteArray());
    QVERIFY(!image.isNull());
    QVERIFY(image.width() < browser.viewport()->width());  // read without scrolling sideways
    // A link is followed inside the browser.
    browser.setSource(browser.source().resolved(QUrl(QStringLiteral("maps.html"))));
    QVERIFY(browser.isBackwardAvailable());

    QString shown;
    GiveFocus(w.Table());
    WithEnvironmentOptions([&shown](TFormEnvironmentOptions& form) {
      QVERIFY(QTest::qWaitForWindowActive(&form));
      QTest::keyClick(form.focusWidget() ? form.focusWidget() : &form, Qt::Key_F1);
      auto* help = form.findChild<THelpWindow*>();
      QVERIFY(help && help->isVisible());
      QCOMPARE(help->parentWidget(), &form);  // a window of the dialog: not blocked by it
      shown = help->Browser()->source().fileName() + QLatin1Char('#') + help->Browser()->source().fragment();
      form.ButtonCancel()->click();
    });
    QTest::keyClick(w.Table(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(shown, QStringLiteral("getting-started.html#options"));
  }

  // Chosen German, the window shows in German what the core says: the
  // tree's node names, the description of an error the module logged, and
  // why a send failed.
  void textsOfTheCoreReadInTheChosenLanguage() {
    TSession session;
    TFormMain& w = *session.window;
    SWSettings->SetLangID(1031);
    w.ApplySettings();
    session.module->SetErrorLog({{0x80000005, 12345}});
    session.module->HoldEngine(0, 0);
    QVERIFY(session.WaitFor([&] { return w.DeviceConnected() && w.MapEditor()->Document().Map() != nullptr; }));

    const auto treeNodes = [&w] {
      QStringList nodes;
      for (QTreeWidgetItemIterator it(w.TreeView()); *it; ++it) nodes << (*it)->text(0);
      return nodes;
    };
    const QStringList nodes = treeNodes();
    for (const char* node : {"Kennfeldposition 1", "Kennfeldposition 2", "Kraftstoff"})
      QVERIFY2(nodes.contains(QString::fromUtf8(node)), qPrintable(nodes.join(QLatin1Char('|'))));
    QVERIFY(!nodes.contains(QStringLiteral("Map Position 1")));

    // Back in English, the tree names its nodes in English at once.
    SWSettings->SetLangID(1033);
    w.ApplySettings();
    QVERIFY2(treeNodes().contains(QStringLiteral("Map Position 1")), qPrintable(treeNodes().join(QLatin1Char('|'))));
    SWSettings->SetLangID(1031);
    w.ApplySettings();

    QStringList errors;
    session.questions.dialogs = [&errors](QDialog& dialog) {
      auto* form = qobject_cast<TFormErrorInfo*>(&dialog);
      if (form == nullptr) return int(QDialog::Rejected);
      form->show();
      (void)QTest::qWaitFor([form] { return !form->Lines().isEmpty(); }, 20000);
      errors = form->Lines();
      form->hide();
      return int(QDialog::Rejected);
    };
    w.ActionErrorInformation->trigger();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().section(QLatin1Char(';'), 1, 1), QStringLiteral("Systemkonfiguration - Zylinderanzahl ungültig"));
    QCOMPARE(errors.first().section(QLatin1Char(';'), 3, 3), QStringLiteral("Hoch"));

    // Every read of the module's memory answers differently: the send
    // cannot confirm what the module holds.
    for (std::uint32_t read = 1; read <= 60; ++read)
      for (std::uint16_t code : {std::uint16_t{0x0003}, std::uint16_t{0x0006}})
        session.module->FailCommand({.code = code, .occurrence = read, .mode = vsim::CommandFault::Mode::Altered});
    session.questions.yes = true;
    PressKey(w.Table()->Grid(), Qt::Key_Insert);
    QVERIFY(session.WaitFor([&] { return w.StatusPanel(1)->text().startsWith(QStringLiteral("Fehler beim Senden")); }));
    QCOMPARE(w.StatusPanel(1)->text(),
             QStringLiteral("Fehler beim Senden des Kennfelds: die Antworten des Moduls änderten sich ständig: keine "
                            "zwei Lesevorgänge desselben Blocks stimmten überein"));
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
