// Data logs in the workspace, offscreen and without a module: a small
// recorded log played back through the gauges and the cell trace, and the
// per-cell statistics and fuel corrections of synthetic logs over a fuel
// table.
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "components/digitalgauge.h"
#include "components/stringgridpanel.h"
#include "components/vqliquidindicator.h"
#include "history/historystore.h"
#include "map/model/zraxis.h"
#include "documentfixture.h"
#include "map/model/zrmaptransferfile.h"
#include "mapfixtures.h"
#include "recordedquestions.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/datalogoverlay.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/datalogplaybar.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/live/gaugemanager.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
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
  TGaugeManager gauges{&menu, nullptr, nullptr};
  QTreeWidget treeView;
  TStringGridPanel panel;
  TMapDocument document;
  TMapTreeViewManager tree{&treeView, document};
  TZRStringGridManager grid{&panel, document};
  TCellTraceManager trace{nullptr, &panel, document};
  TDataLogManager logs{nullptr, &owner};

  explicit Panes(std::unique_ptr<TZRMap> map) {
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
    logs.SetMap(Adopt(document, std::move(map)));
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

// A drive over four dwells of the example fuel table, each at its own
// mixture, with throttle openings between them, as `columns` name the RPM,
// throttle and reading; `lambda` writes the reading as lambda.
void WriteDwells(const QString& path, const std::vector<TDataLogColumn>& columns, bool lambda) {
  struct Dwell {
    double rpm, tps, afr;
  };
  const Dwell dwells[] = {{3000, 50, 13.65}, {3500, 30, 12.5}, {4000, 75, 13.3}, {2500, 20, 12.8}};
  std::vector<LogRow> rows;
  for (const Dwell& dwell : dwells) {
    for (int i = 0; i < 160; ++i) {
      const double wobble = (i % 7 - 3) * 0.02;  // a little noise that rows share
      const double afr = dwell.afr + wobble;
      rows.push_back({rows.size() * 0.05, {dwell.rpm + (i % 5) * 10, dwell.tps, lambda ? afr / 14.7 : afr}});
    }
  }
  WriteLog(path, columns, rows);
}

// The window's cells and veltroctl's (JSON) as "column,row: new (hits)".
QStringList CellTexts(const std::vector<TZRFuelCell>& cells) {
  QStringList texts;
  for (const TZRFuelCell& cell : cells)
    texts << QStringLiteral("%1,%2: %3 (%4)").arg(cell.Column).arg(cell.Row).arg(cell.NewValue, 0, 'f', 2).arg(cell.Hits, 0, 'f', 1);
  return texts;
}

QStringList CellTexts(const QJsonArray& cells) {
  QStringList texts;
  for (const QJsonValue& value : cells) {
    const QJsonObject cell = value.toObject();
    texts << QStringLiteral("%1,%2: %3 (%4)")
                 .arg(cell[QStringLiteral("column")].toInt())
                 .arg(cell[QStringLiteral("row")].toInt())
                 .arg(cell[QStringLiteral("new")].toDouble(), 0, 'f', 2)
                 .arg(cell[QStringLiteral("hits")].toDouble(), 0, 'f', 1);
  }
  return texts;
}

}  // namespace

class DataLogTests : public QObject {
  Q_OBJECT

