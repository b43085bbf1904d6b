// The device update, device information and device error windows, against a
// simulated module through the real stack. The update file is made by
// "veltroctl pack", as a user makes one.
#include "testhome.h"
#include "simsession.h"
#include "updatefiles.h"

#include "components/shadowlabel.h"
#include "device/blocks/configblocks.h"
#include "device/drivers/records.h"
#include "device/errors/do5errorcode.h"
#include "dialogs/deviceinfoform.h"
#include "dialogs/enginewatch.h"
#include "dialogs/errorinfoform.h"
#include "dialogs/updatedeviceform.h"
#include "shell/core/appfolder.h"
#include "shell/core/translate.h"
#include "shell/widgets/core.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const QString kSelectFile = QStringLiteral("Select An Update File...");

// What the main window's channel watch would report.
class TWatchReport : public TEngineWatch {
 public:
  bool valid = true;
  bool running = true;
  bool Valid() const override { return valid; }
  bool EngineRunning() const override { return running; }
};

void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

QStringList MemoLines(const QPlainTextEdit* memo) { return memo->toPlainText().split(QLatin1Char('\n')); }

}  // namespace

class DeviceFormsTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

  // "veltroctl pack" of a firmware image and a change of the "Global Trim"
  // block's "RPM Low" to 3500; the path of the update file.
  QString PackUpdate(const QByteArray& image) {
    QFile imageFile(home_.filePath("firmware.bin"));
    if (!imageFile.open(QIODevice::WriteOnly) || imageFile.write(image) != image.size()) return {};
    imageFile.close();
    return Pack(R"({"format": 3, "firmwareVersion": 66572, "image": "firmware.bin",
      "setupRecords": [{"name": "Dial trim zones", "sections": [
        {"action": "Modify", "block": "Global Trim", "item": "RPM Low", "operator": "=", "operand": 3500}]}]})");
  }

  // "veltroctl pack" of a description; the path of the update file.
  QString Pack(const QByteArray& json) { return PackUpdateFile(home_.path(), json); }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
  }

  void updateRunsToCompletionWhileTheWindowKeepsRunning() {
    QByteArray image(6000, 0);
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 7);
    const QString path = PackUpdate(image);
    QVERIFY(!path.isEmpty());
    TSimSession sim;
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());

    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = path;
    int ticksDuringUpdate = 0;
    bool exclusiveThroughout = true;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
      if (!form.Updating()) return;
      ++ticksDuringUpdate;
      exclusiveThroughout &= session.qt.Session().Exclusive();
    });
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QVERIFY(!form.ButtonLoad()->isEnabled());
      QVERIFY(!form.ButtonClose()->isEnabled());
      ticker.start(20);
      QVERIFY(WaitFinished(form));
      QCOMPARE(form.LabelStatus()->Text(), QString("File Load Completed Successfully"));
      QCOMPARE(form.ProgressBar()->value(), 100);
      QCOMPARE(form.LabelFileName()->Text(), kSelectFile);
      QVERIFY(form.ButtonLoad()->isEnabled());
      QVERIFY(form.ButtonClose()->isEnabled());
      const QStringList log = MemoLines(form.RichEdit());
      for (int i = 0; i < log.size(); ++i) QVERIFY2(log[i].startsWith(QString::number(i + 1) + ":\t"), qPrintable(log[i]));
      QVERIFY(log.first().endsWith("  Processing Configuration Update [1 of 1]"));
      const char* const steps[] = {"Requesting Device Boot Application...", "Device Boot Application Found",
                                   "Erasing Memory... [100%]", "Writing Memory... [100%]",
                                   "Requesting Device Main Application...", "Device Main Application Found",
                                   "File Load Completed Successfully"};
      int at = 0;
      for (const char* step : steps) {
        while (at < log.size() && !log[at].endsWith(QLatin1String("  ") + QLatin1String(step))) ++at;
        QVERIFY2(at < log.size(), step);
      }
      QCOMPARE(at, log.size() - 1);
    });
    QVERIFY(ticksDuringUpdate > 0);
    QVERIFY(exclusiveThroughout);
    // The session takes the updated module on anew.
    QVERIFY(QTest::qWaitFor([&] { return session.qt.Session().Connected(); }, 20000));
    const std::vector<std::uint8_t> flashed = sim.module->ReadFlash(0x28000, static_cast<std::size_t>(image.size()));
    QVERIFY(std::equal(flashed.begin(), flashed.end(), image.begin(), image.end(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    blocks::GlobalTrimBlock global;
    QCOMPARE(blocks::ReadRecord(sim.Driver(), global), 0);
    QCOMPARE(int(global.LowRpm), 3500);
  }

  // The first flash write fails right after the "Device" block's sector was
  // erased: the module stays in its boot application, the sector's image is
  // kept, and the user is asked whether to write the configuration again.
  void failedConfigurationWriteIsOfferedAgain_data() {
    QTest::addColumn<bool>("writeAgain");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }
  void failedConfigurationWriteIsOfferedAgain() {
    QFETCH(bool, writeAgain);
    const QString path = Pack(R"({"format": 3, "firmwareVersion": 66572,
      "setupRecords": [{"name": "Map position and trim zones", "sections": [
        {"action": "Modify", "block": "Device", "item": "Default Map Position", "operator": "=", "operand": 2},
        {"action": "Modify", "block": "Global Trim", "item": "RPM Low", "operator": "=", "operand": 3500}]}]})");
    QVERIFY(!path.isEmpty());
    QVERIFY(QDir(MapBackupsFolder()).removeRecursively());
    const QString kept = MapBackupsFolder() + "/Configuration_0x8000.bin";
    TSimSession sim;
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());
    sim.module->FailCommand({.code = 0x0022, .occurrence = 1});

    TRecordedQuestions questions;
    questions.answer = writeAgain;
    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = path;
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
      QVERIFY(form.ButtonClose()->isEnabled());
    });
    QCOMPARE(sim.module->GetCounters().failedCommands, 1u);
    QCOMPARE(questions.asked.size(), 1);
    const QString& question = questions.asked.front();
    for (const QString& part : {QString("\"RW Flash Table\""), QString("boot application"), kept})
      QVERIFY2(question.contains(part), qPrintable(question));

    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    const QByteArray image = keptFile.readAll();
    QVERIFY(!image.isEmpty());
    const std::vector<std::uint8_t> sector = sim.module->ReadFlash(0x8000, static_cast<std::size_t>(image.size()));
    const QStringList log = MemoLines(form.RichEdit());
    if (writeAgain) {
      QCOMPARE(form.LabelStatus()->Text(), QString("File Load Completed Successfully"));
      const auto lineOf = [&log](const QString& text) {
        return std::find_if(log.begin(), log.end(), [&](const QString& line) { return line.endsWith("  " + text); }) -
               log.begin();
      };
      const auto failed = lineOf("Error Loading File");
      const auto again = lineOf("Writing Configuration Again...");
      QVERIFY2(failed < log.size() && again == failed + 1, qPrintable(log.join('\n')));
      QVERIFY(!sim.module->InBootloader());
      QCOMPARE(QByteArray(reinterpret_cast<const char*>(sector.data()), static_cast<qsizetype>(sector.size())), image);
      blocks::GlobalTrimBlock trim;
      QCOMPARE(blocks::ReadRecord(sim.Driver(), trim), 0);
      QCOMPARE(int(trim.LowRpm), 3500);
    } else {
      const QString status = "Configuration Not Written - Kept In \"" + MapBackupsFolder() + "\"";
      QCOMPARE(form.LabelStatus()->Text(), status);
      QVERIFY(log.last().endsWith("  " + status));
      QVERIFY(sim.module->InBootloader());
      QVERIFY(std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
  }

  // The return to the main application fails after the firmware and the
  // flash sector were written: the form says that the same file finishes the
  // update, and that file loaded again through the boot application writes
  // what is left, so each change is made once.
  void failedReturnIsFinishedByLoadingTheSameFileAgain() {
    QVERIFY(QDir(MapBackupsFolder()).removeRecursively());
    QFile imageFile(home_.filePath("firmware.bin"));
    QVERIFY(imageFile.open(QIODevice::WriteOnly));
    imageFile.write(QByteArray(5000, '\x5A'));
    imageFile.close();
    const QString path = Pack(R"({"format": 3, "firmwareVersion": 66572, "image": "firmware.bin",
      "setupRecords": [{"name": "Cylinders and trim zones", "sections": [
        {"action": "Modify", "block": "System", "item": "Num Cylinders", "operator": "+=", "operand": 2},
        {"action": "Modify", "block": "Global Trim", "item": "RPM Low", "operator": "+=", "operand": 100}]}]})");
    QVERIFY(!path.isEmpty());
    TSimSession sim;
    QVERIFY(sim.Connect());
    blocks::SystemBlock system;
    blocks::GlobalTrimBlock trim;
    QCOMPARE(blocks::ReadRecord(sim.Driver(), system), 0);
    QCOMPARE(blocks::ReadRecord(sim.Driver(), trim), 0);
    const int cylinders = system.NumCylinders;
    const int lowRpm = trim.LowRpm;
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());
    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = path;
    sim.module->FailCommand({.code = 0x0021, .occurrence = 1});
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
      QCOMPARE(form.LabelStatus()->Text(),
               QString("The module stays in its boot application: load the same update file again to finish the "
                       "update."));
      QVERIFY(MemoLines(form.RichEdit()).contains(QRegularExpression(".*  Error Loading File")));
      QVERIFY(sim.module->InBootloader());
      QVERIFY(QTest::qWaitFor([&] { return session.qt.Session().State() == TSessionState::Boot; }, 20000));
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
      QCOMPARE(form.asked, 2);
      QCOMPARE(form.LabelStatus()->Text(), QString("File Load Completed Successfully"));
    });
    QVERIFY(QTest::qWaitFor([&] { return session.qt.Session().Connected(); }, 20000));
    QCOMPARE(blocks::ReadRecord(sim.Driver(), system), 0);
    QCOMPARE(blocks::ReadRecord(sim.Driver(), trim), 0);
    QCOMPARE(int(system.NumCylinders), cylinders + 2);
    QCOMPARE(int(trim.LowRpm), lowRpm + 100);
  }

  // The module is left in its boot application ("Boot Connected"): Browse
  // in the same form loads the firmware through the boot application, and
  // the main application is shown found only once it answers.
  void browseWorksAgainOnceTheModuleRunsItsBootApplication() {
    QVERIFY(QDir(MapBackupsFolder()).removeRecursively());
    const QByteArray image(5000, '\x3C');
    const QString path = PackUpdate(image);
    QVERIFY(!path.isEmpty());
    TSimSession sim;
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());
    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = path;
    QCOMPARE(sim.Driver().EnterBootloader(), 0);
    QVERIFY(QTest::qWaitFor([&] {
      if (!sim.devices->Scanning()) sim.devices->StartScan();
      return session.qt.Session().State() == TSessionState::Boot;
    }, 20000));
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
      QCOMPARE(form.asked, 1);
      QCOMPARE(form.LabelStatus()->Text(), QString("File Load Completed Successfully"));
    });
    QVERIFY(!sim.module->InBootloader());
    const std::vector<std::uint8_t> flashed = sim.module->ReadFlash(0x28000, 5000);
    QVERIFY(std::all_of(flashed.begin(), flashed.end(), [](std::uint8_t b) { return b == 0x3C; }));
  }

  // A file whose firmware is too old and whose configuration changes
  // nothing ends with what was not loaded and why, not with the success text.
  void fileThatLoadsNothingSaysWhy() {
    const QString path = Pack(R"({"format": 3, "firmwareVersion": 66570, "image": "firmware.bin"})");
    QVERIFY(!path.isEmpty());
    TSimSession sim;
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());
    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = path;
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QVERIFY(WaitFinished(form));
    });
    QCOMPARE(form.LabelStatus()->Text(),
             QString("Nothing Was Loaded: the file's firmware 0.1.4.10 is older than 0.1.4.11, the oldest this "
                     "program loads"));
    QVERIFY(form.ProgressBar()->value() < 100);
  }

  void updateIsRefusedWhileTheEngineRuns() {
    TRecordedQuestions questions;
    TWatchReport watch;
    TSimSession sim;
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    QVERIFY(session.WaitTaken());
    TUpdateForm form(nullptr, &watch, &session.qt);
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QCOMPARE(form.asked, 0);
      watch.valid = false;  // a watch without current values does not stop the update
      Click(form.ButtonLoad());
      QCOMPARE(form.asked, 1);
    });
    QCOMPARE(questions.Texts(), QStringList{"The vehicle engine is currently running.\r\n"
                                            "The vehicle engine must be stopped before an update can begin."});
    QVERIFY(questions.messages.front().second == TQuestions::Tone::Information);
  }

  // The session takes on only the modules this application tunes: with
  // another kind connected there is nothing to update.
  void moduleOfAnotherKindIsNotUpdated() {
    vsim::ModuleConfig config;
    config.name = "do5";
    config.kind = vsim::kKindDo5;
    TSimSession sim(config);
    QVERIFY(sim.Connect());
    TUpdateSession session(*sim.devices, *sim.session);
    TUpdateForm form(nullptr, nullptr, &session.qt);
    form.chosen = home_.filePath("any.lvu");
    ExecuteWith(form, [&] {
      Click(form.ButtonLoad());
      QCOMPARE(form.asked, 0);
      QCOMPARE(form.LabelFileName()->Text(), kSelectFile);
      QCOMPARE(form.LabelStatus()->Text(), QString("The module is not connected."));
      QVERIFY(form.RichEdit()->toPlainText().isEmpty());
      QVERIFY(form.ButtonLoad()->isEnabled());
    });
    QVERIFY(!sim.module->InBootloader());
  }

  void detailsToggleTwiceRestoresTheLayout() {
    TFormUpdateDevice form(nullptr, nullptr, nullptr);
    form.show();
    const QSize size = form.size();
    const QRect close = form.ButtonClose()->geometry();
    QCOMPARE(form.ButtonDetails()->text(), QString("Details >>"));
    QVERIFY(!form.RichEdit()->isVisible());
    Click(form.ButtonDetails());
    QCOMPARE(form.ButtonDetails()->text(), QString("<< Details"));
    QVERIFY(form.RichEdit()->isVisible());
    QCOMPARE(form.height(), size.height() + TFormUpdateDevice::LogHeight);
    Click(form.ButtonDetails());
    QTRY_COMPARE(form.ButtonClose()->geometry(), close);
    QCOMPARE(form.size(), size);
    QCOMPARE(form.ButtonDetails()->text(), QString("Details >>"));
  }

  // A form opened after German was chosen reads German, the file label
  // that stands until a file is chosen too.
  void formReadsTheChosenLanguage() {
    TCore core;
    Translator->SetLanguage(1031);
    TFormUpdateDevice form(nullptr, nullptr, nullptr);
    QCOMPARE(form.LabelFileName()->Text(), QString::fromUtf8("Update-Datei auswählen..."));
    QCOMPARE(form.ButtonClose()->text(), QString::fromUtf8("Schließen"));
  }

  void deviceInformationLines_data() {
    QTest::addColumn<bool>("serialReadFails");
    QTest::newRow("every record read") << false;
    QTest::newRow("serial number unreadable") << true;
  }
  void deviceInformationLines() {
    QFETCH(bool, serialReadFails);
    TSimSession sim;
    QVERIFY(sim.Connect());
    QString guid;
    const std::vector<std::uint8_t> guidBytes = sim.module->ReadFlash(0x6100, 16);
    for (std::size_t word = 0; word < 4; ++word) {
      std::uint32_t value = 0;
      for (std::size_t b = 0; b < 4; ++b) value |= std::uint32_t{guidBytes[word * 4 + b]} << (8 * b);
      guid += QString::asprintf("%08X", value);
    }
    QStringList expected = {"Hardware Version: 3", "Bootloader Version: 0.1.0.2", "Firmware Version: 0.1.4.12",
                            "Guid: " + guid,       "Serial Number: LFC000123",    "Model Number: LFC-2C",
                            "Map Type: 2"};
    if (serialReadFails) {
      // The second flash read (command 0x0006) is the serial number's, after the GUID's.
      sim.module->FailCommand({.code = 0x0006, .occurrence = 2, .status = 2});
      expected.removeAt(4);
    }
    TFormDeviceInfo form(nullptr, *sim.session);
    ExecuteWith(form, [&] { QCOMPARE(MemoLines(form.Memo()), expected); });
  }

  void deviceInformationWithoutAModule() {
    TSimSession sim;  // never scanned: the session has no module
    TFormDeviceInfo form(nullptr, *sim.session);
    ExecuteWith(form, [&] { QCOMPARE(MemoLines(form.Memo()), QStringList{"Error loading device driver."}); });
  }

  void errorListShowsTheLog() {
    const auto description = [](std::uint32_t codeWord) {
      return QString::fromStdString(TZR5ErrorCode(codeWord, 0).Description().English());
    };
    struct Case {
      const char* name;
      std::vector<vsim::ErrorEntry> log;
      bool unplugged;
      QStringList lines;
    };
    const Case cases[] = {
        {"one high entry", {{0x80000005, 12345}}, false, {"5;" + description(5) + ";12.345;High"}},
        {"empty log", {}, false, {"None;None;None;None"}},
        {"newest first",
         {{0x40000C1E, 1520}, {0x000008FF, 48210}},
         false,
         {"2303;" + description(2303) + ";48.210;Low", "3102;" + description(3102) + ";1.520;Medium"}},
        {"module gone", {{0x80000005, 12345}}, true, {}},
    };
    for (const Case& c : cases) {
      TSimSession sim;
      QVERIFY2(sim.Connect(), c.name);
      sim.module->SetErrorLog(c.log);
      if (c.unplugged) sim.module->Unplug();
      TFormErrorInfo form(nullptr, *sim.session);
      ExecuteWith(form, [&] { QCOMPARE(form.Lines(), c.lines); });
      if (QTest::currentTestFailed()) qWarning("case %s", c.name);
    }
  }
};

QTEST_MAIN(DeviceFormsTests)
#include "deviceforms_tests.moc"
