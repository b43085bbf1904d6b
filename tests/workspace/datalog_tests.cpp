// Data logs in the workspace, offscreen and without a module: a small
// recorded log played back through the gauges and the cell trace, and the
// statistics and suggested corrections of a synthetic log over a fuel table.
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "components/digitalgauge.h"
#include "components/stringgridpanel.h"
#include "components/vqliquidindicator.h"
#include "map/model/zraxis.h"
#include "mapfixtures.h"
#include "recordedquestions.h"
#include "workspace/celltracemanager.h"
#include "workspace/dataloganalysisform.h"
#include "workspace/dataloggraphdock.h"
#include "workspace/datalogmanager.h"
#include "workspace/datalogplaybar.h"
#include "workspace/datalogplayer.h"
#include "workspace/gaugemanager.h"
#include "workspace/maptreeviewmanager.h"
#include "workspace/zrstringgridmanager.h"
#include "workspace/zrtablemodel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kNone = NAN;

struct LogRow {
  double time;
  std::vector<double> values;
};

// Writes a log of `columns` with `rows` to `path`.
void WriteLog(const QString& path, const std::vector<TDataLogColumn>& columns, const std::vector<LogRow>& rows) {
  TDataLogWriter writer;
  QCOMPARE(writer.Open(path.toStdString(), columns), DataLogOk);
  for (const LogRow& row : rows) QCOMPARE(writer.WriteRow(row.time, row.values), DataLogOk);
  QCOMPARE(writer.Close(), DataLogOk);
}

// The same with columns named after their channel ids ("Channel 224").
void WriteLog(const QString& path, const std::vector<std::int64_t>& channels, const std::vector<LogRow>& rows) {
  std::vector<TDataLogColumn> columns;
  for (std::int64_t id : channels) columns.push_back({"Channel " + std::to_string(id), id, 2});
  WriteLog(path, columns, rows);
}

// The example map's fuel table of position 1 (throttle 0, 2, 5, 10, 15, 20,
// 30, 50, 75, 100 across, RPM 1000 to 12000 in steps of 500 down) and its
// Target AFR table.
struct ExampleMap {
  std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
  TZRDeviceMap* tuner = map->TunerMap();
  TZRTableData* fuel = tuner->Positions.Find(1)->Tables.Items(0);
};

// The statistics and suggestions window over the example fuel table, all
// its trims 0, with `log` open; `deviceMap` gives the Target AFR table.
struct Analysis {
  ExampleMap example;
  TZRTableModel model;
  TDataLogAnalysisForm form{&model};

  Analysis(const TDataLogReader& log, bool withDeviceMap) {
    mapfixtures::Fill(*example.fuel, [](int, int) { return 0.0; });
    model.SetTable(example.fuel);
    form.SetLog(&log);
    form.SetTable(example.fuel, withDeviceMap ? example.tuner : nullptr);
  }
};

// The workspace panes as the main window has them: gauges on RPM and pulse
// width, the map tree and grid with the cell trace, and the log manager.
struct Panes {
  QWidget owner;
  QMenu menu;
  TDigitalGauge rpmGauge, pulseGauge;
  TGaugeManager gauges{nullptr, &menu, nullptr};
  QTreeWidget treeView;
  TStringGridPanel panel;
  TMapTreeViewManager tree{&treeView};
  TZRStringGridManager grid{&panel, &tree};
  TCellTraceManager trace{nullptr, &panel, &grid};
  TDataLogManager logs{nullptr, &owner};

  explicit Panes(TZRMap& map) {
    gauges.AddGauge(0, &rpmGauge, false, 0, QStringLiteral("Engine RPM"));
    gauges.AddGauge(1, &pulseGauge, false, 1, QStringLiteral("Pulse Width"));
    gauges.SetGaugeChannel(0, 0, 28);
    gauges.SetGaugeChannel(1, 0, 277);
    panel.resize(800, 500);
    trace.SetTraceDuration(0);
    trace.SetTraceEnabled(true);
    logs.SetGaugeManager(&gauges);
    logs.SetCellTraceManager(&trace);
    logs.SetGridManager(&grid);
    tree.SetMap(&map);
    logs.SetMap(&map);
  }
  ~Panes() {
    logs.SetGaugeManager(nullptr);
    logs.SetCellTraceManager(nullptr);
    logs.SetGridManager(nullptr);
  }
  TVQStringGrid* Cells() const { return panel.Grid(); }
};

