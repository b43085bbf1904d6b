// The dialogs that set up a module on a running engine, against a simulated
// module through the real stack: throttle calibration, dial fuel trims and
// their ranges, closed-loop adjustment and the accel pump options.
#include "testhome.h"
#include "simsession.h"
#include "moduleimage.h"

#include "components/digitalgauge.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "components/xygraph.h"
#include "device/drivers/records.h"
#include "dialogs/accelpumpform.h"
#include "dialogs/dialtrimsadvancedform.h"
#include "dialogs/o2form.h"
#include "dialogs/positionindicator.h"
#include "dialogs/tpsform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/dialogparts.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Timeout in milliseconds for every wait on a live value or a shown text; the QTRY macros poll
// until it runs out.
constexpr int kWait = 10000;
// The one message every refused write is expected to bring up, compared with what
// TRecordedQuestions recorded.
const QString kSendError = QStringLiteral("Error Sending Configuration");

template <class Record>
Record ModuleRecord(TSimSession& sim) {
  Record record;
  if (blocks::ReadRecord(sim.Driver(), record) != 0) qWarning("the module's record could not be read");
  return record;
}

template <class Record>
void ChangeModuleRecord(TSimSession& sim, const std::function<void(Record&)>& change) {
  Record record = ModuleRecord<Record>(sim);
  change(record);
  QCOMPARE(blocks::WriteRecord(sim.Driver(), record), 0);
}

// Runs `scenario` on the next modal dialog, which must be a Form, once it
// shows and its reads have answered; closes it if the scenario left it open.
template <class Form>
void OnNextDialog(const std::function<void(Form&)>& scenario) {
  // Queued with a zero delay so the scenario runs only once the caller's click has opened the
  // dialog and entered its modal event loop; run at once, it would find no dialog.
  QTimer::singleShot(0, [scenario] {
    // The topmost modal widget, so a dialog opened from another dialog is the one found.
    auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
    // A failed check here returns from the lambda only; the test slot sees the failure after the
    // dialog closes.
    QVERIFY(form != nullptr);
    if (WaitAnswered(*form)) scenario(*form);
    // Rejecting a dialog the scenario left open ends its modal loop, so the click that opened it
    // returns instead of blocking the test.
    if (form->isVisible()) form->reject();
  });
}

// Clicks `button` and waits until its dialog's module jobs have answered.
void Click(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  // Waits only when the button sits in a TFormBase window; for any other window the click is not
  // followed by a wait.
  if (const auto* form = qobject_cast<const TFormBase*>(button->window())) QVERIFY(WaitAnswered(*form));
}

// The module answers its next write of data memory (command 0x0004) with
// "wrong state" and changes nothing; the writes after it succeed.
void RefuseNextWrite(TSimSession& sim) { sim.module->FailCommand({.code = 0x0004, .status = 4}); }

// The y of the curve's first point (the low zone's knob), NaN without a curve.
double LowZoneTrim(const TFormTrimPots& form) {
  const TXYGraph::Curve* curve = form.XYGraph()->FindCurve(form.CurveId());
  // NaN never compares equal, so a QTRY_COMPARE against this keeps polling until the curve exists.
  return curve && !curve->points.empty() ? curve->points.front().y() : std::nan("");
}

// The x of each curve point in drawing order, or an empty list while the curve is missing, so
// comparisons fail instead of dereferencing null.
QList<double> CurveXs(const TFormTrimPots& form) {
  QList<double> xs;
  if (const TXYGraph::Curve* curve = form.XYGraph()->FindCurve(form.CurveId()))
    for (const QPointF& p : curve->points) xs << p.x();
  return xs;
}

// One of the tool dialogs that write settings, opened on `sim`: its number
// edits in the order they are laid out and the button that writes them.
struct TSettingsDialog {
  // Owns the dialog; it is deleted when the returned struct goes out of scope at the end of the
  // test row.
  std::unique_ptr<TFormBase> form;
  // Indexed like the "typed" and "refused" columns of refusedValuesWriteNothing_data.
  QList<QLineEdit*> edits;
  QPushButton* write = nullptr;
};

