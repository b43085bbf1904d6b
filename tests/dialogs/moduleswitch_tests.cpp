// Tool dialogs whose module changes under them: the module goes away and
// comes back while the dialog stays open, and the window's identity of the
// module is freed and replaced at every change, as the main window does.
// The dialogs reach the module through the session and keep no identity of
// the window's, so nothing here reads freed memory (the tests run under
// AddressSanitizer).
#include "testhome.h"
#include "simsession.h"
#include "updatefiles.h"

#include "components/digitalgauge.h"
#include "dialogs/accelpumpform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/errorinfoform.h"
#include "dialogs/tpsform.h"
#include "device/link/notifyeventlist.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

constexpr int kWait = 10000;

// Stands in for the main window: the connected module's identity as a copy
// of its own, freed and replaced at every change of the connected modules.
class TWindowModuleId {
 public:
  explicit TWindowModuleId(TDevManager& devices) : devices_(devices) {
    Changed(nullptr);
    devices_.AddChangeListener(TNotifyEvent::Of<&TWindowModuleId::Changed>(this));
  }
  ~TWindowModuleId() { devices_.RemoveChangeListener(TNotifyEvent::Of<&TWindowModuleId::Changed>(this)); }
  TWindowModuleId(const TWindowModuleId&) = delete;
  TWindowModuleId& operator=(const TWindowModuleId&) = delete;

  const TDeviceID* Get() const { return id_.get(); }

 private:
  void Changed(void*) {
    id_.reset();
    const std::vector<TDeviceID> connected = devices_.ConnectedIds().Snapshot();
    if (!connected.empty()) id_ = std::make_unique<TDeviceID>(connected.front());
  }

  TDevManager& devices_;
  std::unique_ptr<TDeviceID> id_;
};

// Scans until the module's presence is `present`, a few scans at most.
bool ScanUntil(TSimSession& sim, const TDeviceID& id, bool present) {
  for (int scan = 0; scan < 10 && sim.devices->IsConnected(id) != present; ++scan) {
    sim.devices->StartScan();
    if (!QTest::qWaitFor([&] { return !sim.devices->Scanning(); }, kWait)) return false;
  }
  return sim.devices->IsConnected(id) == present;
}

enum class TLiveDialog { Throttle, DialTrims, AccelPump };

}  // namespace

Q_DECLARE_METATYPE(TLiveDialog)

class ModuleSwitchTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
  }

  // The dialogs' timers read the module's live values every 20 or 50 ms,
  // through the identity, before, while and after the module is away.
  void liveDialogOutlastsAReconnect_data() {
    QTest::addColumn<TLiveDialog>("dialog");
    QTest::newRow("throttle calibration") << TLiveDialog::Throttle;
    QTest::newRow("dial trims") << TLiveDialog::DialTrims;
    QTest::newRow("accel pump") << TLiveDialog::AccelPump;
  }
  void liveDialogOutlastsAReconnect() {
    QFETCH(TLiveDialog, dialog);
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    std::unique_ptr<TFormBase> form;
    TDigitalGauge* gauge = nullptr;
    switch (dialog) {
      case TLiveDialog::Throttle: {
        auto tps = std::make_unique<TFormTPS>(nullptr, *sim.session, sim.channels.get());
        gauge = tps->DigitalGaugeChannel();
        form = std::move(tps);
        break;
      }
      case TLiveDialog::DialTrims: {
        auto trims = std::make_unique<TFormTrimPots>(nullptr, *sim.session, sim.channels.get());
        gauge = trims->DigitalGauge();
        form = std::move(trims);
        break;
      }
      case TLiveDialog::AccelPump: {
        auto pump = std::make_unique<TFormAccelPump>(nullptr, *sim.session, sim.channels.get());
        gauge = pump->DigitalGaugeTPS();
        form = std::move(pump);
        break;
      }
    }
    ExecuteWith(*form, [&] {
      QVERIFY(QTest::qWaitFor([&] { return gauge->HasValue(0); }, kWait));
      sim.module->Unplug();
      QVERIFY(ScanUntil(sim, sim.id, false));
      QVERIFY(QTest::qWaitFor([&] { return !gauge->HasValue(0); }, kWait));
      QVERIFY(sim.module->Plug());
      QVERIFY(ScanUntil(sim, sim.id, true));
      QVERIFY(QTest::qWaitFor([&] { return gauge->HasValue(0); }, kWait));
    });
  }

  // The error list made before the module went away reads the log of the
  // module the session has taken on again when it shows.
  void errorListReadsTheModuleTakenOnAgain() {
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormErrorInfo form(nullptr, *sim.session);
    sim.module->Unplug();
    QVERIFY(ScanUntil(sim, sim.id, false));
    QVERIFY(sim.module->Plug());
    QVERIFY(sim.Connect());
    ExecuteWith(form, [&] { QCOMPARE(form.Lines().size(), 2); });
  }

  // An update that left the module in its boot application (the flash write
  // failed, the retry was declined): the session takes the boot application
  // on, and Browse again in the same form works on it.
  void secondBrowseAfterTheModuleSwitchedToItsBootApplication() {
    // A change of the "Device" block, which lives in a flash sector written
    // from the boot application.
    const QString path = PackUpdateFile(home_.path(), R"({"format": 3, "firmwareVersion": 66572,
      "setupRecords": [{"name": "Map position", "sections": [
        {"action": "Modify", "block": "Device", "item": "Default Map Position", "operator": "=", "operand": 2}]}]})");
    QVERIFY(!path.isEmpty());
    TRecordedQuestions questions;
    questions.answer = false;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());
    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = path;
    sim.module->FailCommand({.code = 0x0022, .occurrence = 1});
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
      QVERIFY(sim.module->InBootloader());
      QVERIFY(QTest::qWaitFor([&] { return session.qt.Session().State() == TSessionState::Boot; }, kWait));
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
      QCOMPARE(form.asked, 2);
      QVERIFY(form.ButtonLoad()->isEnabled());
    });
  }

 private:
  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

QTEST_MAIN(ModuleSwitchTests)
#include "moduleswitch_tests.moc"
