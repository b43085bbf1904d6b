// A played data log's graphs, docked in the main window: the cursor and the
// player follow each other, the wheel and a drag change the visible span,
// the figures of the span, the keys, the slider's paging and the dock's
// place kept across runs. Offscreen, without a module.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <array>
#include <cmath>
#include <memory>

#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "components/stringgridpanel.h"
#include "components/vqstringgrid.h"
#include "recordedquestions.h"
#include "testhome.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/datalogplaybar.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/mainform.h"
#include "workspace/map/mapeditor.h"

namespace {

// The example map's throttle breakpoints; its RPM axis runs from 1000 in
// steps of 500.
constexpr std::array<double, 10> kThrottle{0, 2, 5, 10, 15, 20, 30, 50, 75, 100};
constexpr int kRows = 200;
constexpr double kPeriod = 0.5;  // s
constexpr int kLeanRow = 30, kRichRow = 90;
constexpr int kMissingPulseRow = 12;

// Row i stands in grid column i % 10 and grid row i % 7 of the example
// fuel table of position 1; its pulse width is 2 + 0.5 (i % 4) ms, none in
// row 12. Markers "lean" and "rich" in rows 30 and 90.
void WriteLog(const QString& path) {
  TDataLogWriter writer;
  QCOMPARE(writer.Open(path.toStdString(),
                       {{"Map Position", 27, 0}, {"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}, {"Pulse Width (ms)", 277, 2}},
                       {}, true),
           DataLogOk);
  for (int i = 0; i < kRows; ++i) {
    const double values[] = {1, 1000.0 + 500 * (i % 7), kThrottle[static_cast<std::size_t>(i % 10)],
                             i == kMissingPulseRow ? NAN : 2 + 0.5 * (i % 4)};
    const TDataLogMarker lean{i * kPeriod, "lean"}, rich{i * kPeriod, "rich"};
    const TDataLogMarker* marker = i == kLeanRow ? &lean : i == kRichRow ? &rich : nullptr;
    QCOMPARE(writer.WriteRow(i * kPeriod, values, marker), DataLogOk);
  }
  QCOMPARE(writer.Close(), DataLogOk);
}

// The main window with the example map shown and the log open in it.
struct Window {
  TFormMain w{{}};
  TDataLogManager& logs = *w.DataLogManager();
  TDataLogGraphDock& dock = *logs.GraphDock();
  TDataLogGraph& graph = *dock.Graph();
  TDataLogPlayer& player = *logs.Player();

  explicit Window(const QString& log) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    w.MapEditor()->CellTraceManager()->SetTraceDuration(500);
    w.MapEditor()->CellTraceManager()->SetTraceEnabled(true);
    QVERIFY(logs.OpenLog(log));
  }

  // The grid's trace cell in table coordinates (the grid counts its fixed
  // header row and column).
  QPoint TraceCell() const {
    const TVQStringGrid* cells = w.Table()->Grid();
    return {cells->TraceCol() - 1, cells->TraceRow() - 1};
  }

  // Where a click on the first graph at `seconds` lands.
  QPoint At(double seconds) const { return {graph.XOf(seconds), graph.GraphRect(0).center().y()}; }

  // Presses `key` on the graphs, focused as a user's click leaves them.
  void Press(QWidget* focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    focus->setFocus(Qt::MouseFocusReason);
    QVERIFY(QTest::qWaitFor([focus] { return QApplication::focusWidget() == focus; }, 5000));
    QTest::keyClick(focus, key, modifiers);
  }
};

QPoint ExpectedCell(int row) { return {row % 10, row % 7}; }

void Wheel(QWidget* widget, QPoint at, int delta) {
  QWheelEvent event(at, widget->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(widget, &event);
}

void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to) {
  QTest::mousePress(widget, button, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  QTest::mouseRelease(widget, button, {}, to);
}

}  // namespace

class LogGraphsTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;
  QTemporaryDir folder_;
  QString log_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
    log_ = folder_.filePath(QStringLiteral("drive.csv"));
    WriteLog(log_);
  }

  void init() { TTestHome::ClearSettings(); }

