// The wide-band of another module in the main window: an LFC and, in its
// exhaust, the AF2 behind a DO5 gateway, on one simulated bus through the
// real device stack. "Log Channels..." lists every module's channels
// grouped, with a search box, and keeps the choice across runs; a
// recording holds the LFC's and the AF2's channels side by side, and the
// analysis window finds the AF2's reading by itself, and the live
// corrections fill in while it records. A gauge's channel
// menu offers the other modules' channels, a sub-menu each.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "components/digitalgauge.h"
#include "components/shadowlabel.h"
#include "components/stringgridpanel.h"
#include "device/link/hidbackend.h"
#include "recordedquestions.h"
#include "simbus.h"
#include "testhome.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/livecorrectionsdock.h"
#include "workspace/mainform.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/zrstringgridmanager.h"

namespace {

constexpr int kTimeout = 30000;  // ms; a loaded machine is slow, never wrong

using TModuleChannel = TDataLogManager::TModuleChannel;

const TChannelDevice* Af2Of(TFormMain& window) {
  for (const TChannelDevice* device : window.ChanManager()->Devices.Hold())
    if (device->DeviceID.Kind == KindAF2) return device;
  return nullptr;
}

QTreeWidgetItem* ChannelItem(QTreeWidget& tree, const QString& module, const QString& channel) {
  for (QTreeWidgetItem* group : tree.findItems(module, Qt::MatchExactly))
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->text(0) == channel) return group->child(i);
  return nullptr;
}

// Presses `key` on the window's grid, where a tuner's focus is.
void PressOnGrid(TFormMain& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* grid = window.MapEditor()->GridManager()->Panel()->Grid();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  grid->setFocus();
  QVERIFY(QTest::qWaitFor([grid] { return QApplication::focusWidget() == grid; }, 5000));
  QTest::keyClick(grid, key, modifiers);
}

// The action `title` of `menu`, or null.
QAction* ActionOf(const QMenu& menu, const QString& title) {
  for (QAction* action : menu.actions())
    if (action->text() == title) return action;
  return nullptr;
}

}  // namespace

class WidebandLogTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

 private slots:
  void initTestCase() { QVERIFY(home_.Use()); }

  void aRecordingHoldsTheLfcAndTheAf2SideBySide() {
    TTestHome::ClearSettings();
    auto bus = vsim::SimBus::CreateTemporary();
    SetHIDBusFolder(bus->Folder());
    bus->AddModule({}).HoldEngine(3000, 50);
    bus->AddModule(vsim::WidebandGatewayConfig("lfc"));
    TRecordedQuestions questions;

    auto window = std::make_unique<TFormMain>(QStringList{});
    window->show();
    QVERIFY(QTest::qWaitFor([&] { return window->DeviceConnected() && Af2Of(*window) != nullptr; }, kTimeout));
    TDataLogManager* logs = window->DataLogManager();

    // Grouped by module, the LFC's own first; the search keeps the
    // channels whose name holds the text.
    questions.answerDialog = [&](QDialog& dialog) {
      auto* tree = dialog.findChild<QTreeWidget*>();
      auto* search = dialog.findChild<QLineEdit*>();
      QVERIFY(tree && search);
      QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("LFC"));
      QCOMPARE(tree->findItems(QStringLiteral("DO5"), Qt::MatchExactly).size(), 1);
      QTreeWidgetItem* afr = ChannelItem(*tree, QStringLiteral("AF2 0"), QStringLiteral("AFR"));
      QTreeWidgetItem* rpm = ChannelItem(*tree, QStringLiteral("AF2 0"), QStringLiteral("RPM"));
      QVERIFY(afr && rpm);
      QTRY_COMPARE(QApplication::focusWidget(), search);
      QTest::keyClicks(search, QStringLiteral("afr"));
      QVERIFY(!afr->isHidden());
      QVERIFY(rpm->isHidden());
      QVERIFY(!ChannelItem(*tree, QStringLiteral("DO5"), QStringLiteral("AF2 - AFR 0"))->isHidden());
      for (int m = 0; m < tree->topLevelItemCount(); ++m)
        for (int c = 0; c < tree->topLevelItem(m)->childCount(); ++c) {
          const QTreeWidgetItem* item = tree->topLevelItem(m)->child(c);
          QCOMPARE(item->isHidden(), !item->text(0).contains(QStringLiteral("afr"), Qt::CaseInsensitive));
        }
      afr->setCheckState(0, Qt::Checked);
      QTest::keyClick(search, Qt::Key_Return);
    };
    logs->ActionLogChannels->trigger();
    QCOMPARE(questions.dialogsRun, 1);
    QCOMPARE(logs->OtherChannels(), std::vector<TModuleChannel>{(TModuleChannel{"AF2 0", 8})});

    // Ctrl+L on the grid starts and stops a recording, once the sensor is
    // past its warm-up.
    const TDeviceID af2 = Af2Of(*window)->DeviceID;
    window->ChanManager()->Subscribe(af2, 8);
    QVERIFY(QTest::qWaitFor([&] { return window->ChanManager()->GetValue(af2, 8) > 0.0; }, kTimeout));
    window->ChanManager()->Unsubscribe(af2, 8);
    // The live corrections, shown from the View menu, fill in while the
    // recording runs.
    TLiveCorrectionsDock* corrections = logs->LiveCorrections();
    corrections->toggleViewAction()->trigger();
    QVERIFY(corrections->isVisible());
    int refreshes = 0;
    connect(corrections, &TLiveCorrectionsDock::Refreshed, this, [&refreshes] { ++refreshes; });
    PressOnGrid(*window, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(logs->Recording());
    const QString file = logs->LogFile();
    // Recorded until the rows hold the AF2's reading: its first rows may
    // come before the subscribed reading does.
    TDataLogReader log;
    const auto readingRecorded = [&] {
      if (log.Read(file.toStdString()) != DataLogOk || log.RowCount() <= 5) return false;
      const int afr = log.FindColumn(std::string_view("AF2 0 - AFR"));
      return afr >= 0 && log.Value(log.RowCount() - 1, afr) > 0.0;
    };
    QVERIFY(QTest::qWaitFor(readingRecorded, kTimeout));
    const auto cellDwelled = [corrections] {
      const auto& cells = corrections->Suggestion().Correction.Cells;
      return std::any_of(cells.begin(), cells.end(), [](const TZRFuelCell& cell) { return cell.Hits >= 50.0; });
    };
    QVERIFY2(QTest::qWaitFor(cellDwelled, kTimeout), qPrintable(corrections->NoteLabel()->text()));
    QVERIFY(refreshes >= 2);
    PressOnGrid(*window, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!logs->Recording());

    QCOMPARE(log.Read(file.toStdString()), DataLogOk);
    const int rpm = log.FindColumn(std::int64_t{28});
    const int afr = log.FindColumn(std::string_view("AF2 0 - AFR"));
    QVERIFY(rpm >= 0 && afr > rpm);
    QVERIFY(log.RowCount() > 5);
    const int last = log.RowCount() - 1;
    QCOMPARE(log.Value(last, rpm), 3000.0);
    QVERIFY(log.Value(last, afr) > 9.0 && log.Value(last, afr) < 20.0);

    // Played back, the analysis takes the AF2's reading by itself.
    QVERIFY(logs->OpenLog(file));
    QCOMPARE(logs->AnalysisForm()->ReadingBox()->currentText(), QStringLiteral("AF2 0 - AFR"));
    logs->CloseLog();

    // The "Total Trim" gauge's menu: the LFC's channels, then the AF2's in
    // a sub-menu of its own; the gauge then shows the AF2's reading, and
    // none while a log plays.
    TDigitalGauge* gauge = window->Gauge(6);
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), gauge->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(gauge, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QVERIFY(ActionOf(*menu, QStringLiteral("Engine RPM")));
    QAction* af2Menu = ActionOf(*menu, QStringLiteral("AF2 0"));
    QVERIFY(af2Menu && af2Menu->menu());
    QVERIFY(ActionOf(*menu, QStringLiteral("DO5")));
    ActionOf(*af2Menu->menu(), QStringLiteral("AFR"))->trigger();
    menu->close();
    QCOMPARE(gauge->EditLabel()->Text(), QStringLiteral("AF2 0 AFR"));
    QVERIFY(QTest::qWaitFor([&] { return gauge->HasValue(0) && gauge->GetValue(0) > 9.0; }, kTimeout));
    QVERIFY(logs->OpenLog(file));
    QVERIFY(QTest::qWaitFor([&] { return !gauge->HasValue(0); }, kTimeout));
    logs->CloseLog();

    // The choice outlives the window.
    window.reset();
    window = std::make_unique<TFormMain>(QStringList{});
    QCOMPARE(window->DataLogManager()->OtherChannels(), std::vector<TModuleChannel>{(TModuleChannel{"AF2 0", 8})});
    window.reset();
    bus.reset();
    SetHIDBusFolder("");
  }
};

QTEST_MAIN(WidebandLogTests)
#include "widebandlog_tests.moc"
