// Working on parts of a played log and comparing logs, in the main window:
// a range dragged on the time scale with its figures and its export (the
// same file `veltroctl log cut` writes), a second log laid over the first
// and lined up at a marker of each, the histogram of a channel, and the
// scatter's played row and kept choices. Offscreen, without a module.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "recordedquestions.h"
#include "testhome.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/dataloghistogramdock.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/datalogoverlay.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/logs/datalograngepanel.h"
#include "workspace/logs/datalogscatter.h"
#include "workspace/logs/datalogsecondlog.h"
#include "workspace/mainform.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

constexpr int kRows = 40;
constexpr double kPeriod = 0.5;  // s
constexpr std::array<double, 10> kThrottle{0, 2, 5, 10, 15, 20, 30, 50, 75, 100};
constexpr int kMarkerRow = 10;         // "lean" at 5.0 s in the played log
constexpr double kSecondStart = 100;   // the second log's first time
constexpr int kSecondMarkerRow = 4;    // "lean" at 102.0 s in the second
constexpr int kSpikeRow = 8;           // knock 9 at 104.0 s in the second
constexpr int kKnockGraph = 3;

// Row i: RPM 1000 + 500 (i % 7), throttle kThrottle[i % 10] (the example
// fuel table's grid), AFR 12 + 0.25 (i % 5) and knock i % 4. The second
// log: the same engine rows 0.5 AFR leaner, no knock but one spike.
void WriteLog(const QString& path, bool second) {
  TDataLogWriter writer;
  QCOMPARE(writer.Open(path.toStdString(),
                       {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}, {"AF2 - AFR 0", 224, 2}, {"Knock Count", 300, 0}},
                       {}, true),
           DataLogOk);
  const int markerRow = second ? kSecondMarkerRow : kMarkerRow;
  const double start = second ? kSecondStart : 0.0;
  for (int i = 0; i < kRows; ++i) {
    const double knock = second ? (i == kSpikeRow ? 9 : 0) : i % 4;
    const double values[] = {1000.0 + 500 * (i % 7), kThrottle[static_cast<std::size_t>(i % 10)],
                             12 + 0.25 * (i % 5) + (second ? 0.5 : 0.0), knock};
    const TDataLogMarker lean{start + i * kPeriod, "lean"};
    QCOMPARE(writer.WriteRow(start + i * kPeriod, values, i == markerRow ? &lean : nullptr), DataLogOk);
  }
  QCOMPARE(writer.Close(), DataLogOk);
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers a file dialog with `path`, as a user picks it; other dialogs go
// to `others`.
std::function<void(QDialog&)> PickFile(const QString& path, std::function<void(QDialog&)> others = {}) {
  return [path, others](QDialog& dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      files->selectFile(path);
      dialog.accept();
    } else if (others) {
      others(dialog);
    }
  };
}

// The main window with the example map shown and `log` open.
struct Window {
  TFormMain w{{}};
  TDataLogManager& logs = *w.DataLogManager();
  TDataLogGraph& graph = *logs.GraphDock()->Graph();
  TDataLogPlayer& player = *logs.Player();

  explicit Window(const QString& log) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    QVERIFY(logs.OpenLog(log));
  }

  QPoint OnScale(double seconds) const { return {graph.XOf(seconds), graph.ScaleRect().center().y()}; }

  // Clicks `action` in the menu of the menu bar that holds it.
  void ChooseFromMenu(QAction* action) {
    for (QAction* top : w.menuBar()->actions()) {
      QMenu* menu = top->menu();
      if (menu == nullptr || !menu->actions().contains(action)) continue;
      menu->popup(w.mapToGlobal(QPoint(0, 0)));
      QVERIFY(QTest::qWaitForWindowExposed(menu));
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      return;
    }
    QFAIL("no menu holds the action");
  }

  // Presses `key` on `focus`, focused as a user's click leaves it.
  void Press(QWidget* focus, Qt::Key key) {
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    focus->setFocus(Qt::MouseFocusReason);
    QVERIFY(QTest::qWaitFor([focus] { return QApplication::focusWidget() == focus; }, 5000));
    QTest::keyClick(focus, key);
  }
};