  // The dock sits at the window's foot with the play bar in it, graphs the
  // first four channels, and goes with the log.
  void theLogOpensInTheDock() {
    Window window(log_);
    QVERIFY(window.dock.isVisible());
    QVERIFY(!window.dock.isFloating());
    QCOMPARE(window.w.dockWidgetArea(&window.dock), Qt::BottomDockWidgetArea);
    QVERIFY(window.dock.isAncestorOf(window.logs.PlayBar()));
    QCOMPARE(window.graph.Columns(), (std::vector<int>{0, 1, 2, 3}));
    QCOMPARE(window.graph.ViewStart(), 0.0);
    QCOMPARE(window.graph.ViewEnd(), (kRows - 1) * kPeriod);

    // Unticking a channel takes its graph away.
    window.dock.ChannelMenu()->actions().at(0)->trigger();
    QCOMPARE(window.graph.Columns(), (std::vector<int>{1, 2, 3}));

    window.logs.ActionCloseLog->trigger();
    QVERIFY(window.dock.isHidden());
  }

  // The cursor follows the player; a click and a drag on the graphs move the
  // player, and with it the cell trace.
  void theCursorAndThePlayerFollowEachOther() {
    Window window(log_);
    window.player.SetPosition(7);
    QCOMPARE(window.graph.Cursor(), 7 * kPeriod);
    QTRY_COMPARE(window.TraceCell(), ExpectedCell(7));

    QTest::mouseClick(&window.graph, Qt::LeftButton, {}, window.At(20 * kPeriod));
    QCOMPARE(window.player.Position(), 20);
    QTRY_COMPARE(window.TraceCell(), ExpectedCell(20));

    Drag(&window.graph, Qt::LeftButton, window.At(40 * kPeriod), window.At(53 * kPeriod));
    QCOMPARE(window.player.Position(), 53);
    QTRY_COMPARE(window.TraceCell(), ExpectedCell(53));

    // Playing on carries the cursor with it.
    window.player.Play();
    QTRY_VERIFY(window.player.Position() > 53);
    window.player.Pause();
    QCOMPARE(window.graph.Cursor(), window.player.Time());
  }

  // The wheel narrows and widens the span around the pointer; a drag with
  // the right or the middle button moves it.
  void wheelZoomsAndDragPans() {
    Window window(log_);
    TDataLogGraph& graph = window.graph;
    const QPoint anchor = window.At(25.0);
    Wheel(&graph, anchor, 120);
    QCOMPARE(graph.ViewEnd() - graph.ViewStart(), 99.5 * 0.8);
    QVERIFY(std::abs(graph.SecondsAt(anchor.x()) - 25.0) < 0.1);
    Wheel(&graph, anchor, 120 * 40);
    QCOMPARE(graph.ViewEnd() - graph.ViewStart(), TDataLogGraph::MinimumSpan);

    graph.SetView(10, 20);
    Drag(&graph, Qt::RightButton, window.At(15), window.At(12));
    QVERIFY(std::abs(graph.ViewStart() - 13) < 0.05);
    QVERIFY(std::abs(graph.ViewEnd() - 23) < 0.05);
    const QPoint onScale(graph.XOf(18), graph.ScaleRect().center().y());
    Drag(&graph, Qt::MiddleButton, onScale, {graph.XOf(20), onScale.y()});
    QVERIFY(std::abs(graph.ViewStart() - 11) < 0.05);
    QCOMPARE(window.player.Position(), 0);  // panning leaves the player where it is

    // Wider than the log, the span is the whole log; a pan keeps inside it.
    Wheel(&graph, anchor, -120 * 30);
    QCOMPARE(graph.ViewStart(), 0.0);
    QCOMPARE(graph.ViewEnd(), 99.5);
    graph.Pan(-50);
    QCOMPARE(graph.ViewStart(), 0.0);
  }