 private slots:
  void playbackDrivesTheGaugesAndTheTrace() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("run.csv"));
    WriteLog(path, kPlaybackChannels, kPlaybackRows);
    ExampleMap example;
    Panes panes(std::move(example.map));
    panes.document.ShowTable(example.fuel);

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
    // The trace polls on a timer due within one interval; a timer started
    // now for three fires after that poll, however late the event loop
    // comes round to both.
    QVERIFY(panes.trace.Polling());
    QTimer afterPoll;
    afterPoll.setSingleShot(true);
    QSignalSpy polled(&afterPoll, &QTimer::timeout);
    afterPoll.start(3 * TCellTraceManager::PollInterval);
    QVERIFY(polled.wait());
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
    Panes panes(std::move(example.map));
    panes.document.ShowTable(example.fuel);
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
    Panes panes(std::move(example.map));
    TRecordedQuestions questions;
    QVERIFY(!panes.logs.OpenLog(path));
    QCOMPARE(questions.messages.size(), 1u);
    QVERIFY(questions.messages[0].first.startsWith(QStringLiteral("The log 'broken.csv' cannot be read: ")));
    QVERIFY(!panes.logs.LogOpen());
    QVERIFY(panes.gauges.ValueSource() == nullptr);
    QVERIFY(!panes.logs.ActionLogAnalysis->isEnabled());
  }

  // Per cell any channel's count, average, minimum, maximum and spread:
  // three rows in the cell at throttle 50, 3000 RPM (column 7, row 4) with
  // knock 13, 14 and 15, one at 5000 RPM, 75 % (column 8, row 8).
  void perCellFiguresOfAnyChannel() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("knock.csv"));
    WriteLog(path, {{"Engine RPM", 28, 0}, {"TPS (%)", 197, 0}, {"Knock", 40, 1}},
             {{0.00, {3000, 50, 13}}, {0.05, {3010, 51, 15}}, {0.10, {2990, 49, 14}}, {0.15, {5000, 75, 120}}});
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);
    Analysis analysis(log, false);
    TDataLogAnalysisForm& form = analysis.form;
    form.ChannelBox()->setCurrentIndex(2);
    form.SetShows(TDataLogAnalysisForm::Shows::Statistics);
    const auto text = [&analysis](int column, int row) {
      return analysis.model.index(row, column).data().toString();
    };
    const struct {
      const char* figure;
      QString cell, other;
    } figures[] = {{"Count", "3", "1"},         {"Average", "14.00", "120"}, {"Minimum", "13.00", "120"},
                   {"Maximum", "15.00", "120"}, {"Spread", "0.82", "0.00"}};  // sqrt(2/3)
    for (const auto& figure : figures) {
      form.FigureBox()->setCurrentText(QString::fromLatin1(figure.figure));
      QCOMPARE(text(7, 4), figure.cell);
      QCOMPARE(text(8, 8), figure.other);
      QCOMPARE(text(0, 0), QString());
    }
    QVERIFY(!(analysis.model.flags(analysis.model.index(4, 7)) & Qt::ItemIsEditable));
    // No wide-band reading in the log: statistics, but no suggestions.
    QCOMPARE(form.ReadingBox()->currentIndex(), -1);
    QVERIFY(!form.ApplyButton()->isEnabled());
    QVERIFY(form.NoteLabel()->text().contains(QStringLiteral("wide-band channel")));
  }

  // A steady stretch at column 7, row 4 reading 5 % lean, then a throttle
  // snap to 75 %, 5000 RPM (column 8, row 8) with too few steady rows left.
  void correctionsShowFiltersHitsAndError() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("afr.csv"));
    std::vector<LogRow> rows;
    const auto add = [&rows](int count, double rpm, double tps, double afr) {
      for (int i = 0; i < count; ++i) rows.push_back({rows.size() * 0.05, {rpm, tps, afr}});
    };
    add(200, 3000, 50, 13.65);
    add(40, 5000, 75, 14.0);
    WriteLog(path, {28, 197, 224}, rows);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);
    Analysis analysis(log, false);
    TDataLogAnalysisForm& form = analysis.form;
    TZRTableModel& model = analysis.model;
    QCOMPARE(form.ReadingBox()->currentText(), QStringLiteral("Channel 224"));
    QCOMPARE(form.MinHitsSpin()->value(), 50.0);
    form.TargetSpin()->setValue(13.0);

    const TZRFuelCorrection& result = form.Correction();
    QVERIFY(!result.Refused());
    const long long throttle = result.Removed[ZRFilterThrottle];
    QVERIFY(throttle > 0);
    QCOMPARE(form.FilterBox(ZRFilterThrottle)->text(), QStringLiteral("Throttle change: %1 rows").arg(throttle));
    // Switched off, the filter removes nothing and more rows count.
    const long long used = result.Used;
    QTest::mouseClick(form.FilterBox(ZRFilterThrottle), Qt::LeftButton);
    QCOMPARE(form.Correction().Removed[ZRFilterThrottle], 0);
    QCOMPARE(form.FilterBox(ZRFilterThrottle)->text(), QStringLiteral("Throttle change: 0 rows"));
    QVERIFY(form.Correction().Used > used);
    QTest::mouseClick(form.FilterBox(ZRFilterThrottle), Qt::LeftButton);

    const auto text = [&model](int column, int row) { return model.index(row, column).data().toString(); };
    const auto colour = [&model](int column, int row) {
      return model.index(row, column).data(Qt::BackgroundRole).value<QColor>();
    };
    form.SetShows(TDataLogAnalysisForm::Shows::Suggestions);
    QCOMPARE(text(7, 4), QStringLiteral("5"));
    QVERIFY(!colour(7, 4).isValid());
    QCOMPARE(text(8, 8), QStringLiteral("0"));  // too few hits: unchanged, on grey
    QCOMPARE(colour(8, 8), TFuelCorrectionOverlay::TooFewHitsColor());
    // No hits: the cell's value on grey, not a blank.
    QCOMPARE(text(0, 0), TZRTableModel::FormatValue(model.Value(0, 0), model.Table()->Decimals()));
    QCOMPARE(colour(0, 0), TFuelCorrectionOverlay::TooFewHitsColor());
    QCOMPARE(form.SuggestionList()->rowCount(), 1);
    QCOMPARE(form.SuggestionList()->item(0, 3)->text(), QStringLiteral("+5.0"));

    form.ShowBox()->setCurrentIndex(static_cast<int>(TDataLogAnalysisForm::Shows::Hits));
    const TZRFuelCell& steady = *std::find_if(result.Cells.begin(), result.Cells.end(),
                                              [](const TZRFuelCell& c) { return c.Column == 7 && c.Row == 4; });
    QCOMPARE(text(7, 4), QString::number(steady.Hits, 'f', 0));
    QCOMPARE(colour(7, 4), TZRTableModel::HeatColor(0.5));
    QCOMPARE(colour(8, 8), TFuelCorrectionOverlay::TooFewHitsColor());
    QCOMPARE(text(0, 0), QString());

    form.ShowBox()->setCurrentIndex(static_cast<int>(TDataLogAnalysisForm::Shows::Error));
    QCOMPARE(text(7, 4), QStringLiteral("+5.0"));
    QCOMPARE(colour(7, 4), TZRTableModel::DivergingColor(1.0));
  }

  // When the corrector refuses, the window offers nothing and says why.
  void refusalsDisableApply_data() {
    QTest::addColumn<double>("rpm");
    QTest::addColumn<double>("tps");
    QTest::addColumn<double>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("coasting only") << 4000.0 << 0.0 << 13.0 << "no cell has 50 weighted hits";
    QTest::newRow("lambda target on an AFR reading") << 3000.0 << 50.0 << 1.0 << "the target is lambda";
  }
  void refusalsDisableApply() {
    QFETCH(double, rpm);
    QFETCH(double, tps);
    QFETCH(double, target);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("afr.csv"));
    std::vector<LogRow> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({i * 0.05, {rpm, tps, 13.65}});
    WriteLog(path, {28, 197, 224}, rows);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);
    Analysis analysis(log, false);
    TDataLogAnalysisForm& form = analysis.form;
    form.TargetSpin()->setValue(target);
    QVERIFY(form.Correction().Refused());
    QVERIFY(form.Suggestions().empty());
    QVERIFY(!form.ApplyButton()->isEnabled());
    QCOMPARE(form.SuggestionList()->rowCount(), 0);
    QVERIFY2(form.NoteLabel()->text().startsWith(QStringLiteral("No suggestions: ")), qPrintable(form.NoteLabel()->text()));
    QVERIFY2(form.NoteLabel()->text().contains(reason), qPrintable(form.NoteLabel()->text()));
  }

  // "Apply Suggestions" hands the changes over as one edit; the same log is
  // then not suggested again over the corrected table.
  void applyingTheSuggestions() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("afr.csv"));
    std::vector<LogRow> rows;
    for (int i = 0; i < 100; ++i) rows.push_back({i * 0.05, {3000, 50, 13.65}});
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
    // The log names no map: the window says so and asks first.
    QVERIFY(!form.LoggedMapKnown());
    QVERIFY(form.NoteLabel()->text().contains(QStringLiteral("not known")));
    TRecordedQuestions questions;
    questions.answer = false;
    form.ApplyButton()->click();
    QCOMPARE(questions.asked.size(), 1);
    QCOMPARE(applied, 0);
    questions.answer = true;
    form.ApplyButton()->click();
    QCOMPARE(applied, 1);
    QCOMPARE(example.fuel->GetValue(7, 4), 5.0);
    QVERIFY(form.Suggestions().empty());
    QVERIFY(!form.ApplyButton()->isEnabled());
    QVERIFY(form.NoteLabel()->text().contains(QStringLiteral("applied")));
    // After Apply the suggestions view shows the applied values, not blanks.
    form.SetShows(TDataLogAnalysisForm::Shows::Suggestions);
    QCOMPARE(analysis.model.index(4, 7).data().toString(), QStringLiteral("5"));
  }

  // A log with rows of two maps, the latest found in the map history: only
  // its rows count (the others are said), suggestions start from its
  // values, and a cell typed over since the recording is flagged in the
  // list and on the grid and left alone until asked for.
  void suggestionsFromTheMapTheLogRanOn() {
    QTemporaryDir folder;
    ExampleMap logged;
    mapfixtures::Fill(*logged.fuel, [](int, int) { return 0.0; });
    THistoryStore history;
    QVERIFY(history.Open(folder.filePath(QStringLiteral("history.sqlite"))));
    QVERIFY(history.Record(*logged.map, QStringLiteral("SERIAL"), QStringLiteral("received"), std::nullopt));
    QString unkept;
    const std::string hash = THistoryStore::MapHash(*logged.map, unkept).toStdString();
    QVERIFY(!hash.empty());

    const QString path = folder.filePath(QStringLiteral("two-maps.csv"));
    TDataLogWriter writer;
    datalog::TDataLogHeaderExtras extras;
    extras.MapHash = std::string(64, 'a');
    QCOMPARE(writer.Open(path.toStdString(), {{"RPM", 28, 0}, {"TPS", 197, 1}, {"AFR", 224, 2}}, extras), DataLogOk);
    for (int i = 0; i < 300; ++i) {
      const std::vector<double> values{3000, 50, i < 100 ? 12.0 : 13.65};
      QCOMPARE(writer.WriteRow(i * 0.05, values, nullptr, i == 100 ? datalog::RowMapField(hash) : ""), DataLogOk);
    }
    QCOMPARE(writer.Close(), DataLogOk);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);

    Analysis analysis(log, true);
    TDataLogAnalysisForm& form = analysis.form;
    TZRTableData& fuel = *analysis.example.fuel;
    fuel.SetValue(7, 4, 40.0);  // typed over after the recording, where 0 ran
    form.TargetConstantButton()->setChecked(true);
    form.TargetSpin()->setValue(13.0);
    form.SetHistory(&history);
    QVERIFY(form.LoggedMapKnown());
    QVERIFY(form.NoteLabel()->text().contains(QStringLiteral("100 rows recorded on another map were left out")));
    QCOMPARE(form.Correction().Rows, 200);
    QCOMPARE(form.Flagged().size(), std::size_t{1});
    QCOMPARE(form.Flagged()[0].Edited, 40.0);
    QCOMPARE(form.Flagged()[0].Logged, 0.0);
    QVERIFY(form.Suggestions().empty());
    QCOMPARE(form.SuggestionList()->rowCount(), 1);
    QCOMPARE(form.SuggestionList()->item(0, 6)->text(), QStringLiteral("5"));  // 0 ran 5 % lean
    QCOMPARE(form.SuggestionList()->item(0, 0)->background().color(), TFuelCorrectionOverlay::FlaggedColor());
    form.SetShows(TDataLogAnalysisForm::Shows::Suggestions);
    QCOMPARE(analysis.model.index(4, 7).data(Qt::BackgroundRole).value<QColor>(), TFuelCorrectionOverlay::FlaggedColor());
    QVERIFY(!form.ApplyButton()->isEnabled());

    QTest::mouseClick(form.FlaggedBox(), Qt::LeftButton);
    QCOMPARE(form.Suggestions().size(), std::size_t{1});
    int applied = 0;
    connect(&form, &TDataLogAnalysisForm::ApplySuggestions, this, [&](TZRTableData* table, std::vector<TZRCellChange> changes) {
      ++applied;
      TZRCellCorrections::Apply(*table, changes);
    });
    TRecordedQuestions questions;
    form.ApplyButton()->click();
    QCOMPARE(applied, 1);
    QVERIFY2(questions.asked.isEmpty(), "the logged map is known: nothing to ask");
    QCOMPARE(fuel.GetValue(7, 4), 5.0);
  }

  // A map the history does not keep (no history, or one opened after the
  // map was read) is found as the module's copy when that copy has the
  // log's hash; another copy, or none, leaves it unknown.
  void theModuleCopyIsTheLoggedMapWhenTheHistoryLacksIt() {
    QTemporaryDir folder;
    ExampleMap logged;
    mapfixtures::Fill(*logged.fuel, [](int, int) { return 0.0; });
    QString unhashed;
    const std::string hash = THistoryStore::MapHash(*logged.map, unhashed).toStdString();
    QVERIFY(!hash.empty());
    const QString path = folder.filePath(QStringLiteral("one-map.csv"));
    TDataLogWriter writer;
    datalog::TDataLogHeaderExtras extras;
    extras.MapHash = hash;
    QCOMPARE(writer.Open(path.toStdString(), {{"RPM", 28, 0}, {"TPS", 197, 1}, {"AFR", 224, 2}}, extras), DataLogOk);
    const std::vector<double> values{3000, 50, 13.65};
    for (int i = 0; i < 200; ++i) QCOMPARE(writer.WriteRow(i * 0.05, values, nullptr, ""), DataLogOk);
    QCOMPARE(writer.Close(), DataLogOk);
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);

    Analysis analysis(log, true);
    TDataLogAnalysisForm& form = analysis.form;
    analysis.example.fuel->SetValue(7, 4, 40.0);  // typed over after the recording
    form.TargetConstantButton()->setChecked(true);
    form.TargetSpin()->setValue(13.0);
    QVERIFY(!form.LoggedMapKnown());
    ExampleMap another;
    form.SetModuleCopy(another.map.get());
    QVERIFY(!form.LoggedMapKnown());
    form.SetModuleCopy(logged.map.get());
    QVERIFY(form.LoggedMapKnown());
    QCOMPARE(form.Flagged().size(), std::size_t{1});
    QCOMPARE(form.Flagged()[0].Logged, 0.0);
    form.SetModuleCopy(nullptr);
    QVERIFY(!form.LoggedMapKnown());
  }

  // The window and veltroctl log suggest take the same columns and give
  // the same cells: a log with channel ids, one without (names only), one
  // with a lambda column alone.
  void windowAndCommandLineSuggestTheSame_data() {
    QTest::addColumn<bool>("ids");
    QTest::addColumn<bool>("lambda");
    QTest::newRow("ids") << true << false;
    QTest::newRow("names only") << false << false;
    QTest::newRow("lambda only") << true << true;
  }
  void windowAndCommandLineSuggestTheSame() {
    QFETCH(bool, ids);
    QFETCH(bool, lambda);
    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("drive.csv"));
    const std::int64_t noId = -1;
    WriteDwells(logPath,
                {{"Engine RPM", ids ? 28 : noId, 0},
                 {"TPS (%)", ids ? 197 : noId, 1},
                 lambda ? TDataLogColumn{"Lambda", noId, 3} : TDataLogColumn{"AF2 - AFR 0", ids ? 224 : noId, 2}},
                lambda);
    TDataLogReader log;
    QCOMPARE(log.Read(logPath.toStdString()), DataLogOk);
    Analysis analysis(log, false);
    const TZRFuelCorrection& window = analysis.form.Correction();
    QVERIFY2(!window.Refused(), window.Refusal.c_str());
    QVERIFY(!window.Changes().empty());

    const QString mapPath = folder.filePath(QStringLiteral("map.lvm"));
    TZRMapTransferFile file(*analysis.example.map);
    QCOMPARE(file.SaveToFile(mapPath.toStdString()), 0);
    QProcess veltroctl;
    veltroctl.start(QStringLiteral(VELTROCTL),
                    {QStringLiteral("log"), QStringLiteral("suggest"), logPath, mapPath, QStringLiteral("--position"),
                     QStringLiteral("1"), QStringLiteral("--json"), QStringLiteral("--out"),
                     folder.filePath(QStringLiteral("out.lvm"))});
    QVERIFY(veltroctl.waitForFinished(60000));
    QCOMPARE(veltroctl.exitCode(), 0);
    const QJsonObject cli = QJsonDocument::fromJson(veltroctl.readAllStandardOutput()).object();
    QCOMPARE(CellTexts(cli[QStringLiteral("cells")].toArray()), CellTexts(window.Cells));
    QCOMPARE(static_cast<long long>(cli[QStringLiteral("used")].toDouble()), window.Used);
  }

  // Rich and lean apart: white on target, blue one way, red the other,
  // equally strong at equal errors; no "-0.0".
  void theErrorMapDivergesFromTarget() {
    QCOMPARE(TZRTableModel::DivergingColor(0.0), QColor(Qt::white));
    const QColor rich = TZRTableModel::DivergingColor(-0.5), lean = TZRTableModel::DivergingColor(0.5);
    QVERIFY(rich.blue() > rich.red() && lean.red() > lean.blue());
    QCOMPARE(rich.lightness(), lean.lightness());
    const struct {
      double percent;
      const char* text;
    } texts[] = {{-0.04, "0.0"}, {0.04, "0.0"}, {-0.06, "-0.1"}, {3.25, "+3.3"}, {-12.0, "-12.0"}};
    for (const auto& t : texts) QCOMPARE(TFuelCorrectionOverlay::ErrorText(t.percent), QString::fromLatin1(t.text));
  }
};

QTEST_MAIN(DataLogTests)
#include "datalog_tests.moc"
