// The live panes against a simulated module on the virtual HID bus, through
// the real stack: the gauges and their channel menu, the cell trace and the
// channel watch.
#include "documentfixture.h"
#include "common/bytes.h"
#include "components/digitalgauge.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"
#include "device/drivers/records.h"
#include "livemodule.h"
#include "map/transfer/zrmapmanager.h"
#include "moduleimage.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/live/channelwatch.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QTreeWidget>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kLiveTimeout = 15000;  // ms; a loaded machine polls late, never wrongly
const QString kNoValue(16, QLatin1Char('-'));

// The main window's seven gauges: slot, channel, pop-up menu, decimals and
// read-outs, the dial trims gauge showing the three trim knobs.
struct GaugeSlot {
  int channel;
  bool popup;
  int decimals;
  int indicators;
};
constexpr std::array<GaugeSlot, 7> kSlots{{{28, true, 0, 1},
                                           {197, true, 0, 1},
                                           {277, true, 1, 1},
                                           {274, true, 1, 1},
                                           {242, false, 0, 3},
                                           {27, true, 0, 1},
                                           {275, true, 0, 1}}};

// The module's "System" block, as the session's connect reads it.
blocks::SystemBlock SystemOf(TDevManager& devices, const TDeviceID& id) {
  blocks::SystemBlock system;
  if (TZR5* driver = WithCapability(devices.DriverFor(id), TCapability::Records))
    (void)blocks::ReadRecord(*driver, system);
  return system;
}

struct Gauges {
  QMenu menu;
  std::vector<std::unique_ptr<TDigitalGauge>> controls;
  std::unique_ptr<TGaugeManager> manager;
  TDevManager& devices;

  explicit Gauges(LiveModule& live)
      : manager(std::make_unique<TGaugeManager>(&menu, live.values.get(), live.channels.get())), devices(*live.devices) {
    for (std::size_t slot = 0; slot < kSlots.size(); ++slot) {
      controls.push_back(std::make_unique<TDigitalGauge>());
      controls.back()->SetNumIndicators(kSlots[slot].indicators);
      manager->AddGauge(static_cast<std::uint8_t>(slot), controls.back().get(), kSlots[slot].popup,
                        kSlots[slot].decimals, manager->GetChannelTitle(kSlots[slot].channel));
    }
  }
  ~Gauges() { manager.reset(); }

  // As the main window does on connect.
  void Connect(const TDeviceID& id) {
    manager->SetDevice(id, SystemOf(devices, id));
    for (std::size_t slot = 0; slot < kSlots.size(); ++slot) {
      manager->SetGaugeDevice(static_cast<std::uint8_t>(slot), id);
      manager->SetGaugeChannel(static_cast<std::uint8_t>(slot), 0, kSlots[slot].channel);
    }
    manager->SetGaugeChannel(4, 1, 244);
    manager->SetGaugeChannel(4, 2, 246);
  }
  TDigitalGauge* Control(int slot) const { return controls[static_cast<std::size_t>(slot)].get(); }
  bool AllShowNoValue() const {
    for (const auto& control : controls)
      for (int i = 0; i < control->NumIndicators(); ++i)
        if (control->Indicator(i)->DisplayString() != kNoValue) return false;
    return true;
  }
  QStringList MenuTitles() const {
    QStringList titles;
    for (const QAction* item : menu.actions()) titles << item->text();
    return titles;
  }
  QAction* MenuItem(const QString& title) const {
    for (QAction* item : menu.actions())
      if (item->text() == title) return item;
    return nullptr;
  }
};

// Writes the outputs of the module's "System" block: the number of
// cylinders, each output's cylinder (0-based) and function (1: fuel).
void SetOutputs(vsim::SimModule& module, int cylinders, std::array<std::uint8_t, 4> cylinderOf,
                std::array<std::uint8_t, 4> function) {
  std::uint32_t system = 0;
  QVERIFY(bytes::Get(module.ReadFlash(vsim::layout::kRoTable + 4, 4), 0, system));
  std::vector<std::uint8_t> fields{static_cast<std::uint8_t>(cylinders), 0};
  fields.insert(fields.end(), cylinderOf.begin(), cylinderOf.end());
  fields.insert(fields.end(), function.begin(), function.end());
  QVERIFY(module.WriteFlash(system + 5, fields));
}

}  // namespace

