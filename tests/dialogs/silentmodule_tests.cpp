// The tool dialogs and the information windows opened from the main window
// as a user opens them, against a simulated module that stops answering:
// the dialog says that the module does not answer while the window goes on
// running, and a write that the module did not finish is never reported as
// done: the dialog stays open with the values entered.
#include "testhome.h"
#include "recordedquestions.h"

#include "components/shadowlabel.h"
#include "device/link/hidbackend.h"
#include "dialogs/accelpumpform.h"
#include "dialogs/deviceinfoform.h"
#include "dialogs/dialtrimsadvancedform.h"
#include "dialogs/dialtrimsform.h"
#include "dialogs/errorinfoform.h"
#include "dialogs/o2form.h"
#include "dialogs/tpsform.h"
#include "simbus.h"
#include "workspace/mainform.h"
#include "writebutton.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int kWait = 20000;
const QString kNoAnswer = QStringLiteral("The module does not answer.");
const QString kSendError = QStringLiteral("Error Sending Configuration");
// The packet code of a write of the module's data memory.
constexpr std::uint16_t kWriteData = 0x0004;

// A module on a bus of its own and the main window connected to it, with
// the dial trims and their ranges offered.
class TWindowOnModule {
 public:
  TWindowOnModule() : bus_(vsim::SimBus::CreateTemporary()) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Vantorq Research Inc.", "Veltro");
    settings.setValue(QStringLiteral("Overrides/Override Dial Trims"), 1);
    settings.setValue(QStringLiteral("Overrides/Override Dial Trims Advanced"), 1);
    SetHIDBusFolder(bus_->Folder());
    module = &bus_->AddModule({});
    window = std::make_unique<TFormMain>(QStringList{});
    window->show();
  }
  ~TWindowOnModule() {
    window.reset();
    SetHIDBusFolder("");
  }
  TWindowOnModule(const TWindowOnModule&) = delete;
  TWindowOnModule& operator=(const TWindowOnModule&) = delete;

  bool WaitConnected() {
    return QTest::qWaitFor([this] { return window->DeviceConnected() && window->ActionCalibrateTPS->isEnabled(); },
                           kWait);
  }

  TRecordedQuestions questions;
  vsim::SimModule* module = nullptr;
  std::unique_ptr<TFormMain> window;

 private:
  std::unique_ptr<vsim::SimBus> bus_;
};

// Presses a shortcut on the main window, where the user's focus is.
void PressShortcut(TFormMain& window, QKeyCombination keys) {
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, keys.key(), keys.keyboardModifiers());
}

// Picks `item` from the menu `title` of the menu bar with the mouse.
void ChooseFromMenu(TFormMain& window, const QString& title, const QString& item) {
  QMenu* menu = nullptr;
  for (QAction* action : window.menuBar()->actions())
    if (action->text() == title) menu = action->menu();
  QVERIFY(menu != nullptr);
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::mouseClick(window.menuBar(), Qt::LeftButton, {},
                    window.menuBar()->actionGeometry(menu->menuAction()).center());
  QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, kWait));
  for (QAction* action : menu->actions())
    if (action->text() == item) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      return;
    }
  QFAIL(qPrintable(QStringLiteral("no menu item ") + item));
}

// Types `text` into `edit` and returns a check that the edit still holds it.
std::function<bool()> Typed(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  return [edit, text] { return edit->text() == text; };
}

// Changes a value that the write button sends; returns the check that the
// dialog still shows it.
std::function<bool()> ChangeValue(TFormBase& form) {
  if (auto* tps = qobject_cast<TFormTPS*>(&form)) return Typed(tps->EditMin(), QStringLiteral("0.620"));
  if (auto* pump = qobject_cast<TFormAccelPump*>(&form)) return Typed(pump->EditRevs(), QStringLiteral("14"));
  if (auto* trims = qobject_cast<TFormTrimPots*>(&form)) return Typed(trims->EditMin(), QStringLiteral("3500"));
  if (auto* advanced = qobject_cast<TFormDialTrimsAdvanced*>(&form))
    return Typed(advanced->EditMaxTrim(0), QStringLiteral("12"));
  if (auto* o2 = qobject_cast<TFormO2*>(&form)) {
    o2->TrackBar(0)->setValue(900);
    return [o2] { return o2->TrackBar(0)->value() == 900; };
  }
  return [] { return true; };
}

enum class TOpened { Throttle, DialTrims, AdvancedTrims, ClosedLoop, AccelPump, DeviceInformation, ErrorInformation };

// Opens the dialog as a user does. Returns once it has closed again; the
// test's scenario runs meanwhile (OnDialog).
void Open(TFormMain& window, TOpened dialog) {
  switch (dialog) {
    case TOpened::Throttle: PressShortcut(window, Qt::CTRL | Qt::Key_T); break;
    case TOpened::DialTrims:
    case TOpened::AdvancedTrims: PressShortcut(window, Qt::CTRL | Qt::Key_D); break;
    case TOpened::ClosedLoop: PressShortcut(window, Qt::CTRL | Qt::ALT | Qt::Key_O); break;
    case TOpened::DeviceInformation: PressShortcut(window, Qt::CTRL | Qt::Key_I); break;
    case TOpened::AccelPump:
      ChooseFromMenu(window, QStringLiteral("Device Tools"), QStringLiteral("Accel Pump Options"));
      break;
    case TOpened::ErrorInformation:
      ChooseFromMenu(window, QStringLiteral("View"), QStringLiteral("Device Error Information"));
      break;
  }
}

