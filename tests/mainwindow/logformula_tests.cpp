// Formula channels and find by condition in the main window, offscreen and
// without a module: a formula channel defined in its dialog (refused with
// where and why until it is right), graphed and kept in the settings; a
// condition typed in the graphs dock, its spans shaded, Next and Previous
// by key; the per-cell table and the scatter counting only the rows found.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <span>
#include <vector>

#include "channels/logging/datalogwriter.h"
#include "recordedquestions.h"
#include "testhome.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/datalogfindbar.h"
#include "workspace/logs/datalogformuladialog.h"
#include "workspace/logs/datalogformulas.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/datalogoverlay.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/logs/datalogscatter.h"
#include "workspace/mainform.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

constexpr std::array<double, 10> kThrottle{0, 2, 5, 10, 15, 20, 30, 50, 75, 100};
constexpr int kRows = 200;
constexpr double kPeriod = 0.5;  // s

// Row i: RPM 1000 + 500 (i % 7), throttle kThrottle[i % 10], pulse width
// 3 ms; it stands in the example fuel table's column i % 10 and row i % 7.
// RPM 4000 at 50 % throttle or more: rows 27, 48 and 69 of every 70.
void WriteLog(const QString& path) {
  TDataLogWriter writer;
  QCOMPARE(writer.Open(path.toStdString(), {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 1}, {"Pulse Width (ms)", 277, 2}}),
           DataLogOk);
  for (int i = 0; i < kRows; ++i) {
    const double values[] = {1000.0 + 500 * (i % 7), kThrottle[static_cast<std::size_t>(i % 10)], 3.0};
    QCOMPARE(writer.WriteRow(i * kPeriod, values), DataLogOk);
  }
  QCOMPARE(writer.Close(), DataLogOk);
}

const std::vector<int> kFound{27, 48, 69, 97, 118, 139, 167, 188};
const QString kLoad = QStringLiteral("{Engine RPM} * {TPS (%)} / 100");
const QString kCondition = QStringLiteral("{Engine RPM} >= 4000 && {Load} >= 2000");

struct Window {
  TFormMain w{{}};
  TDataLogManager& logs = *w.DataLogManager();
  TDataLogGraphDock& dock = *logs.GraphDock();
  TDataLogGraph& graph = *dock.Graph();
  TDataLogFindBar& find = *dock.FindBar();
  TDataLogPlayer& player = *logs.Player();

  explicit Window(const QString& log) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    QVERIFY(logs.OpenLog(log));
  }

  void Focus(QWidget* widget) {
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    widget->setFocus(Qt::MouseFocusReason);
    QVERIFY(QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; }, 5000));
  }

  // Ctrl+F on the graphs, the condition typed, Enter.
  void Find(const QString& condition) {
    Focus(&graph);
    QTest::keyClick(&graph, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* edit = find.ConditionEdit();
    QVERIFY(QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; }, 5000));
    QTest::keyClicks(edit, condition);
    QTest::keyClick(edit, Qt::Key_Return);
  }
};

// The formula typed in the dialog's fields as a user types it.
void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

const TZRCellStatistics* ShownStatistics(TFormMain& w) {
  const auto* overlay = dynamic_cast<const TDataLogStatisticsOverlay*>(w.MapEditor()->GridManager()->Model()->Overlay());
  return overlay ? &overlay->Statistics() : nullptr;
}

}  // namespace

class LogFormulaTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;
  QTemporaryDir folder_;
  QString log_;

  // Defines Load = kLoad through the dialog.
  static void DefineLoad(TRecordedQuestions& questions, Window& window) {
    questions.answerDialog = [](QDialog& dialog) {
      auto& editor = dynamic_cast<TDataLogFormulaDialog&>(dialog);
      Type(editor.NameEdit(), QStringLiteral("Load"));
      Type(editor.FormulaEdit(), kLoad);
      QTest::keyClick(editor.FormulaEdit(), Qt::Key_Return);
    };
    window.logs.ActionLogFormulas->trigger();
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use());
    log_ = folder_.filePath(QStringLiteral("pulls.csv"));
    WriteLog(log_);
  }

  void init() { TTestHome::ClearSettings(); }

  // A wrong formula is shown wrong as it is typed and OK refuses it; the
  // right one is listed with the logged channels, graphed, and kept.
  void aFormulaChannelIsDefinedAndGraphed() {
    TRecordedQuestions questions;
    Window window(log_);
    bool refused = false;
    questions.answerDialog = [&refused](QDialog& dialog) {
      auto& editor = dynamic_cast<TDataLogFormulaDialog&>(dialog);
      QTRY_COMPARE(QApplication::focusWidget(), editor.NameEdit());  // the new name, selected
      QTest::keyClicks(editor.NameEdit(), QStringLiteral("Load"));
      Type(editor.FormulaEdit(), QStringLiteral("{Engine RPM} * {TPS (%)} / {Boost}"));
      QCOMPARE(editor.ErrorLabel()->text(), QStringLiteral("At character 28: the log has no channel \"Boost\""));
      QTest::keyClick(editor.FormulaEdit(), Qt::Key_Return);
      refused = dialog.isVisible() && QApplication::focusWidget() == editor.FormulaEdit() &&
                editor.FormulaEdit()->cursorPosition() == 27;
      Type(editor.FormulaEdit(), kLoad);
      QCOMPARE(editor.ErrorLabel()->text(), QString());
      QTest::keyClick(editor.FormulaEdit(), Qt::Key_Return);
    };
    window.logs.ActionLogFormulas->trigger();
    QVERIFY(refused);
    QCOMPARE(questions.dialogsRun, 1);
    QVERIFY(questions.messages.empty());

    const QList<QAction*> channels = window.dock.ChannelMenu()->actions();
    QCOMPARE(channels.size(), 4);
    QCOMPARE(channels.at(3)->text(), QStringLiteral("Load"));
    channels.at(3)->trigger();
    QCOMPARE(window.graph.Columns(), (std::vector<int>{0, 1, 2, 3}));
    // Rows 10 to 14: RPM 2500, 3000, 3500, 4000, 1000 at 0, 2, 5, 10, 15 %.
    window.graph.SetView(5.0, 7.0);
    const TDataLogSpan load = window.graph.VisibleSpan(3);
    QCOMPARE(load.Count, std::size_t{5});
    QCOMPARE(load.Max, 400.0);
    QCOMPARE(load.Average, (0 + 60 + 175 + 400 + 150) / 5.0);

    TDataLogFormulas kept;
    kept.Load();
    QCOMPARE(kept.List(), (std::vector<TDataLogFormula>{{QStringLiteral("Load"), kLoad}}));
    // Kept across logs: the next one opened has it too.
    QVERIFY(window.logs.OpenLog(log_));
    QCOMPARE(window.player.Log().FindColumn("Load"), 3);
  }

  // Enter finds from the cursor on; F3 and Shift+F3 step between the
  // spans, in the condition or on the graphs; the spans are shaded.
  void findMovesTheCursorFromSpanToSpan() {
    TRecordedQuestions questions;
    Window window(log_);
    DefineLoad(questions, window);
    window.Find(kCondition);
    QCOMPARE(window.player.Position(), kFound[0]);
    QCOMPARE(window.find.ResultLabel()->text(), QStringLiteral("8 spans, 8 rows, 4.0 s"));
    QCOMPARE(window.graph.ShadedSpans().size(), kFound.size());
    for (std::size_t i = 0; i < kFound.size(); ++i)
      QCOMPARE(window.graph.ShadedSpans()[i], std::make_pair(kFound[i] * kPeriod, kFound[i] * kPeriod));

    QTest::keyClick(window.find.ConditionEdit(), Qt::Key_F3);
    QCOMPARE(window.player.Position(), kFound[1]);
    window.Focus(&window.graph);
    QTest::keyClick(&window.graph, Qt::Key_F3);
    QCOMPARE(window.player.Position(), kFound[2]);
    QTest::keyClick(&window.graph, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(&window.graph, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(window.player.Position(), kFound[0]);
    QTest::keyClick(&window.graph, Qt::Key_F3, Qt::ShiftModifier);  // none before the first
    QCOMPARE(window.player.Position(), kFound[0]);
    window.player.SetPosition(kRows - 1);
    QTest::keyClick(&window.graph, Qt::Key_F3);  // none after the last
    QCOMPARE(window.player.Position(), kRows - 1);

    // A condition that does not parse says where and why, and finds nothing.
    window.find.ConditionEdit()->clear();
    window.Find(QStringLiteral("{Load} >"));
    QCOMPARE(window.find.ResultLabel()->text(), QStringLiteral("At character 9: the formula ends too early"));
    QVERIFY(window.graph.ShadedSpans().empty());
    QCOMPARE(window.player.Position(), kRows - 1);
  }

  // With Filter ticked the per-cell table counts only the rows found, and
  // the scatter's points are theirs; a formula channel is one of the
  // table's channels.
  void theConditionFiltersThePerCellTable() {
    TRecordedQuestions questions;
    Window window(log_);
    DefineLoad(questions, window);
    window.logs.ActionLogAnalysis->trigger();
    TDataLogAnalysisForm& form = *window.logs.AnalysisForm();
    form.SetShows(TDataLogAnalysisForm::Shows::Statistics);
    QVERIFY(form.ChannelBox()->findText(QStringLiteral("Load")) >= 0);
    QVERIFY(ShownStatistics(window.w) != nullptr);
    QCOMPARE(ShownStatistics(window.w)->Total(), static_cast<long long>(kRows));

    window.Find(kCondition);
    QCOMPARE(ShownStatistics(window.w)->Total(), static_cast<long long>(kRows));
    QTest::mouseClick(window.find.FilterBox(), Qt::LeftButton);
    QCOMPARE(ShownStatistics(window.w)->Total(), static_cast<long long>(kFound.size()));
    // The scatter of throttle against RPM draws the 70 places of the log,
    // filtered the 3 where the rows found stand.
    TScatterScale scale;
    scale.X = {0.0, 100.0};
    scale.Y = {1000.0, 4000.0};
    const std::vector<double> colours(kRows, 1.0);
    const auto points = [&](std::span<const std::uint8_t> rows) {
      const QImage image = DrawScatterPoints(window.player.Log(), 1, 0, colours, scale, QSize(101, 31), rows);
      int drawn = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
      return drawn;
    };
    QCOMPARE(points({}), 70);
    QCOMPARE(points(window.find.Found().Mask()), 3);
    QTest::mouseClick(window.find.FilterBox(), Qt::LeftButton);
    QCOMPARE(ShownStatistics(window.w)->Total(), static_cast<long long>(kRows));
  }
};

QTEST_MAIN(LogFormulaTests)
#include "logformula_tests.moc"