class LiveTests : public QObject {
  Q_OBJECT

 private slots:
  void gaugesShowLiveValuesUntilTheModuleGoes() {
    LiveModule live;
    QVERIFY(live.Connect());
    Gauges gauges(live);
    QVERIFY(gauges.AllShowNoValue());
    live.module->HoldEngine(3000, 40);
    live.module->SetLive(27, 2);
    gauges.Connect(live.id);
    QTRY_COMPARE_WITH_TIMEOUT(gauges.Control(0)->GetValue(0), 3000.0, kLiveTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(gauges.Control(1)->GetValue(0), 40.0, kLiveTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(gauges.Control(5)->GetValue(0), 2.0, kLiveTimeout);
    QCOMPARE(gauges.Control(0)->Indicator(0)->DisplayString(), QStringLiteral("3000"));

    // The dial trims gauge reads the three knobs and has no channel menu.
    TSWGauge* trims = gauges.manager->Gauges().FindBySlot(4);
    QCOMPARE(trims->Channel(0), 242);
    QCOMPARE(trims->Channel(1), 244);
    QCOMPARE(trims->Channel(2), 246);
    QVERIFY(gauges.Control(4)->contextMenuPolicy() != Qt::CustomContextMenu);
    QCOMPARE(gauges.Control(0)->contextMenuPolicy(), Qt::CustomContextMenu);
    QTRY_VERIFY_WITH_TIMEOUT(gauges.Control(4)->Indicator(2)->DisplayString() != kNoValue, kLiveTimeout);

    // Unplugged: once the channel manager drops the module's values, the
    // next refresh shows the no-value marker everywhere.
    live.module->Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!live.channels->IsUpdating(live.id), kLiveTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(gauges.AllShowNoValue(), kLiveTimeout);

    // Another channel, with other decimals, keeps the dashes.
    gauges.manager->BuildChannelMenu(gauges.Control(0));
    gauges.MenuItem(QStringLiteral("Duty Cycle"))->trigger();
    QCOMPARE(gauges.Control(0)->Precision(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(gauges.AllShowNoValue(), kLiveTimeout);
  }

  void channelMenuOffersTheModulesOutputs_data() {
    QTest::addColumn<int>("cylinders");
    QTest::addColumn<QByteArray>("cylinderOf");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("four cylinders on outputs 0-3")
        << 4 << QByteArray("\x00\x01\x02\x03", 4) << QByteArray("\x01\x01\x01\x01", 4)
        << QList<int>{28, 197, 277, 274, 27, 275, 259, 42, 46, 263, 58, 62, 267, 74, 78, 271, 90, 94}
        << QStringList{"Duty Cycle",    "Duty Cycle 1",  "Duty Cycle 2",  "Duty Cycle 3",  "Duty Cycle 4",
                       "Engine RPM",    "Map",           "Pulse Width",   "Pulse Width 1", "Pulse Width 2",
                       "Pulse Width 3", "Pulse Width 4", "Throttle (%)",  "Total Trim",    "Total Trim 1",
                       "Total Trim 2",  "Total Trim 3",  "Total Trim 4"};
    QTest::newRow("an all-zero System block")
        << 0 << QByteArray(4, '\0') << QByteArray(4, '\0') << QList<int>{28, 197, 277, 274, 27, 275}
        << QStringList{"Duty Cycle", "Engine RPM", "Map", "Pulse Width", "Throttle (%)", "Total Trim"};
    // Cylinder 1 has no fuel output: it takes output 0's channels, titled
    // with output 0's cylinder.
    QTest::newRow("a cylinder without a fuel output")
        << 2 << QByteArray("\x01\x01\x00\x00", 4) << QByteArray("\x01\x01\x00\x00", 4)
        << QList<int>{28, 197, 277, 274, 27, 275, 259, 42, 46}
        << QStringList{"Duty Cycle",    "Duty Cycle 2", "Engine RPM",   "Map",         "Pulse Width",
                       "Pulse Width 2", "Throttle (%)", "Total Trim",   "Total Trim 2"};
  }
  void channelMenuOffersTheModulesOutputs() {
    QFETCH(int, cylinders);
    QFETCH(QByteArray, cylinderOf);
    QFETCH(QByteArray, function);
    QFETCH(QList<int>, choices);
    QFETCH(QStringList, menu);
    LiveModule live;
    std::array<std::uint8_t, 4> outputs{}, functions{};
    for (std::size_t k = 0; k < 4; ++k) {
      outputs[k] = static_cast<std::uint8_t>(cylinderOf[static_cast<qsizetype>(k)]);
      functions[k] = static_cast<std::uint8_t>(function[static_cast<qsizetype>(k)]);
    }
    SetOutputs(*live.module, cylinders, outputs, functions);
    QVERIFY(live.Connect());
    Gauges gauges(live);
    gauges.Connect(live.id);
    QCOMPARE(QList<int>(gauges.manager->ChannelChoices().begin(), gauges.manager->ChannelChoices().end()), choices);
    gauges.manager->BuildChannelMenu(gauges.Control(0));
    QCOMPARE(gauges.MenuTitles(), menu);
    for (const QAction* item : gauges.menu.actions())
      QCOMPARE(item->isChecked(), item->text() == QStringLiteral("Engine RPM"));

    gauges.manager->ReleaseDevice();
    QVERIFY(gauges.manager->ChannelChoices().empty());
  }

  void choosingAChannelRetitlesTheGauge() {
    LiveModule live;
    SetOutputs(*live.module, 4, {0, 1, 2, 3}, {1, 1, 1, 1});
    QVERIFY(live.Connect());
    Gauges gauges(live);
    gauges.Connect(live.id);
    TDigitalGauge* rpm = gauges.Control(0);
    gauges.manager->BuildChannelMenu(rpm);
    gauges.MenuItem(QStringLiteral("Duty Cycle 2"))->trigger();
    QCOMPARE(gauges.manager->Gauges().FindBySlot(0)->Channel(0), 58);
    QCOMPARE(rpm->Precision(), 1);
    QCOMPARE(rpm->EditLabel()->Text(), QStringLiteral("Duty Cycle 2"));

    // The same channel again changes nothing.
    rpm->SetPrecision(3);
    gauges.manager->BuildChannelMenu(rpm);
    QVERIFY(gauges.MenuItem(QStringLiteral("Duty Cycle 2"))->isChecked());
    gauges.MenuItem(QStringLiteral("Duty Cycle 2"))->trigger();
    QCOMPARE(rpm->Precision(), 3);

    gauges.MenuItem(QStringLiteral("Map"))->trigger();
    QCOMPARE(rpm->Precision(), 0);
    QCOMPARE(rpm->EditLabel()->Text(), QStringLiteral("Map"));
  }

  // The trace marks the cell of the module's RPM and throttle only while
  // the shown table's position is the one the module runs on.
  void cellTraceFollowsTheActivePosition() {
    LiveModule live;
    QVERIFY(live.Connect());
    auto received = std::make_unique<TZRMap>();
    TZRMapManager transfer;
    QCOMPARE(transfer.ReceiveMap(*received, *live.devices, live.id), 0);

    QTreeWidget treeView;
    TStringGridPanel panel;
    panel.resize(800, 500);
    TMapDocument document;
    TMapTreeViewManager tree(&treeView, document);
    TZRStringGridManager grid(&panel, document);
    TCellTraceManager trace(live.values.get(), &panel, document);
    trace.SetDevice(&live.id);
    trace.SetTraceDuration(0);
    trace.SetTraceEnabled(true);
    QVERIFY(!trace.Polling());  // the module's readings are pushed, not polled
    const TZRMap& map = *Adopt(document, std::move(received));

    TZRTableData* first = map.TunerMap()->Positions.Find(1)->Tables.Items(0);
    TZRTableData* second = map.TunerMap()->Positions.Find(2)->Tables.Items(0);
    live.module->HoldEngine(first->RowAxis()->GetValue(5), first->ColumnAxis()->GetValue(3));
    live.module->SetLive(27, 1);
    TVQStringGrid* cells = panel.Grid();

    document.ShowTable(second);
    QCOMPARE(trace.TablePosition(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(trace.ActivePosition(), 1, kLiveTimeout);
    QVERIFY(!cells->CellTraceEnabled());

    document.ShowTable(first);
    QVERIFY(cells->CellTraceEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(cells->TraceRow(), 6, kLiveTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(cells->TraceCol(), 4, kLiveTimeout);
    QCOMPARE(trace.ColumnChannel(), 197);
    QCOMPARE(trace.RowChannel(), 28);

    live.module->SetLive(27, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!cells->CellTraceEnabled(), kLiveTimeout);
    document.ShowTable(second);
    QVERIFY(cells->CellTraceEnabled());

    // Turning the trace off takes the trace away.
    trace.SetTraceEnabled(false);
    QVERIFY(!cells->CellTraceEnabled());
  }

  void errorPanelFollowsChannel195() {
    LiveModule live;
    QVERIFY(live.Connect());
    TChannelWatch watch(live.values.get());
    QCOMPARE(watch.DeviceErrorsText(), QStringLiteral("Device Errors: -----"));
    live.module->SetLive(195, 3);
    watch.SetDevice(&live.id);
    QTRY_COMPARE_WITH_TIMEOUT(watch.DeviceErrorsText(), QStringLiteral("Device Errors: 3"), kLiveTimeout);
    QVERIFY(watch.Valid());
    live.module->SetLive(195, 4);
    QTRY_COMPARE_WITH_TIMEOUT(watch.ErrorCount(), 4, kLiveTimeout);

    live.module->Unplug();
    QTRY_COMPARE_WITH_TIMEOUT(watch.DeviceErrorsText(), QStringLiteral("Device Errors: -----"), kLiveTimeout);
    QCOMPARE(watch.ErrorCount(), 4);  // kept while there is no valid count
  }

  // Channels the module answers with the wrong length have no value while
  // the others have theirs: their gauge and the error panel show dashes,
  // never a 0.
  void aChannelWithoutAValueShowsDashes() {
    LiveModule live;
    live.module->SetChannelReplyLength(197, 3);
    live.module->SetChannelReplyLength(TChannelWatch::ErrorCountChannel, 3);
    live.module->HoldEngine(3000, 40);
    QVERIFY(live.Connect());
    Gauges gauges(live);
    TChannelWatch watch(live.values.get());
    gauges.Connect(live.id);
    watch.SetDevice(&live.id);
    QTRY_COMPARE_WITH_TIMEOUT(gauges.Control(0)->GetValue(0), 3000.0, kLiveTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(watch.EngineRunning(), kLiveTimeout);
    QCOMPARE(gauges.Control(1)->Indicator(0)->DisplayString(), kNoValue);
    QVERIFY(!watch.Valid());
    QCOMPARE(watch.DeviceErrorsText(), QStringLiteral("Device Errors: -----"));

    // Answered right again, the channel shows its value.
    live.module->SetChannelReplyLength(197, std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(gauges.Control(1)->GetValue(0), 40.0, kLiveTimeout);
  }

  // Under a poller faster than the display rate the views hear of changes
  // at most once an interval, and the last value still reaches them.
  void changesAreThrottledToTheDisplayRate() {
    LiveModule live;
    QVERIFY(live.Connect());
    live.values.reset();  // the channel manager hands its samples to one listener
    constexpr std::chrono::milliseconds kInterval{250};  // five polls
    TLiveValues values(*live.channels, live.dispatcher, kInterval);
    qint64 deliveries = 0;
    TLiveReading rpm;
    values.OnChanged = [&](const std::vector<TLiveChange>& changes) {
      ++deliveries;
      for (const TLiveChange& change : changes)
        if (change.Channel == 28) rpm = change.Value;
    };
    QElapsedTimer clock;
    clock.start();
    values.Watch(live.id, 28);  // the simulated drive changes the RPM at every poll
    QTRY_VERIFY_WITH_TIMEOUT(deliveries >= 6, kLiveTimeout);
    // Each delivery was read at least an interval after the one before it,
    // and the first after the clock started.
    QVERIFY2(deliveries <= clock.elapsed() / kInterval.count() + 1, qPrintable(QString::number(deliveries)));

    live.module->HoldEngine(3000, 40);
    QTRY_COMPARE_WITH_TIMEOUT(rpm, TLiveReading(3000.0), kLiveTimeout);
    values.Unwatch(live.id, 28);
  }
};

QTEST_MAIN(LiveTests)
#include "live_tests.moc"