// Columns of the playback log: map position, RPM, throttle, pulse width.
const std::vector<std::int64_t> kPlaybackChannels{27, 28, 197, 277};
const std::vector<LogRow> kPlaybackRows{
    {0.00, {1, 3000, 50, 4.5}},   // fuel cell: throttle 50 (column 7), 3000 RPM (row 4)
    {0.05, {1, 5000, 75, 6.0}},   // column 8, row 8
    {0.10, {1, kNone, 75, kNone}},  // RPM and pulse width missing
    {0.15, {2, 3000, 20, 3.0}},   // the module ran on position 2
    {0.20, {1, 12000, 100, 8.0}},  // column 9, row 22
};

bool ShowsNoValue(const TDigitalGauge& gauge) {
  return gauge.Indicator(0)->DisplayString() == QString(16, QLatin1Char('-'));
}

// The grid's trace cell in table coordinates (the grid counts its fixed
// header row and column).
QPoint TraceCell(const TVQStringGrid* cells) { return {cells->TraceCol() - 1, cells->TraceRow() - 1}; }

}  // namespace

class DataLogTests : public QObject {
  Q_OBJECT

 private slots:
  void playbackDrivesTheGaugesAndTheTrace() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("run.csv"));
    WriteLog(path, kPlaybackChannels, kPlaybackRows);
    ExampleMap example;
    Panes panes(*example.map);
    panes.tree.SelectTable(example.fuel);

    QVERIFY(panes.logs.OpenLog(path));
    // The dock (its window is not shown here) holds the play bar.
    QVERIFY(!panes.logs.GraphDock()->isHidden());
    QVERIFY(panes.logs.GraphDock()->isAncestorOf(panes.logs.PlayBar()));
    TDataLogPlayer* player = panes.logs.Player();
    QCOMPARE(player->Position(), 0);
    QTRY_COMPARE(panes.rpmGauge.GetValue(0), 3000.0);
    QTRY_COMPARE(panes.pulseGauge.GetValue(0), 4.5);
    QTRY_COMPARE(TraceCell(panes.Cells()), QPoint(7, 4));
    QVERIFY(panes.Cells()->CellTraceEnabled());

    // The slider moves the player; a missing value shows as none and the
    // trace keeps the cell it had.
    panes.logs.PlayBar()->Slider()->setValue(1);
    QTRY_COMPARE(TraceCell(panes.Cells()), QPoint(8, 8));
    player->SetPosition(2);
    QTRY_VERIFY(ShowsNoValue(panes.rpmGauge));
    QCOMPARE(panes.logs.PlayBar()->Slider()->value(), 2);
    QTest::qWait(3 * TCellTraceManager::PollInterval);
    QCOMPARE(TraceCell(panes.Cells()), QPoint(8, 8));

    // The module ran on another position than the shown table's.
    player->SetPosition(3);
    QTRY_VERIFY(!panes.Cells()->CellTraceEnabled());

    // Played to the end at x4, it stops at the last row.
    panes.logs.PlayBar()->SpeedBox()->setCurrentIndex(1);
    QCOMPARE(player->Speed(), 4);
    panes.logs.PlayBar()->PlayButton()->click();
    QVERIFY(player->Playing());
    QCOMPARE(panes.logs.PlayBar()->PlayButton()->text(), QStringLiteral("Pause"));
    QTRY_VERIFY(!player->Playing());
    QCOMPARE(player->Position(), 4);
    QCOMPARE(panes.logs.PlayBar()->PlayButton()->text(), QStringLiteral("Play"));
    QTRY_COMPARE(TraceCell(panes.Cells()), QPoint(9, 22));
    QTRY_COMPARE(panes.pulseGauge.GetValue(0), 8.0);
    QCOMPARE(panes.logs.PlayBar()->TimeLabel()->text(), QStringLiteral("0.2 / 0.2 s"));

    // Closing the log gives the panes back to the module (none here) and
    // takes its status text away.
    QSignalSpy status(&panes.logs, &TDataLogManager::StatusChanged);
    panes.logs.PlayBar()->CloseButton()->click();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.takeFirst().at(0).toString(), QString());
    QVERIFY(!panes.logs.LogOpen());
    QVERIFY(panes.gauges.ValueSource() == nullptr);
    QVERIFY(panes.trace.ValueSource() == nullptr);
    QTRY_VERIFY(ShowsNoValue(panes.rpmGauge));

    // A log that cannot be read, opened over a playing one, leaves no
    // "Playing log" behind either.
    QVERIFY(panes.logs.OpenLog(path));
    QCOMPARE(status.takeLast().at(0).toString(), QStringLiteral("Playing log: run.csv"));
    TRecordedQuestions questions;
    QVERIFY(!panes.logs.OpenLog(folder.filePath(QStringLiteral("missing.csv"))));
    QCOMPARE(status.takeLast().at(0).toString(), QString());
  }

  // A recording holds the gauges' channels, the trace's axes and position,
  // then the added ones, each once.
  void recordsThePanesChannelsAndTheAddedOnes() {
    ExampleMap example;
    Panes panes(*example.map);
    panes.tree.SelectTable(example.fuel);
    panes.logs.SetAddedChannels({224, 28});
    QCOMPARE(panes.logs.RecordedChannels(), (std::vector<std::uint32_t>{28, 277, 197, 27, 224}));
  }

  void aLogThatCannotBeReadIsRefused() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("broken.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time (s),Engine RPM [28]\n0.0,abc\n");
    file.close();
    ExampleMap example;
    Panes panes(*example.map);
    TRecordedQuestions questions;
    QVERIFY(!panes.logs.OpenLog(path));
    QCOMPARE(questions.messages.size(), 1u);
    QVERIFY(questions.messages[0].first.startsWith(QStringLiteral("The log 'broken.csv' cannot be read: ")));
    QVERIFY(!panes.logs.LogOpen());
    QVERIFY(panes.gauges.ValueSource() == nullptr);
    QVERIFY(!panes.logs.ActionLogAnalysis->isEnabled());
  }

  // The synthetic log puts rows into three fuel cells of known trim 0:
  //   (column 7, row 4): 25 rows at AFR 13.65 and one without AFR
  //   (column 3, row 2):  5 rows at AFR 15.0: too few for a suggestion
  //   (column 8, row 8): 30 rows at AFR 16.9: +30 %, limited to +10
  void statisticsAndSuggestionsOverTheShownTable() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("afr.csv"));
    std::vector<LogRow> rows;
    const auto add = [&rows](int count, double rpm, double tps, double afr) {
      for (int i = 0; i < count; ++i) rows.push_back({rows.size() * 0.05, {rpm, tps, afr}});
    };
    add(25, 3000, 50, 13.65);
    add(1, 3000, 50, kNone);
    add(5, 2000, 10, 15.0);
    add(30, 5000, 75, 16.9);
    WriteLog(path, {28, 197, 224}, rows);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);

    Analysis analysis(log, true);
    TZRTableModel& model = analysis.model;
    TDataLogAnalysisForm& form = analysis.form;
    QCOMPARE(form.ChannelBox()->currentText(), QStringLiteral("Channel 224"));
    QVERIFY(form.TargetTableButton()->isChecked());  // the map has a Target AFR table
    form.TargetConstantButton()->setChecked(true);
    form.TargetSpin()->setValue(13.0);
    QCOMPARE(form.MinRowsSpin()->value(), 20);

    const auto text = [&model](int column, int row) { return model.index(row, column).data().toString(); };
    form.SetShows(TDataLogAnalysisForm::Shows::Statistics);
    QCOMPARE(text(7, 4), QStringLiteral("13.65 (25)"));
    QCOMPARE(text(3, 2), QStringLiteral("15.00 (5)"));
    QCOMPARE(text(8, 8), QStringLiteral("16.90 (30)"));
    QCOMPARE(text(0, 0), QString());
    QVERIFY(!(model.flags(model.index(4, 7)) & Qt::ItemIsEditable));

    form.SetShows(TDataLogAnalysisForm::Shows::Suggestions);
    QCOMPARE(text(7, 4), QStringLiteral("5"));
    QCOMPARE(text(3, 2), QString());
    QCOMPARE(text(8, 8), QStringLiteral("10"));
    QCOMPARE(form.SuggestionList()->rowCount(), 2);
    QCOMPARE(form.SuggestionList()->item(0, 0)->text(), QStringLiteral("3000"));
    QCOMPARE(form.SuggestionList()->item(0, 1)->text(), QStringLiteral("50"));
    QCOMPARE(form.SuggestionList()->item(0, 5)->text(), QStringLiteral("5"));

    // Fewer rows needed: the third cell gets one too; a smaller limit holds
    // the large change.
    form.MinRowsSpin()->setValue(5);
    QCOMPARE(text(3, 2), QStringLiteral("10"));  // (100 + 0) × 15 / 13 − 100 = 15.4, limited
    form.MaxChangeSpin()->setValue(20.0);
    QCOMPARE(text(3, 2), QStringLiteral("15"));
    form.MaxChangeSpin()->setValue(4.0);
    QCOMPARE(text(8, 8), QStringLiteral("4"));
    QCOMPARE(text(3, 2), QStringLiteral("4"));

    form.SetShows(TDataLogAnalysisForm::Shows::Values);
    QVERIFY(model.Overlay() == nullptr);
    QCOMPARE(text(7, 4), QStringLiteral("0"));

    // An edit of the values refreshes the suggestions from the new value.
    QVERIFY(model.setData(model.index(4, 7), 2.0, Qt::EditRole));
    // The list goes row by row: the cell at 2000 RPM first, then this one.
    QTRY_COMPARE(form.SuggestionList()->item(1, 4)->text(), QStringLiteral("2"));
    QCOMPARE(form.SuggestionList()->item(1, 5)->text(), QStringLiteral("6"));  // 102 × 1.05 − 100 = 7.1, limited to +4
  }

  // Suggestions come only from a measured air/fuel ratio: averaging RPM
  // would ask every visited cell for the largest change. A log without the
  // wide-band channel opens on its other AFR channel where it has one.
  void suggestionsNeedAnAirFuelChannel_data() {
    QTest::addColumn<QString>("afrName");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("suggests");
    QTest::newRow("another AFR channel") << "AFR 1" << 2 << true;
    QTest::newRow("only a target AFR") << "AT - Target AFR 0" << 0 << false;
  }
  void suggestionsNeedAnAirFuelChannel() {
    QFETCH(QString, afrName);
    QFETCH(int, chosen);
    QFETCH(bool, suggests);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("afr.csv"));
    std::vector<LogRow> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({i * 0.05, {3000, 50, 14.3}});
    WriteLog(path, {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 0}, {afrName.toStdString(), 3, 2}}, rows);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);
    Analysis analysis(log, false);
    TZRTableModel& model = analysis.model;
    TDataLogAnalysisForm& form = analysis.form;
    form.TargetSpin()->setValue(13.0);
    QCOMPARE(form.ChannelBox()->currentIndex(), chosen);
    QCOMPARE(!form.Suggestions().empty(), suggests);
    QCOMPARE(form.ApplyButton()->isEnabled(), suggests);
    // RPM chosen by hand: averaged, never suggested from.
    form.ChannelBox()->setCurrentIndex(0);
    form.SetShows(TDataLogAnalysisForm::Shows::Statistics);
    QCOMPARE(model.index(4, 7).data().toString(), QStringLiteral("3000 (30)"));
    QVERIFY(form.Suggestions().empty());
    QVERIFY(!form.ApplyButton()->isEnabled());
    QVERIFY(form.NoteLabel()->text().contains(QStringLiteral("AFR channel")));
  }

  // "Apply Suggestions" hands the changes over as one edit; the same log is
  // then not suggested again over the corrected table.
  void applyingTheSuggestions() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("afr.csv"));
    std::vector<LogRow> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({i * 0.05, {3000, 50, 13.65}});
    WriteLog(path, {28, 197, 224}, rows);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);
    Analysis analysis(log, false);  // no map: the constant target
    TDataLogAnalysisForm& form = analysis.form;
    ExampleMap& example = analysis.example;
    QVERIFY(!form.TargetTableButton()->isEnabled());
    form.TargetSpin()->setValue(13.0);

    int applied = 0;
    connect(&form, &TDataLogAnalysisForm::ApplySuggestions, this,
            [&](TZRTableData* table, std::vector<TZRCellChange> changes) {
              ++applied;
              QCOMPARE(table, example.fuel);
              TZRCellCorrections::Apply(*table, changes);
            });
    QVERIFY(form.ApplyButton()->isEnabled());
    form.ApplyButton()->click();
    QCOMPARE(applied, 1);
    QCOMPARE(example.fuel->GetValue(7, 4), 5.0);
    QVERIFY(form.Suggestions().empty());
    QVERIFY(!form.ApplyButton()->isEnabled());
    QVERIFY(form.NoteLabel()->text().contains(QStringLiteral("applied")));
  }
};

QTEST_MAIN(DataLogTests)
#include "datalog_tests.moc"