void Drag(QWidget* widget, QPoint from, QPoint to) {
  QTest::mousePress(widget, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// The pixel column of `image` inside `area` whose top-most pixel near
// `color` is highest; -1 without one.
int HighestColumnOf(const QImage& image, const QRect& area, QColor color) {
  const auto near = [&color](QRgb pixel) {
    return std::abs(qRed(pixel) - color.red()) < 60 && std::abs(qGreen(pixel) - color.green()) < 60 &&
           std::abs(qBlue(pixel) - color.blue()) < 60;
  };
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (near(image.pixel(x, y))) return x;
  return -1;
}

}  // namespace

class LogCompareTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;
  QTemporaryDir folder_;
  QString log_, second_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
    log_ = folder_.filePath(QStringLiteral("before.csv"));
    second_ = folder_.filePath(QStringLiteral("after.csv"));
    WriteLog(log_, false);
    WriteLog(second_, true);
  }

  void init() { TTestHome::ClearSettings(); }

  // A drag on the time scale selects a range: its figures per graph are
  // those of its rows; Escape, a click on the scale and a click on the
  // graphs each clear it. Export Range writes the file `log cut` writes
  // for the same seconds, and never over the played log.
  void aRangeHasFiguresAndExportsAsLogCut() {
    Window window(log_);
    TDataLogGraph& graph = window.graph;
    TDataLogRangePanel& panel = *window.logs.GraphDock()->RangePanel();
    QVERIFY(panel.isHidden());
    Drag(&graph, window.OnScale(9.0), window.OnScale(4.6));
    QVERIFY(graph.HasRange());
    QVERIFY(graph.RangeStart() < graph.RangeEnd());
    QVERIFY(panel.isVisible());

    // The rows inside, counted from the log itself.
    const TDataLogReader& log = window.player.Log();
    std::vector<int> rows;
    for (int row = 0; row < log.RowCount(); ++row)
      if (log.Time(row) >= graph.RangeStart() && log.Time(row) <= graph.RangeEnd()) rows.push_back(row);
    QCOMPARE(rows, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    QVERIFY(panel.SpanLabel()->text().contains(QStringLiteral("9 rows")));
    QTableWidget& figures = *panel.Figures();
    QCOMPARE(figures.rowCount(), 4);
    // RPM over rows 10..18: 1000 + 500 (i % 7) = 2500 .. 4000, 1000 .. 3000.
    QCOMPARE(figures.item(0, 0)->text(), QStringLiteral("Engine RPM"));
    QCOMPARE(figures.item(0, 1)->text(), QStringLiteral("1000"));
    QCOMPARE(figures.item(0, 2)->text(), QStringLiteral("4000"));
    QCOMPARE(figures.item(0, 3)->text(), QString::number((2500 + 3000 + 3500 + 4000 + 1000 + 1500 + 2000 + 2500 + 3000) / 9.0, 'f', 1));
    // Knock i % 4 over rows 10..18: 2 3 0 1 2 3 0 1 2.
    QCOMPARE(figures.item(kKnockGraph, 1)->text(), QStringLiteral("0"));
    QCOMPARE(figures.item(kKnockGraph, 2)->text(), QStringLiteral("3"));
    QCOMPARE(figures.item(kKnockGraph, 3)->text(), QString::number(14 / 9.0, 'f', 1));

    window.Press(&graph, Qt::Key_Escape);
    QVERIFY(!graph.HasRange());
    QVERIFY(panel.isHidden());
    Drag(&graph, window.OnScale(2.0), window.OnScale(6.0));
    QVERIFY(graph.HasRange());
    QTest::mouseClick(&graph, Qt::LeftButton, {}, window.OnScale(10.0));
    QVERIFY(!graph.HasRange());
    Drag(&graph, window.OnScale(2.0), window.OnScale(6.0));
    QTest::mouseClick(&graph, Qt::LeftButton, {}, {graph.XOf(8.0), graph.GraphRect(0).center().y()});
    QVERIFY(!graph.HasRange());
    QCOMPARE(window.player.Position(), 16);  // the click moved the cursor as ever

    Drag(&graph, window.OnScale(4.6), window.OnScale(9.0));
    TRecordedQuestions questions;
    const QString exported = folder_.filePath(QStringLiteral("range.csv"));
    questions.answerDialog = PickFile(exported);
    QTest::mouseClick(panel.ExportButton(), Qt::LeftButton);
    QCOMPARE(questions.dialogsRun, 1);
    QVERIFY2(questions.messages.empty(), qPrintable(questions.Texts().join('\n')));

    const QString cut = folder_.filePath(QStringLiteral("cut.csv"));
    QProcess veltroctl;
    veltroctl.start(QStringLiteral(VELTROCTL),
                    {QStringLiteral("log"), QStringLiteral("cut"), log_, QStringLiteral("--from"),
                     QString::number(graph.RangeStart(), 'g', 17), QStringLiteral("--to"),
                     QString::number(graph.RangeEnd(), 'g', 17), cut});
    QVERIFY(veltroctl.waitForFinished(60000));
    QCOMPARE(veltroctl.exitCode(), 0);
    QCOMPARE(Contents(exported), Contents(cut));
    QVERIFY(Contents(exported).contains("5.000,2500,0.0,12.00,2,5.000 lean"));
    QCOMPARE(Contents(exported).count('\n'), 1 + 9);

    // Over the played log itself: refused and told; the log stays whole.
    const QByteArray played = Contents(log_);
    QVERIFY(!panel.ExportRange(log_));
    QCOMPARE(questions.messages.size(), std::size_t{1});
    QCOMPARE(Contents(log_), played);
  }

  // File > Overlay Log... lays the second log over the first, lined up at
  // the marker both call "lean" (the played log's 5.0 s on the second's
  // 102.0 s): the second's knock spike of 104.0 s is drawn in the second
  // colour at 7.0 s. The per-cell table shows the AFR's average difference
  // (after - before). Close Overlay, and closing the log, remove it.
  void aSecondLogIsLaidOverAtAMarker() {
    Window window(log_);
    TSecondDataLog& second = *window.logs.SecondLog();
    QVERIFY(second.ActionOverlayLog->isEnabled());
    QVERIFY(!second.ActionCloseOverlay->isEnabled());
    TRecordedQuestions questions;
    QStringList offered;
    questions.answerDialog = PickFile(second_, [&offered](QDialog& dialog) {
      auto* played = dialog.findChild<QComboBox*>(QStringLiteral("PlayedAlignBox"));
      auto* other = dialog.findChild<QComboBox*>(QStringLiteral("SecondAlignBox"));
      QVERIFY(played != nullptr && other != nullptr);
      offered << played->currentText() << other->currentText();
      dialog.accept();
    });
    window.ChooseFromMenu(second.ActionOverlayLog);
    QTRY_VERIFY(second.Log() != nullptr);
    QCOMPARE(offered, (QStringList{QStringLiteral("Marker at 5.00 s lean"), QStringLiteral("Marker at 102.00 s lean")}));
    QCOMPARE(second.Offset(), 5.0 - 102.0);
    QCOMPARE(window.graph.Overlay(), second.Log());
    for (int graph = 0; graph < window.graph.GraphCount(); ++graph) QVERIFY(window.graph.Overlays(graph));

    // The top of the second colour in the knock graph stands at the spike.
    window.graph.ShowAll();
    const QImage drawn = window.graph.grab().toImage();
    const int spikeX = HighestColumnOf(drawn, window.graph.GraphRect(kKnockGraph), TDataLogGraph::OverlayColor());
    QVERIFY2(std::abs(spikeX - window.graph.XOf(7.0)) <= 2,
             qPrintable(QStringLiteral("%1 against %2").arg(spikeX).arg(window.graph.XOf(7.0))));

    // Every cell with rows of both logs: 0.5 leaner after.
    window.logs.ActionLogAnalysis->trigger();
    TDataLogAnalysisForm& analysis = *window.logs.AnalysisForm();
    analysis.SetShows(TDataLogAnalysisForm::Shows::Statistics);
    analysis.ChannelBox()->setCurrentText(QStringLiteral("AF2 - AFR 0"));
    const int difference = static_cast<int>(TDataLogStatisticsOverlay::Figure::AverageDifference);
    QCOMPARE(analysis.FigureBox()->count(), difference + 1);
    analysis.FigureBox()->setCurrentIndex(difference);
    TZRTableModel& model = *window.w.MapEditor()->GridManager()->Model();
    int shown = 0;
    for (int row = 0; row < model.rowCount(); ++row)
      for (int column = 0; column < model.columnCount(); ++column) {
        const QString text = model.data(model.index(row, column), Qt::DisplayRole).toString();
        if (!text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1Char('-'))) continue;
        QCOMPARE(text, QStringLiteral("+0.50"));
        ++shown;
      }
    QVERIFY(shown > 0);

    window.ChooseFromMenu(second.ActionCloseOverlay);
    QCOMPARE(second.Log(), nullptr);
    QCOMPARE(window.graph.Overlay(), nullptr);
    QCOMPARE(analysis.FigureBox()->count(), difference);
    QCOMPARE(analysis.FigureBox()->currentIndex(), static_cast<int>(TDataLogStatisticsOverlay::Figure::Average));

    // Lined up at their starts, then gone with the played log.
    QVERIFY(second.Open(second_, {}, {}));
    QCOMPARE(second.Offset(), -kSecondStart);
    window.logs.CloseLog();
    QCOMPARE(second.Log(), nullptr);
    QVERIFY(!second.ActionOverlayLog->isEnabled());
  }

  // View > Log Histogram counts the chosen channel over the whole log, over
  // the dragged range, and over the rows of a mask.
  void theHistogramCountsAChannel() {
    Window window(log_);
    TDataLogHistogramDock& histogram = *window.logs.Histogram();
    window.ChooseFromMenu(histogram.toggleViewAction());
    QVERIFY(histogram.isVisible());
    QComboBox& channels = *histogram.ChannelBox();
    QCOMPARE(channels.count(), 4);
    channels.setCurrentText(QStringLiteral("Knock Count"));
    // Knock i % 4 over 40 rows: ten of each.
    QCOMPARE(histogram.Histogram().Counts, (std::vector<std::size_t>{10, 10, 10, 10}));
    QCOMPARE(histogram.Histogram().First, 0.0);
    QCOMPARE(histogram.Histogram().Width, 1.0);
    QVERIFY(histogram.FiguresLabel()->text().contains(QStringLiteral("Mean 1.5")));
    QVERIFY(histogram.FiguresLabel()->text().contains(QStringLiteral("Median 1.5")));

    // Rows 10..18: knock 2 3 0 1 2 3 0 1 2.
    Drag(&window.graph, window.OnScale(4.6), window.OnScale(9.0));
    histogram.SpanBox()->setCurrentIndex(static_cast<int>(TDataLogHistogramDock::Over::SelectedRange));
    QCOMPARE(histogram.Histogram().Counts, (std::vector<std::size_t>{2, 2, 3, 2}));
    window.Press(&window.graph, Qt::Key_Escape);
    QTRY_COMPARE(histogram.Histogram().Total, std::size_t{kRows});

    std::vector<std::uint8_t> mask(kRows, 0);
    mask[3] = mask[7] = mask[8] = 1;  // knock 3, 3, 0
    histogram.SetRowMask(mask);
    QCOMPARE(histogram.Histogram().Counts, (std::vector<std::size_t>{1, 0, 0, 2}));
  }

  // The scatter marks the played row and keeps the channels chosen in it
  // across closing the log and starting the program again.
  void theScatterShowsThePlayedRowAndKeepsItsChoices() {
    {
      Window window(log_);
      TDataLogScatter& scatter = *window.logs.Scatter();
      window.ChooseFromMenu(scatter.toggleViewAction());
      QVERIFY(scatter.isVisible());
      QCOMPARE(scatter.XBox()->currentText(), QStringLiteral("TPS (%)"));
      window.Press(scatter.YBox(), Qt::Key_Down);
      window.Press(scatter.ColourBox(), Qt::Key_Up);
      QCOMPARE(scatter.YBox()->currentText(), QStringLiteral("TPS (%)"));
      scatter.XBox()->setCurrentText(QStringLiteral("Knock Count"));
      const QString colour = scatter.ColourBox()->currentText();
      QVERIFY(colour != QStringLiteral("AF2 - AFR 0 - target"));

      // Row 13 of the log: knock 1 across, throttle 10 up.
      window.Press(&window.graph, Qt::Key_Right);
      window.player.SetPosition(13);
      QCOMPARE(scatter.PlayedRow(), 13);
      const std::optional<QPointF> point = scatter.PlayedPoint();
      QVERIFY(point.has_value());
      const QImage plot = scatter.Plot()->grab().toImage();
      // The ring's radius is 5 px; where its antialiased edge falls on a
      // pixel depends on the point's fraction, so the whitest of the pixels
      // around the radius is the ring's.
      int whitest = 0;
      for (int dx = 4; dx <= 6; ++dx) {
        const QColor ring = plot.pixel(point->toPoint() + QPoint(dx, 0));
        whitest = std::max(whitest, std::min({ring.red(), ring.green(), ring.blue()}));
      }
      QVERIFY2(whitest > 240, qPrintable(QString::number(whitest)));

      window.logs.CloseLog();
      QVERIFY(window.logs.OpenLog(log_));
      QCOMPARE(scatter.XBox()->currentText(), QStringLiteral("Knock Count"));
      QCOMPARE(scatter.YBox()->currentText(), QStringLiteral("TPS (%)"));
      QCOMPARE(scatter.ColourBox()->currentText(), colour);
      QCOMPARE(scatter.PlayedRow(), 0);
    }
    Window again(log_);
    TDataLogScatter& scatter = *again.logs.Scatter();
    QCOMPARE(scatter.XBox()->currentText(), QStringLiteral("Knock Count"));
    QCOMPARE(scatter.YBox()->currentText(), QStringLiteral("TPS (%)"));
  }
};

QTEST_MAIN(LogCompareTests)
#include "logcompare_tests.moc"