  // Thirty channels keep a readable height each and scroll in the dock;
  // the channel menu stays open while channels are ticked; each scale
  // fits the visible span; the dock's title loses the file with the log.
  void graphsStayReadableAndFitTheirSpan() {
    const QString wide = folder_.filePath(QStringLiteral("wide.csv"));
    {
      std::vector<TDataLogColumn> columns;
      for (int c = 0; c < 30; ++c) columns.push_back({"Channel " + std::to_string(c), 300 + c, 1});
      TDataLogWriter writer;
      QCOMPARE(writer.Open(wide.toStdString(), columns, {}, true), DataLogOk);
      for (int i = 0; i < kRows; ++i) {
        const std::vector<double> values(30, i < 100 ? 10.0 + i % 3 : 1000.0);
        QCOMPARE(writer.WriteRow(i * kPeriod, values, nullptr), DataLogOk);
      }
      QCOMPARE(writer.Close(), DataLogOk);
    }
    Window window(wide);
    const int dockHeight = window.dock.height();
    QMenu& menu = *window.dock.ChannelMenu();
    menu.popup(window.dock.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // The release of the press that opened the menu lands on an item:
    // it ticks nothing.
    QTest::mouseRelease(&menu, Qt::LeftButton, {}, menu.actionGeometry(menu.actions().at(29)).center());
    QVERIFY(!menu.actions().at(29)->isChecked());
    for (int c = TDataLogGraphDock::DefaultGraphs; c < 30; ++c) {
      QAction* action = menu.actions().at(c);
      menu.setActiveAction(action);
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
      QVERIFY2(menu.isVisible(), qPrintable(action->text()));
      QVERIFY(action->isChecked());
    }
    menu.close();
    QCOMPARE(window.graph.GraphCount(), 30);
    QTRY_VERIFY(window.graph.GraphRect(29).height() >= TDataLogGraph::MinimumGraphHeight);
    QCOMPARE(window.dock.height(), dockHeight);

    // Zoomed into the first half, the scale spans 10 to 12, not 10 to 1000.
    window.graph.SetView(0, 40);
    window.graph.grab();
    const auto [low, high] = window.graph.Scale(0);
    QVERIFY2(low > 9.0 && high < 13.0, qPrintable(QStringLiteral("%1 %2").arg(low).arg(high)));

    QVERIFY(window.dock.windowTitle().endsWith(QStringLiteral("wide.csv")));
    window.logs.CloseLog();
    QCOMPARE(window.dock.windowTitle(), QStringLiteral("Log Graphs"));
    QCOMPARE(window.dock.toggleViewAction()->text(), QStringLiteral("Log Graphs"));
  }

  // Rows 10 to 14 (5.0 to 7.0 s): RPM 2500, 3000, 3500, 4000, 1000; pulse
  // width 3.0, 3.5, none, 2.5, 3.0.
  void figuresOfTheVisibleSpan() {
    Window window(log_);
    window.graph.SetView(5.0, 7.0);
    const TDataLogSpan rpm = window.graph.VisibleSpan(1);
    QCOMPARE(rpm.Count, std::size_t{5});
    QCOMPARE(rpm.Min, 1000.0);
    QCOMPARE(rpm.Max, 4000.0);
    QCOMPARE(rpm.Average, 2800.0);
    const TDataLogSpan pulse = window.graph.VisibleSpan(3);
    QCOMPARE(pulse.Count, std::size_t{4});
    QCOMPARE(pulse.Min, 2.5);
    QCOMPARE(pulse.Max, 3.5);
    QCOMPARE(pulse.Average, 3.0);
  }

  // Seconds, minutes and markers by key on the graphs; the same keys on the
  // slider, whose track pages by a tenth of the log.
  void keysAndSliderPaging() {
    Window window(log_);
    TDataLogPlayer& player = window.player;
    QSlider* slider = window.logs.PlayBar()->Slider();
    window.Press(&window.graph, Qt::Key_Right);
    QCOMPARE(player.Position(), 2);
    window.Press(&window.graph, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(player.Position(), 122);
    window.Press(&window.graph, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(player.Position(), 2);
    window.Press(&window.graph, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(player.Position(), kLeanRow);
    window.Press(&window.graph, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(player.Position(), kRichRow);
    window.Press(&window.graph, Qt::Key_Right, Qt::ControlModifier);  // none after the last
    QCOMPARE(player.Position(), kRichRow);
    window.Press(&window.graph, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(player.Position(), kLeanRow);
    window.Press(slider, Qt::Key_Left);
    QCOMPARE(player.Position(), kLeanRow - 2);
    window.Press(slider, Qt::Key_PageDown);
    QCOMPARE(player.Position(), kLeanRow - 2 + kRows / 10);

    player.SetPosition(0);
    QCOMPARE(slider->pageStep(), kRows / 10);
    const QPoint track(slider->width() - 4, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, track);
    QCOMPARE(player.Position(), kRows / 10);
  }

  // Another program's log with times and values at the ends of what a
  // number holds is drawn, zoomed and panned like any other.
  void anExtremeLogIsDrawn() {
    const QString path = folder_.filePath(QStringLiteral("extreme.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time (s),Big [1],Flat [2]\n"
               "-1.7e308,-1.7e308,1.7e308\n"
               "1e-300,1.7e308,1.7e308\n"
               "1.7e308,0,1.7e308\n");
    file.close();
    Window window(path);
    QCOMPARE(window.graph.GraphCount(), 2);
    for (int step = 0; step < 3; ++step) {
      QVERIFY(!window.dock.grab().isNull());
      Wheel(&window.graph, window.At(0), 120 * 10);
      window.graph.Pan(1e307);
    }
    window.Press(&window.graph, Qt::Key_End);
    QCOMPARE(window.player.Position(), 2);
    QVERIFY(!window.dock.grab().isNull());
  }

  // A log that cannot be read, opened over one shown zoomed in, leaves
  // the graphs empty and the dock hidden.
  void anUnreadableLogEmptiesTheGraphs() {
    Window window(log_);
    window.graph.SetView(70, 80);
    window.player.SetPosition(150);
    TRecordedQuestions questions;
    QVERIFY(!window.logs.OpenLog(folder_.filePath(QStringLiteral("missing.csv"))));
    QCOMPARE(questions.messages.size(), std::size_t{1});
    QCOMPARE(window.graph.GraphCount(), 0);
    QVERIFY(window.dock.isHidden());
    QVERIFY(!window.dock.grab().isNull());
  }

  // Open Log reads the file on a worker: the log shown plays on meanwhile
  // and Open Log waits; once read, the new log takes its place. A file that
  // cannot be read is told and leaves no "Opening" status behind.
  void aLogIsReadInTheBackground() {
    Window window(log_);
    const QString second = folder_.filePath(QStringLiteral("second.csv"));
    QVERIFY(QFile::copy(log_, second));
    QSignalSpy status(&window.logs, &TDataLogManager::StatusChanged);
    window.logs.OpenLogInBackground(second);
    QVERIFY(window.logs.OpeningLog());
    QVERIFY(!window.logs.ActionOpenLog->isEnabled());
    QVERIFY(window.logs.LogOpen());
    QTRY_VERIFY(!window.logs.OpeningLog());
    QCOMPARE(window.player.FileName(), second);
    QVERIFY(window.logs.LogOpen());
    QVERIFY(window.logs.ActionOpenLog->isEnabled());
    QCOMPARE(window.graph.Columns(), (std::vector<int>{0, 1, 2, 3}));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Playing log: second.csv"));

    TRecordedQuestions questions;
    window.logs.OpenLogInBackground(folder_.filePath(QStringLiteral("missing.csv")));
    QTRY_VERIFY(!window.logs.OpeningLog());
    QCOMPARE(questions.messages.size(), std::size_t{1});
    QVERIFY(!window.logs.LogOpen());
    QCOMPARE(status.last().at(0).toString(), QString());
  }

  // The dock's place is kept for the next run; it comes back with a log
  // only.
  void theDockKeepsItsPlace() {
    {
      Window window(log_);
      window.w.addDockWidget(Qt::TopDockWidgetArea, &window.dock);
    }
    TFormMain w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDataLogGraphDock* dock = w.DataLogManager()->GraphDock();
    QVERIFY(dock->isHidden());
    QCOMPARE(w.dockWidgetArea(dock), Qt::TopDockWidgetArea);
    QVERIFY(w.DataLogManager()->OpenLog(log_));
    QVERIFY(dock->isVisible());
    QCOMPARE(w.dockWidgetArea(dock), Qt::TopDockWidgetArea);
  }
};

QTEST_MAIN(LogGraphsTests)
#include "loggraphs_tests.moc"