// Any name other than the first three opens the advanced dial trims form; the data rows pass
// "advanced trims" for it.
TSettingsDialog OpenSettingsDialog(const QString& name, TSimSession& sim) {
  TSettingsDialog dialog;
  if (name == "accel pump") {
    auto* form = new TFormAccelPump(nullptr, *sim.session, sim.channels.get());
    dialog.form.reset(form);
    // Trigger, duration, then fuel adjustment: the rows refuse index 0, 1 and 2 in that order.
    dialog.edits = {form->EditROC(), form->EditRevs(), form->EditAdj()};
    dialog.write = form->ButtonOK();
  } else if (name == "throttle") {
    auto* form = new TFormTPS(nullptr, *sim.session, sim.channels.get());
    dialog.form.reset(form);
    dialog.edits = {form->EditMin(), form->EditMax()};
    dialog.write = form->ButtonOK();
  } else if (name == "dial trims") {
    auto* form = new TFormTrimPots(nullptr, *sim.session, sim.channels.get());
    dialog.form.reset(form);
    dialog.edits = {form->EditMin(), form->EditWidth(), form->EditMax()};
    // The dial trims form writes with Apply and stays open; the others write with OK.
    dialog.write = form->ButtonApply();
  } else {
    // Built without channels, unlike the other three.
    auto* form = new TFormDialTrimsAdvanced(nullptr, *sim.session);
    dialog.form.reset(form);
    // Max then min for each knob, so index 0 is "Max Trim Low", the edit the "advanced 400 %" row
    // refuses.
    for (int knob = 0; knob < 3; ++knob) dialog.edits << form->EditMaxTrim(knob) << form->EditMinTrim(knob);
    dialog.write = form->ButtonOK();
  }
  return dialog;
}

}  // namespace

class ModuleFormsTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() {
    // Runs once before every slot; a failure here stops the whole run.
    QVERIFY(home_.Use());
  }

  // Throttle calibration.

  void throttleMethodFromTheSystemBlock_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<uint>("channel");
    QTest::addColumn<QString>("channelLabel");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("minimumCaption");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<QStringList>("messages");
    // Method 1 calibrates by the voltage channel, with limits shown in volts to three decimals.
    QTest::newRow("sensor voltage") << 1 << 117u << "Sensor Voltage" << "0.500" << "4.500" << "Minimum (V)" << true
                                    << QStringList();
    // Method 2 uses the pulse width channel, with its caption in milliseconds.
    QTest::newRow("pulse width") << 2 << 277u << "Pulse Width" << "1.500" << "8.500" << "Minimum (mS)" << true
                                 << QStringList();
    // With no known method, the form shows placeholders, disables OK and brings up one question
    // while opening.
    QTest::newRow("neither") << 0 << 0u << "-----" << "0" << "0" << "Minimum (V)" << false
                             << QStringList{"Invalid TPS Method."};
  }
  void throttleMethodFromTheSystemBlock() {
    QFETCH(int, method);
    QFETCH(uint, channel);
    QFETCH(QString, channelLabel);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, minimumCaption);
    QFETCH(bool, okEnabled);
    QFETCH(QStringList, messages);
    // Records every message the forms bring up, so the test can compare them after the form
    // closes.
    TRecordedQuestions questions;
    vsim::ModuleConfig config;
    config.throttleMethod = static_cast<std::uint8_t>(method);
    TSimSession sim(config);
    QVERIFY(sim.Connect());
    TFormTPS form(nullptr, *sim.session, sim.channels.get());
    // The checks run while the form is shown; its reads must have answered first, or the edits
    // would still be empty.
    ExecuteWith(form, [&] {
      QCOMPARE(static_cast<int>(form.Method()), method);
      QCOMPARE(form.Channel(), channel);
      QCOMPARE(form.LabelChannel()->Text(), channelLabel);
      QCOMPARE(form.EditMin()->text(), minimum);
      QCOMPARE(form.EditMax()->text(), maximum);
      QCOMPARE(form.LabelMin()->Text(), minimumCaption);
      QCOMPARE(form.ButtonOK()->isEnabled(), okEnabled);
    });
    // Compared after closing, so messages brought up while opening count too.
    QCOMPARE(questions.Texts(), messages);
  }

  // A module that declares the voltage method in byte 16 of its System
  // block and leaves the bytes after it erased (0xFF) is calibrated by
  // voltage, with the limits it holds.
  void throttleMethodBesideErasedFlagBytes() {
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    // Four bytes read from flash at offset 4 of the table give the System block's address.
    const std::vector<std::uint8_t> table = sim.module->ReadFlash(vsim::layout::kRoTable + 4, 4);
    QCOMPARE(table.size(), std::size_t{4});
    // Assembled little endian, table[0] lowest. The top byte is widened before the 24-bit shift,
    // because a byte promoted to int and shifted into the sign bit would overflow.
    const std::uint32_t system = table[0] | table[1] << 8 | table[2] << 16 | std::uint32_t{table[3]} << 24;
    const std::uint8_t flags[] = {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // bytes 16 to 22
    QVERIFY(sim.module->WriteFlash(system + 16, flags));
    // Limits are held in millivolts: 480 shows as 0.480 and 4520 as 4.520.
    ChangeModuleRecord<blocks::TPSBlock>(sim, [](auto& tps) {
      tps.Minimum = 480;
      tps.Maximum = 4520;
    });
    TFormTPS form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      QCOMPARE(form.Method(), blocks::TpsMethod::Voltage);
      QCOMPARE(form.LabelChannel()->Text(), QString("Sensor Voltage"));
      QCOMPARE(form.LabelMin()->Text(), QString("Minimum (V)"));
      QCOMPARE(form.EditMin()->text(), QString("0.480"));
      QCOMPARE(form.EditMax()->text(), QString("4.520"));
      // OK writes and closes: Click waits for the write to answer before the visibility check.
      Click(form.ButtonOK());
      QVERIFY(!form.isVisible());
    });
    QVERIFY(questions.messages.empty());
    // The maximum written back is the one read, unchanged.
    QCOMPARE(int(ModuleRecord<blocks::TPSBlock>(sim).Maximum), 4520);
  }

  void throttleWithoutAModuleSaysNothing() {
    TRecordedQuestions questions;
    TSimSession sim;  // never scanned: the session has no module
    TFormTPS form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      QCOMPARE(form.Method(), blocks::TpsMethod::None);
      QVERIFY(!form.ButtonOK()->isEnabled());
      QCOMPARE(form.LabelChannel()->Text(), QString("-----"));
      QCOMPARE(form.StatusLine()->Text(), QString("The module is not connected."));
    });
    QVERIFY(questions.messages.empty());
  }

  void throttleResetTracksTheExtremes() {
    TSimSession sim;
    QVERIFY(sim.Connect());
    // Channel 117 is the voltage channel from the data rows; 512 reads as 0.512 V.
    sim.module->SetLive(117, 512);
    TFormTPS form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      // Waits for the form's timer to deliver the reading, so Reset seeds both limits from 0.512
      // and not from an earlier value.
      QTRY_COMPARE_WITH_TIMEOUT(form.DigitalGaugeChannel()->GetValue(0), 0.512, kWait);
      Click(form.ButtonReset());
      QVERIFY(form.Tracking());
      QCOMPARE(form.EditMin()->text(), QString("0.512"));
      QCOMPARE(form.EditMax()->text(), QString("0.512"));

      // While tracking, each new reading below the minimum lowers it.
      sim.module->SetLive(117, 498);
      QTRY_COMPARE_WITH_TIMEOUT(form.EditMin()->text(), QString("0.498"), kWait);
      QCOMPARE(form.EditMax()->text(), QString("0.512"));  // a reading below never moves the maximum
      sim.module->SetLive(117, 4611);
      QTRY_COMPARE_WITH_TIMEOUT(form.EditMax()->text(), QString("4.611"), kWait);
      QCOMPARE(form.EditMin()->text(), QString("0.498"));
      // A reading inside the tracked range moves neither limit, only the gauge and the position
      // indicator.
      sim.module->SetLive(117, 2000);
      QTRY_COMPARE_WITH_TIMEOUT(form.DigitalGaugeChannel()->GetValue(0), 2.0, kWait);
      QCOMPARE(form.EditMin()->text(), QString("0.498"));
      QCOMPARE(form.EditMax()->text(), QString("4.611"));
      QCOMPARE(form.Indicator()->Position(), 2.0);

      Click(form.ButtonRight());  // takes the live reading, outside tracking
      QCOMPARE(form.EditMax()->text(), QString("2.000"));
    });
  }

  void throttleOkWritesTruncatedEndPoints_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<uint>("storedMinimum");
    QTest::addColumn<uint>("storedMaximum");
    // Truncated, not rounded: 0.4999 V becomes 499 mV, not 500.
    QTest::newRow("millivolts") << 1 << "0.4999" << "4.611" << 499u << 4611u;
    // Under the pulse width method the same texts become microseconds: 9.5 ms stores as 9500.
    QTest::newRow("microseconds") << 2 << "0.4999" << "9.5" << 499u << 9500u;
  }
  void throttleOkWritesTruncatedEndPoints() {
    QFETCH(int, method);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(uint, storedMinimum);
    QFETCH(uint, storedMaximum);
    vsim::ModuleConfig config;
    config.throttleMethod = static_cast<std::uint8_t>(method);
    TSimSession sim(config);
    QVERIFY(sim.Connect());
    TFormTPS form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      // More decimals than the edits take, as no keyboard types them: set
      // without the edits' focus, whose validator would round them on
      // leaving.
      form.EditMin()->setText(minimum);
      form.EditMax()->setText(maximum);
      // click() emits the signal with no mouse event; the explicit WaitAnswered then does what
      // Click would.
      form.ButtonOK()->click();
      QVERIFY(WaitAnswered(form));
      QVERIFY(!form.isVisible());
    });
    // Method 1 writes the TPS block; method 2 writes the pulse width tuning block instead.
    if (method == 1) {
      const auto tps = ModuleRecord<blocks::TPSBlock>(sim);
      QCOMPARE(uint(tps.Minimum), storedMinimum);
      QCOMPARE(uint(tps.Maximum), storedMaximum);
    } else {
      const auto pulseWidth = ModuleRecord<blocks::PulseWidthTuningBlock>(sim);
      QCOMPARE(uint(pulseWidth.Minimum), storedMinimum);
      QCOMPARE(uint(pulseWidth.Maximum), storedMaximum);
    }
  }

  void throttleRefusedWriteKeepsTheDialogOpen() {
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormTPS form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      form.EditMin()->setText("0.620");
      form.EditMax()->setText("4.380");
      // Armed just before the click, so the reads made while opening are untouched and only OK's
      // write fails.
      RefuseNextWrite(sim);
      Click(form.ButtonOK());
      QCOMPARE(questions.Texts(), QStringList{kSendError});
      // A refused write is reported as a warning, not as an error.
      QCOMPARE(questions.messages.front().second, TQuestions::Tone::Warning);
      QVERIFY(form.isVisible());
      // The typed values survive the refusal, so the user can simply press OK again.
      QCOMPARE(form.EditMin()->text(), QString("0.620"));
      // The module still holds its starting minimum, 500 mV.
      QCOMPARE(int(ModuleRecord<blocks::TPSBlock>(sim).Minimum), 500);

      // Only one write was refused, so this one succeeds and closes the form.
      Click(form.ButtonOK());
      QVERIFY(!form.isVisible());
    });
    QCOMPARE(int(ModuleRecord<blocks::TPSBlock>(sim).Minimum), 620);
    QCOMPARE(int(ModuleRecord<blocks::TPSBlock>(sim).Maximum), 4380);
  }

  // Dial fuel trims.

  void trimCurveRedrawsOnWholePercents() {
    TSimSession sim;
    QVERIFY(sim.Connect());
    // Channel 242 reads in tenths of a percent: 760 is 7.6 %.
    sim.module->SetLive(242, 760);
    TFormTrimPots form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      // The curve takes the whole percent, so 7.6 is drawn as 7.
      QTRY_COMPARE_WITH_TIMEOUT(LowZoneTrim(form), 7.0, kWait);
      sim.module->SetLive(242, 830);
      QTRY_COMPARE_WITH_TIMEOUT(form.DigitalGauge()->GetValue(0), 8.3, kWait);
      QCOMPARE(form.Pot(0), 7.6);  // 8.3 - 7.6 truncates to 0: no redraw
      QCOMPARE(LowZoneTrim(form), 7.0);
      sim.module->SetLive(242, 870);
      // 8.7 - 7.6 = 1.1 truncates to 1, so the curve redraws at the truncated 8.
      QTRY_COMPARE_WITH_TIMEOUT(LowZoneTrim(form), 8.0, kWait);
      QCOMPARE(form.Pot(0), 8.7);
    });
  }

  void trimAxesAndPointsFollowTheBreakPoints() {
    TRecordedQuestions questions;
    TSimSession sim;  // Low RPM 3000, Slope RPM 500, High RPM 6000; trims -10 to 10 %
    QVERIFY(sim.Connect());
    TFormTrimPots form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      QCOMPARE(form.EditMin()->text(), QString("3000"));
      QCOMPARE(form.EditWidth()->text(), QString("500"));
      QCOMPARE(form.EditMax()->text(), QString("6000"));
      QVERIFY(form.ButtonApply()->isEnabled());
      // With High RPM 6000 the x axis runs to 10000; after the apply below, with 6500, it runs to
      // 10500.
      QCOMPARE(form.XYGraph()->XMinimum(), 0.0);
      QCOMPARE(form.XYGraph()->XMaximum(), 10000.0);
      // Trims from -10 to 10 % give a y range of -15 to 15.
      QCOMPARE(form.XYGraph()->YMinimum(), -15.0);
      QCOMPARE(form.XYGraph()->YMaximum(), 15.0);
      // The curve's x values are only checked once the graph has gone live.
      QTRY_VERIFY_WITH_TIMEOUT(form.GraphActive(), kWait);
      // Each break point splits into two points half a slope apart: 3000 ± 250 gives 2750 and
      // 3250, and 6000 ± 250 gives 5750 and 6250.
      QCOMPARE(CurveXs(form), (QList<double>{0, 2750, 3250, 5750, 6250, 10000}));

      form.EditMin()->setText("3500");
      form.EditWidth()->setText("400");
      form.EditMax()->setText("6500");
      Click(form.ButtonApply());
      // Apply writes and leaves the form open, redrawing at once: 3500 ± 200 and 6500 ± 200 give
      // the new points.
      QVERIFY(form.isVisible());
      QCOMPARE(form.XYGraph()->XMaximum(), 10500.0);
      QCOMPARE(CurveXs(form), (QList<double>{0, 3300, 3700, 6300, 6700, 10500}));
    });
    QVERIFY(questions.messages.empty());
    const auto global = ModuleRecord<blocks::GlobalTrimBlock>(sim);
    QCOMPARE(int(global.LowRpm), 3500);
    QCOMPARE(int(global.SlopeRpm), 400);
    QCOMPARE(int(global.HighRpm), 6500);
  }

  void trimRpmSettingsAreValidated_data() {
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("slope");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QStringList>("messages");
    const QString order = "The setting 'Low RPM' must be smaller than setting 'High RPM'.";
    const QString slopeTooWide =
        "The setting 'Slope RPM' must be smaller than the difference\r\nbetween setting 'High RPM' and setting "
        "'Low RPM'.";
    // Equal limits break only the order rule; a slope of 0 is allowed.
    QTest::newRow("equal, slope 0") << "4000" << "0" << "4000" << QStringList{order};
    // 2500 is not smaller than 5000 - 3000 = 2000.
    QTest::newRow("slope wider than the zone") << "3000" << "2500" << "5000" << QStringList{slopeTooWide};
    QTest::newRow("negative low") << "-100" << "100" << "5000"
                                  << QStringList{"The setting 'Low RPM' must be a positive number."};
    QTest::newRow("negative slope") << "3000" << "-5" << "5000"
                                    << QStringList{"The setting 'Slope RPM' must be a positive number."};
    // Each broken rule brings up its own message, in this order. The slope check fails too,
    // because the difference -1 - 6000 is negative.
    QTest::newRow("every rule tested") << "6000" << "0" << "-1"
                                       << QStringList{order, "The setting 'High RPM' must be a positive number.",
                                                      slopeTooWide};
  }
  void trimRpmSettingsAreValidated() {
    QFETCH(QString, low);
    QFETCH(QString, slope);
    QFETCH(QString, high);
    QFETCH(QStringList, messages);
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormTrimPots form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      form.EditMin()->setText(low);
      form.EditWidth()->setText(slope);
      form.EditMax()->setText(high);
      Click(form.ButtonApply());
    });
    QCOMPARE(questions.Texts(), messages);
    // Validation failures are errors, unlike the warning for a refused write.
    QVERIFY(questions.messages.front().second == TQuestions::Tone::Error);
    // Nothing was written: Low RPM keeps the module's 3000.
    QCOMPARE(int(ModuleRecord<blocks::GlobalTrimBlock>(sim).LowRpm), 3000);
  }

  void trimRefusedApplyShowsTheModuleValues() {
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormTrimPots form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      form.EditMin()->setText("3500");
      RefuseNextWrite(sim);
      Click(form.ButtonApply());
      QCOMPARE(questions.Texts(), QStringList{kSendError});
      QVERIFY(form.isVisible());
      QCOMPARE(form.EditMin()->text(), QString("3500"));
      // Though the edit keeps 3500, the graph is only redrawn from values the module accepted.
      QCOMPARE(form.XYGraph()->XMaximum(), 10000.0);  // still the break points the module holds

      Click(form.ButtonApply());
      // After the accepted write, Low RPM 3500 with High RPM 6000 gives an x range ending at 9500.
      QCOMPARE(form.XYGraph()->XMaximum(), 9500.0);
    });
    QCOMPARE(int(ModuleRecord<blocks::GlobalTrimBlock>(sim).LowRpm), 3500);
  }

  void advancedTrimRangesReachTheCurve() {
    TCore core;
    // This override makes the Advanced button visible; the setting is removed at the end so other
    // slots run without it.
    SWSettings->Accessor()->setValue("Overrides/Override Dial Trims Advanced", 1);
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormTrimPots form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      QVERIFY(form.ButtonAdvanced()->isVisible());
      // Queued before the click that opens the advanced dialog modally, so the scenario runs
      // inside that nested loop.
      OnNextDialog<TFormDialTrimsAdvanced>([&](TFormDialTrimsAdvanced& advanced) {
        QCOMPARE(advanced.EditMaxTrim(1)->text(), QString("10"));
        QCOMPARE(advanced.EditMinTrim(1)->text(), QString("-10"));
        advanced.EditMaxTrim(1)->setText("10");
        // Equal limits are refused: the minimum must be strictly smaller. Knob 1 is named "Mid" in
        // the message.
        advanced.EditMinTrim(1)->setText("10");
        Click(advanced.ButtonOK());
        QCOMPARE(questions.Texts(),
                 QStringList{"The setting 'Min Trim Mid' must be smaller than the setting 'Max Trim Mid'."});
        QVERIFY(advanced.isVisible());

        advanced.EditMaxTrim(1)->setText("22");
        advanced.EditMinTrim(1)->setText("-3");
        Click(advanced.ButtonOK());
        QVERIFY(!advanced.isVisible());
      });
      Click(form.ButtonAdvanced());
      // The graph takes the new 22 % maximum; the minimum stays at -15 because -3 lies inside the
      // other knobs' -10.
      QCOMPARE(form.XYGraph()->YMaximum(), 25.0);
      QCOMPARE(form.XYGraph()->YMinimum(), -15.0);
    });
    const auto trims = ModuleRecord<blocks::TrimPotBlock>(sim);
    // Trims are stored in hundredths of a percent: 22 becomes 2200 and -3 becomes -300, while knob
    // 0 keeps its 1000.
    QCOMPARE(int(trims.Knobs[1].MaxTrim), 2200);
    QCOMPARE(int(trims.Knobs[1].MinTrim), -300);
    QCOMPARE(int(trims.Knobs[0].MaxTrim), 1000);
    SWSettings->Accessor()->remove("Overrides");
  }

  void advancedRefusedWriteStaysOpen() {
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormDialTrimsAdvanced advanced(nullptr, *sim.session);
    const bool confirmed = ExecuteWith(advanced, [&] {
      advanced.EditMaxTrim(2)->setText("15");
      RefuseNextWrite(sim);
      Click(advanced.ButtonOK());
      QCOMPARE(questions.Texts(), QStringList{kSendError});
      QVERIFY(advanced.isVisible());
      QCOMPARE(advanced.EditMaxTrim(2)->text(), QString("15"));
    });
    // Never confirmed: the form was left open after the refusal and closed by ExecuteWith's own
    // handling.
    QVERIFY(!confirmed);
    QCOMPARE(int(ModuleRecord<blocks::TrimPotBlock>(sim).Knobs[2].MaxTrim), 1000);
  }

  // Values a setting cannot take.

  void refusedValuesWriteNothing_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("throttleMethod");
    QTest::addColumn<QStringList>("typed");  // per edit in layout order; an empty text leaves the edit
    // -1 marks no edit, for a refusal that belongs to no single field.
    QTest::addColumn<int>("refused");        // the edit marked
    QTest::addColumn<QString>("message");
    const QString range = QStringLiteral("The setting '%1' must be a number from %2 to %3.");
    QTest::newRow("pump fuel 300 %") << "accel pump" << 1 << QStringList{"", "", "300"} << 2
                                     << range.arg("Fuel Adjustment (%)", "-128", "127");
    QTest::newRow("pump duration 70000") << "accel pump" << 1 << QStringList{"", "70000", ""} << 1
                                         << range.arg("Duration (Revs)", "0", "65535");
    // The trigger is held in tenths (125 shows as 12.5), so its range is a signed 16-bit count
    // over ten.
    QTest::newRow("pump trigger -5000") << "accel pump" << 1 << QStringList{"-5000", "", ""} << 0
                                        << range.arg("Trigger (% Delta Throttle)", "-3276.8", "3276.7");
    QTest::newRow("throttle inverted") << "throttle" << 1 << QStringList{"0.499", "0.2"} << 0
                                       << "The setting 'Minimum (V)' must be smaller than the setting 'Maximum (V)'.";
    // Both texts truncate to 499 mV, so the limits become equal only once stored.
    QTest::newRow("throttle same once stored") << "throttle" << 1 << QStringList{"0.4991", "0.4999"} << 0
                                               << "The setting 'Minimum (V)' must be smaller than the setting "
                                                  "'Maximum (V)'.";
    QTest::newRow("throttle over 5 V") << "throttle" << 1 << QStringList{"", "5.5"} << 1
                                       << range.arg("Maximum (V)", "0.000", "5.000");
    QTest::newRow("pulse width 99999 ms") << "throttle" << 2 << QStringList{"", "99999"} << 1
                                          << range.arg("Maximum (mS)", "0.000", "10.000");
    // Low RPM is checked first and stops the checks: only it is marked and named, though 80000 is
    // out of range too.
    QTest::newRow("trims over 16 bits") << "dial trims" << 1 << QStringList{"70000", "", "80000"} << 0
                                        << range.arg("Low RPM", "0", "65535");
    // 4000.2 and 4000.6 both store as 4000, so the order rule fails with no edit to mark.
    QTest::newRow("trims same once stored")
        << "dial trims" << 1 << QStringList{"4000.2", "0", "4000.6"} << -1
        << "The setting 'Low RPM' must be smaller than setting 'High RPM'.";
    QTest::newRow("advanced 400 %") << "advanced trims" << 1 << QStringList{"400"} << 0
                                    << range.arg("Max Trim Low", "-327", "327");
  }
  void refusedValuesWriteNothing() {
    QFETCH(QString, dialog);
    QFETCH(int, throttleMethod);
    QFETCH(QStringList, typed);
    QFETCH(int, refused);
    QFETCH(QString, message);
    TRecordedQuestions questions;
    vsim::ModuleConfig config;
    config.throttleMethod = static_cast<std::uint8_t>(throttleMethod);
    TSimSession sim(config);
    QVERIFY(sim.Connect());
    // A snapshot of the whole 64 KiB of data memory; the comparison after closing proves no byte
    // changed.
    const std::vector<std::uint8_t> memory = sim.module->ReadData(0, 0x10000);
    TSettingsDialog opened = OpenSettingsDialog(dialog, sim);
    ExecuteWith(*opened.form, [&] {
      QVERIFY(opened.write->isEnabled());
      // Cleared so that only what the click brings up is compared.
      questions.messages.clear();  // what the stored values alone bring up
      for (int i = 0; i < typed.size(); ++i)
        if (!typed[i].isEmpty()) opened.edits[i]->setText(typed[i]);
      Click(opened.write);
      QCOMPARE(questions.Texts(), QStringList{message});
      QVERIFY(opened.form->isVisible());
      // Exactly one edit, the refused one, is marked; every other edit stays unmarked.
      for (int i = 0; i < opened.edits.size(); ++i) QCOMPARE(IsMarkedRefused(opened.edits[i]), i == refused);
      if (refused >= 0) {
        // The refused edit takes the focus, and any keystroke in it clears the mark.
        QCOMPARE(opened.form->focusWidget(), opened.edits[refused]);
        QTest::keyClick(opened.edits[refused], Qt::Key_Backspace);
        QVERIFY(!IsMarkedRefused(opened.edits[refused]));
      }
    });
    QVERIFY(sim.module->ReadData(0, 0x10000) == memory);
  }

  // Closed-loop adjustment.

  void closedLoopSliders_data() {
    QTest::addColumn<int>("sensors");
    QTest::newRow("two sensors") << 2;
    QTest::newRow("one sensor") << 1;
  }
  void closedLoopSliders() {
    QFETCH(int, sensors);
    TSimSession sim;  // targets and references 850, sliders 740 to 960
    QVERIFY(sim.Connect());
    ChangeModuleRecord<blocks::O2Block>(sim, [&](auto& o2) { o2.NumSensors = static_cast<std::uint8_t>(sensors); });
    TFormO2 form(nullptr, *sim.session);
    ExecuteWith(form, [&] {
      QCOMPARE(form.TrackBar(0)->minimum(), 740);
      QCOMPARE(form.TrackBar(0)->maximum(), 960);
      // Ten ticks over the range: (960 - 740) / 10 = 22.
      QCOMPARE(form.TrackBar(0)->tickInterval(), 22);
      QCOMPARE(form.TrackBar(0)->value(), 850);
      // The label shows the slider minus the reference 850: 862 gives +12 and 843 gives -7.
      QCOMPARE(form.LabelValue(0)->Text(), QString("0"));
      QVERIFY(form.GroupBoxSensor(0)->isVisible());
      QCOMPARE(form.GroupBoxSensor(1)->isVisible(), sensors == 2);
      QVERIFY(!form.LabelNoSensors()->isVisible());
      if (sensors == 1) {
        const QWidget* parent = form.GroupBoxSensor(0)->parentWidget();
        // Polled because the layout only settles after showing; within 2 pixels counts as centred.
        QTRY_VERIFY(std::abs(form.GroupBoxSensor(0)->geometry().center().x() - parent->rect().center().x()) <= 2);
      }
      form.TrackBar(0)->setValue(862);
      QCOMPARE(form.LabelValue(0)->Text(), QString("+12"));
      form.TrackBar(0)->setValue(843);
      QCOMPARE(form.LabelValue(0)->Text(), QString("-7"));
    });
  }

  void closedLoopWithoutSensorsHasNothingToAdjust() {
    TSimSession sim;
    QVERIFY(sim.Connect());
    ChangeModuleRecord<blocks::O2Block>(sim, [](auto& o2) { o2.NumSensors = 0; });
    TFormO2 form(nullptr, *sim.session);
    ExecuteWith(form, [&] {
      QVERIFY(!form.GroupBoxSensor(0)->isVisible() && !form.GroupBoxSensor(1)->isVisible());
      QVERIFY(form.LabelNoSensors()->isVisible());
      QVERIFY(form.LabelNoSensors()->Text().contains("nothing to adjust"));
      // With no sensor there is nothing to write, so Apply is disabled.
      QVERIFY(!form.ButtonApply()->isEnabled());
    });
  }

  void closedLoopApplyWritesTheSliders() {
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormO2 form(nullptr, *sim.session);
    const bool confirmed = ExecuteWith(form, [&] {
      form.TrackBar(0)->setValue(900);
      form.TrackBar(1)->setValue(800);
      Click(form.ButtonApply());
      // Apply writes at once and keeps the form open; each slider goes to its own sensor's target.
      QCOMPARE(int(ModuleRecord<blocks::O2Block>(sim).Sensors[0].Target), 900);
      QCOMPARE(int(ModuleRecord<blocks::O2Block>(sim).Sensors[1].Target), 800);

      form.TrackBar(0)->setValue(910);
      RefuseNextWrite(sim);
      Click(form.ButtonApply());
      QCOMPARE(questions.Texts(), QStringList{kSendError});
      // The slider keeps the refused 910 while the module still holds 900.
      QCOMPARE(form.TrackBar(0)->value(), 910);
      QCOMPARE(int(ModuleRecord<blocks::O2Block>(sim).Sensors[0].Target), 900);

      Click(form.ButtonApply());
      QVERIFY(form.isVisible());
    });
    // Apply never confirms the form, even after successful writes.
    QVERIFY(!confirmed);
    QCOMPARE(int(ModuleRecord<blocks::O2Block>(sim).Sensors[0].Target), 910);
  }

  // Accel pump options.

  void accelPumpShowsAndStoresTheSettings() {
    TSimSession sim;  // trigger 125, 8 revolutions, +10 %, switched on
    QVERIFY(sim.Connect());
    {
      TFormAccelPump form(nullptr, *sim.session, sim.channels.get());
      ExecuteWith(form, [&] {
        QVERIFY(form.CheckBoxEnabled()->isChecked());
        // The trigger is stored in tenths: 125 shows as 12.5.
        QCOMPARE(form.EditROC()->text(), QString("12.5"));
        QCOMPARE(form.EditRevs()->text(), QString("8"));
        QCOMPARE(form.EditAdj()->text(), QString("10"));
        // Beyond the stored tenths, 12.59 truncates back to 125.
        form.EditROC()->setText("12.59");
        form.EditAdj()->setText("-5");
        Click(form.ButtonOK());
      });
    }
    const auto pump = ModuleRecord<blocks::AccelPumpBlock>(sim);
    QCOMPARE(int(pump.Trigger), 125);
    QCOMPARE(int(pump.Adjustment), -5);
    QCOMPARE(int(pump.Revs), 8);
    TFormAccelPump again(nullptr, *sim.session, sim.channels.get());
    // A new form reads the stored values without being shown.
    QVERIFY(WaitAnswered(again));
    QCOMPARE(again.EditAdj()->text(), QString("-5"));
  }

  void accelPumpCaptureHoldsThePeakRate() {
    TSimSession sim;
    QVERIFY(sim.Connect());
    // Set to 0 before opening, so the gauge starts from a known rate.
    sim.module->SetLive(198, 0);  // the simulated engine's own throttle moves would be captured too
    TFormAccelPump form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      // Capture starts from the settled 0.0, not from a reading still on its way.
      QTRY_COMPARE_WITH_TIMEOUT(form.DigitalGaugeChange()->GetValue(0), 0.0, kWait);
      Click(form.ButtonCapture());
      QCOMPARE(form.EditROC()->text(), QString("0.0"));
      // Tenths of a percent: the capture keeps the peak 23.4 even after the rate falls to 15.0.
      for (const int tenths : {80, 234, 150}) {
        sim.module->SetLive(198, tenths);
        // Each reading must reach the gauge, or the capture could miss the peak.
        QTRY_COMPARE_WITH_TIMEOUT(form.DigitalGaugeChange()->GetValue(0), tenths / 10.0, kWait);
      }
      QCOMPARE(form.EditROC()->text(), QString("23.4"));
    });
  }

  void accelPumpSwitchClearsOnlyItsBit() {
    TSimSession sim;
    QVERIFY(sim.Connect());
    // Other bits are set so the test can tell whether switching off clears only the pump's bit.
    ChangeModuleRecord<blocks::FeatureBlock>(sim, [](auto& feature) { feature.Flags = 0x31; });
    TFormAccelPump form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      form.EditRevs()->setText("12");
      form.CheckBoxEnabled()->setChecked(false);
      // Switching off hides the pump's settings and the capture button.
      QVERIFY(!form.EditRevs()->isVisible());
      QVERIFY(!form.ButtonCapture()->isVisible());
      Click(form.ButtonOK());
    });
    // 0x31 with bit 0x10 cleared is 0x21; the other bits are kept.
    QCOMPARE(ModuleRecord<blocks::FeatureBlock>(sim).Flags, 0x21u);
    // The hidden duration is still written.
    QCOMPARE(int(ModuleRecord<blocks::AccelPumpBlock>(sim).Revs), 12);
  }

  void accelPumpRefusedWriteKeepsTheSettings() {
    TRecordedQuestions questions;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TFormAccelPump form(nullptr, *sim.session, sim.channels.get());
    ExecuteWith(form, [&] {
      form.EditRevs()->setText("14");
      RefuseNextWrite(sim);
      Click(form.ButtonOK());
      QCOMPARE(questions.Texts(), QStringList{kSendError});
      QVERIFY(form.isVisible());
      QCOMPARE(form.EditRevs()->text(), QString("14"));
      // The status line reports the refusal while OK stays enabled for a retry.
      QCOMPARE(form.StatusLine()->Text(), QString("The module refused the request."));
      QVERIFY(form.ButtonOK()->isEnabled());
      // The module keeps its 8 revolutions until the second OK writes 14.
      QCOMPARE(int(ModuleRecord<blocks::AccelPumpBlock>(sim).Revs), 8);

      Click(form.ButtonOK());
      QVERIFY(!form.isVisible());
    });
    QCOMPARE(int(ModuleRecord<blocks::AccelPumpBlock>(sim).Revs), 14);
  }
};

// Creates the application and runs every private slot, calling each _data slot first to feed its
// rows.
QTEST_MAIN(ModuleFormsTests)
#include "moduleforms_tests.moc"