// Runs `run` on the modal dialog of type Form once one shows, then closes
// it if `run` left it open.
template <class Form>
void OnModal(const std::function<void(Form&)>& run, int tries = 2000) {
  QTimer::singleShot(10, [run, tries] {
    if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget())) {
      run(*form);
      if (form->isVisible()) form->reject();
    } else if (tries > 0) {
      OnModal<Form>(run, tries - 1);
    }
  });
}

// Runs `scenario` on the dialog once it shows (for the advanced trims: on
// the range dialog that the dial trims' "Advanced" opens).
void OnDialog(TOpened dialog, const std::function<void(TFormBase&)>& scenario) {
  if (dialog != TOpened::AdvancedTrims) {
    OnModal<TFormBase>(scenario);
    return;
  }
  OnModal<TFormTrimPots>([scenario](TFormTrimPots& trims) {
    OnModal<TFormDialTrimsAdvanced>([scenario](TFormDialTrimsAdvanced& advanced) { scenario(advanced); });
    trims.ButtonAdvanced()->click();
  });
}

void AddDialogRows() {
  QTest::addColumn<TOpened>("dialog");
  QTest::newRow("throttle calibration") << TOpened::Throttle;
  QTest::newRow("dial trims") << TOpened::DialTrims;
  QTest::newRow("dial trim ranges") << TOpened::AdvancedTrims;
  QTest::newRow("closed loop") << TOpened::ClosedLoop;
  QTest::newRow("accel pump") << TOpened::AccelPump;
}

}  // namespace

Q_DECLARE_METATYPE(TOpened)

class SilentModuleTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() { QVERIFY(home_.Use()); }
  void init() { TTestHome::ClearSettings(); }

  // Opened against a module that has stopped answering: the dialog says so
  // once its read has waited out its time-out, and nothing can be written.
  void openedAgainstASilentModule_data() {
    AddDialogRows();
    QTest::newRow("device information") << TOpened::DeviceInformation;
    QTest::newRow("error information") << TOpened::ErrorInformation;
  }
  void openedAgainstASilentModule() {
    QFETCH(TOpened, dialog);
    TWindowOnModule on;
    QVERIFY(on.WaitConnected());
    vsim::Faults silent;
    silent.silent = true;
    on.module->SetFaults(silent);
    bool seen = false;
    OnDialog(dialog, [&](TFormBase& form) {
      QVERIFY(form.Pending());
      QTRY_COMPARE_WITH_TIMEOUT(form.StatusLine()->Text(), kNoAnswer, kWait);
      QVERIFY(!form.Pending());
      if (QPushButton* write = WriteButtonOf(form)) QVERIFY(!write->isEnabled());
      if (auto* info = qobject_cast<TFormDeviceInfo*>(&form)) QVERIFY(info->Memo()->toPlainText().isEmpty());
      if (auto* errors = qobject_cast<TFormErrorInfo*>(&form)) QCOMPARE(errors->Lines(), QStringList());
      seen = true;
    });
    Open(*on.window, dialog);
    QVERIFY(seen);
    // Only the throttle calibration tells its failed read in a box as well.
    const QStringList expected =
        dialog == TOpened::Throttle ? QStringList{QStringLiteral("Error Reading TPS Method.")} : QStringList{};
    QCOMPARE(on.questions.Texts(), expected);
  }

  // OK'd (or applied) when the module stops answering in the middle of the
  // write: the dialog says so, stays open with the values entered and
  // writes them when asked again. The accel pump's module takes its first
  // block and not the second: still not done.
  void writeThatTheModuleDoesNotFinish_data() { AddDialogRows(); }
  void writeThatTheModuleDoesNotFinish() {
    QFETCH(TOpened, dialog);
    TWindowOnModule on;
    QVERIFY(on.WaitConnected());
    bool seen = false;
    OnDialog(dialog, [&](TFormBase& form) {
      QTRY_VERIFY_WITH_TIMEOUT(!form.Pending(), kWait);
      QPushButton* write = WriteButtonOf(form);
      QVERIFY(write != nullptr && write->isEnabled());
      const std::function<bool()> kept = ChangeValue(form);
      const std::uint32_t unanswered = dialog == TOpened::AccelPump ? 2 : 1;
      on.module->FailCommand(
          {.code = kWriteData, .occurrence = unanswered, .mode = vsim::CommandFault::Mode::Silent});
      QTest::mouseClick(write, Qt::LeftButton);
      QVERIFY(form.Pending());
      QVERIFY(!write->isEnabled());
      QTRY_COMPARE_WITH_TIMEOUT(form.StatusLine()->Text(), kNoAnswer, kWait);
      QVERIFY(form.isVisible());
      QVERIFY(!form.ModalOK);
      QVERIFY(kept());
      QCOMPARE(on.questions.Texts(), QStringList{kSendError});

      QTest::mouseClick(write, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!form.Pending(), kWait);
      QVERIFY(form.StatusLine()->Text().isEmpty());
      const bool closes = dialog != TOpened::DialTrims && dialog != TOpened::ClosedLoop;
      QCOMPARE(form.isVisible(), !closes);
      seen = true;
    });
    Open(*on.window, dialog);
    QVERIFY(seen);
    QCOMPARE(on.questions.Texts(), QStringList{kSendError});
  }
};

QTEST_MAIN(SilentModuleTests)
#include "silentmodule_tests.moc"
