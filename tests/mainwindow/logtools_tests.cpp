// The main window's data log tools, offscreen: the minute before Start and
// the markers set by key while recording from a module simulated on the
// virtual HID bus; markers set in playback written back into the log; a
// log with lines that cannot be read; and the scatter plot over the shown
// table.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QDoubleSpinBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "channels/devices/channeldevice.h"
#include "channels/devices/channelmanager.h"
#include "channels/logging/datalogreader.h"
#include "channels/logging/datalogwriter.h"
#include "components/stringgridpanel.h"
#include "components/vqstringgrid.h"
#include "device/link/hidbackend.h"
#include "map/build/zrcellcorrections.h"
#include "map/model/zraxis.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrmap.h"
#include "map/model/zrtabledata.h"
#include "recordedquestions.h"
#include "shell/core/swsettings.h"
#include "simbus.h"
#include "testhome.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/dataloggraph.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/datalogplaybar.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/logs/datalogscatter.h"
#include "workspace/mainform.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"

namespace {

constexpr int kLiveTimeout = 30000;  // ms; a loaded machine polls late, never wrongly

// Presses `key` where the focus is, as a user at the keyboard does.
void PressKey(QWidget* focus, QKeyCombination key) {
  focus->window()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(focus->window()));
  focus->setFocus();
  QVERIFY(QTest::qWaitFor([focus] { return QApplication::focusWidget() == focus; }, 5000));
  QTest::keyClick(focus, key.key(), key.keyboardModifiers());
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(text), text.size());
}

// The word dialog of Ctrl+Shift+M answered with `word`.
std::function<void(QDialog&)> TypeWord(const QString& word) {
  return [word](QDialog& dialog) {
    auto* input = qobject_cast<QInputDialog*>(&dialog);
    QVERIFY(input);
    input->setTextValue(word);
    input->accept();
  };
}

const QKeyCombination kAddMarker(Qt::CTRL | Qt::Key_M);
const QKeyCombination kAddMarkerWord(Qt::CTRL | Qt::SHIFT | Qt::Key_M);

}  // namespace

class LogToolsTests : public QObject {
  Q_OBJECT

 private:
  TTestHome home_;

  QString StatusText(const TFormMain& w) const { return w.StatusPanel(1)->text(); }

  // A small log over the example map's axis channels: throttle, RPM and
  // the wide-band AFR, one row with a value missing and one marker.
  QString WriteSmallLog(const QString& name) const {
    const QString path = home_.filePath(name);
    TDataLogWriter writer;
    const std::vector<TDataLogColumn> columns{{"TPS (%)", ZRAxisTps, 1}, {"Engine RPM", ZRAxisRpm, 0},
                                              {"AF2 - AFR 0", 224, 2}};
    const std::string hash(64, 'a');
    if (writer.Open(path.toStdString(), columns, hash, true) != DataLogOk) return {};
    const std::vector<std::vector<double>> rows{{0.0, 1000, 14.70}, {10.0, 3000, 13.20}, {100.0, 12000, 12.10},
                                                {50.0, 6000, NAN},  {30.0, 4500, 13.75}, {20.0, 2000, 14.05}};
    const TDataLogMarker first{0.06, "start"};
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (writer.WriteRow(0.05 * double(i), rows[i], i == 1 ? &first : nullptr) != DataLogOk) return {};
    return writer.Close() == DataLogOk ? path : QString();
  }

 private slots:
  void initTestCase() { QVERIFY(home_.Use()); }
  void init() { TTestHome::ClearSettings(); }

  // While the module is connected the window watches its channels: Start
  // Log (Ctrl+L) writes the rows from before it first. Ctrl+M marks at once
  // wherever the focus is; Ctrl+Shift+M asks for a word. The markers are in
  // the log's marker column when it is read back.
  void recordingKeepsTheTimeBeforeStartAndTheMarkersSetByKey() {
    auto bus = vsim::SimBus::CreateTemporary();
    SetHIDBusFolder(bus->Folder());
    vsim::SimModule& module = bus->AddModule({});
    module.HoldEngine(2000, 10);
    TRecordedQuestions questions;
    questions.answerDialog = [](QDialog& dialog) { dialog.reject(); };
    {
      TFormMain w({});
      w.show();
      TDataLogManager& logs = *w.DataLogManager();
      QVERIFY(QTest::qWaitFor([&] { return w.DeviceConnected() && logs.Watching(); }, kLiveTimeout));
      QVERIFY(!logs.ActionAddMarker->isEnabled());
      // Once the module's RPM has come in, the watch keeps a dozen rows of
      // the engine at 2000 RPM.
      const auto rpmShown = [&] {
        for (auto* device : w.ChanManager()->Devices.Hold())
          if (device->DeviceID.Kind == KindLFC && device->HasValue(ZRAxisRpm)) return device->GetValue(ZRAxisRpm);
        return 0.0;
      };
      QVERIFY(QTest::qWaitFor([&] { return rpmShown() == 2000.0; }, kLiveTimeout));
      const std::int64_t keptBefore = logs.Recorder()->KeptRows();
      QVERIFY(QTest::qWaitFor([&] { return logs.Recorder()->KeptRows() >= keptBefore + 12; }, kLiveTimeout));

      PressKey(w.Table()->Grid(), QKeyCombination(Qt::CTRL | Qt::Key_L));
      QVERIFY(logs.Recording());
      const QString path = logs.LogFile();
      TDataLogReader atStart;
      QCOMPARE(atStart.Read(path.toStdString()), DataLogOk);
      module.HoldEngine(5000, 60);
      const int rpm = atStart.FindColumn(std::int64_t{ZRAxisRpm});
      QVERIFY(rpm >= 0);
      int before = 0;  // rows of the engine at 2000 RPM, all from before the key
      for (int row = 0; row < atStart.RowCount(); ++row) before += atStart.Value(row, rpm) == 2000.0;
      QVERIFY2(before >= 10, qPrintable(QString::number(before)));
      QVERIFY(atStart.Time(atStart.RowCount() - 1) - atStart.Time(0) >= 0.5);
      QVERIFY(atStart.HasMarkerColumn());

      PressKey(w.TreeView(), kAddMarker);
      QVERIFY2(StatusText(w).endsWith(QStringLiteral(" rows) - Marker 1 set")), qPrintable(StatusText(w)));
      if (!w.MemoNotes()->isVisible()) w.ActionToggleNotes->trigger();
      questions.answerDialog = TypeWord(QStringLiteral("lean"));
      const QString notes = w.MemoNotes()->toPlainText();
      PressKey(w.MemoNotes(), kAddMarkerWord);
      QCOMPARE(questions.dialogsRun, 1);
      QVERIFY2(StatusText(w).endsWith(QStringLiteral(" rows) - Marker 2 set: lean")), qPrintable(StatusText(w)));
      QCOMPARE(w.MemoNotes()->toPlainText(), notes);  // the key did not reach the notes

      TDataLogReader log;
      QVERIFY(QTest::qWaitFor(
          [&] { return log.Read(path.toStdString()) == DataLogOk && log.Value(log.RowCount() - 1, rpm) == 5000.0; },
          kLiveTimeout));
      PressKey(w.Table()->Grid(), QKeyCombination(Qt::CTRL | Qt::Key_L));
      QVERIFY(!logs.Recording());
      QVERIFY(!logs.ActionAddMarker->isEnabled());
      QCOMPARE(log.Read(path.toStdString()), DataLogOk);
      QCOMPARE(log.Markers().size(), 2u);
      QCOMPARE(log.Markers()[0].Word, std::string());
      QCOMPARE(log.Markers()[1].Word, std::string("lean"));
      QVERIFY(log.Markers()[0].Time <= log.Markers()[1].Time);
      QVERIFY(log.MarkerRows()[0] >= atStart.RowCount() - 1);
      QVERIFY(questions.messages.empty());
    }
    SetHIDBusFolder("");
  }

  // Ctrl+M in playback marks the played row's time and writes the log back:
  // its rows, values, missing values, map and markers stay; a second marker
  // on a row that has one goes into the next row; the markers are there
  // when the log is opened again.
  void markersInPlaybackAreWrittenBackAndKept() {
    TRecordedQuestions questions;
    TFormMain w({});
    w.show();
    const QString path = WriteSmallLog(QStringLiteral("played.csv"));
    QVERIFY(!path.isEmpty());
    TDataLogReader before;
    QCOMPARE(before.Read(path.toStdString()), DataLogOk);
    TDataLogManager& logs = *w.DataLogManager();
    QVERIFY(logs.OpenLog(path));
    QVERIFY(logs.ActionAddMarker->isEnabled());

    logs.Player()->SetPosition(3);
    // A write that fails (no file may grow beyond 100 bytes) leaves the log
    // as it was, and the user is told.
    const QByteArray original = Contents(path);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    PressKey(w.Table()->Grid(), kAddMarker);
    QVERIFY(QTest::qWaitFor([&] { return !logs.SavingMarker(); }, kLiveTimeout));
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(questions.messages.size(), 1u);
    QVERIFY2(questions.messages[0].first.startsWith(QStringLiteral("The marker cannot be saved in the log 'played.csv': ")),
             qPrintable(questions.messages[0].first));
    QCOMPARE(Contents(path), original);
    QCOMPARE(QDir(home_.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")), QStringList());
    questions.messages.clear();

    // The graphs keep the channels and the span shown while the file is
    // written on a worker.
    TDataLogGraph& graph = *logs.GraphDock()->Graph();
    graph.SetColumns({1, 2});
    graph.SetView(0.05, 0.2);
    const double start = graph.ViewStart(), end = graph.ViewEnd();
    PressKey(w.Table()->Grid(), kAddMarker);
    QVERIFY(QTest::qWaitFor([&] { return !logs.SavingMarker(); }, kLiveTimeout));
    QCOMPARE(StatusText(w), QStringLiteral("Marker set at 0.15 s and saved in played.csv"));
    QCOMPARE(logs.Player()->Position(), 3);
    QCOMPARE(graph.Columns(), (std::vector<int>{1, 2}));
    QCOMPARE(graph.ViewStart(), start);
    QCOMPARE(graph.ViewEnd(), end);
    questions.answerDialog = TypeWord(QStringLiteral("knock, maybe"));
    PressKey(w.TreeView(), kAddMarkerWord);
    QVERIFY(QTest::qWaitFor([&] { return !logs.SavingMarker(); }, kLiveTimeout));
    QVERIFY(questions.messages.empty());
    QCOMPARE(logs.Player()->Log().Markers().size(), 3u);  // the player shows what the file holds

    logs.CloseLog();
    QVERIFY(logs.OpenLog(path));
    const TDataLogReader& after = logs.Player()->Log();
    QCOMPARE(after.RowCount(), before.RowCount());
    QCOMPARE(after.ColumnCount(), before.ColumnCount());
    QCOMPARE(after.MapHash(), before.MapHash());
    for (int row = 0; row < before.RowCount(); ++row) {
      QCOMPARE(after.Time(row), before.Time(row));
      for (int column = 0; column < before.ColumnCount(); ++column) {
        const double a = after.Value(row, column), b = before.Value(row, column);
        QVERIFY2(a == b || (std::isnan(a) && std::isnan(b)), qPrintable(QStringLiteral("row %1").arg(row)));
      }
    }
    QCOMPARE(after.MarkerRows(), (std::vector<int>{1, 3, 4}));
    QCOMPARE(after.Markers()[0].Word, std::string("start"));
    QCOMPARE(after.Markers()[1].Time, 0.15);
    QCOMPARE(after.Markers()[1].Word, std::string());
    QCOMPARE(after.Markers()[2].Time, 0.15);
    QCOMPARE(after.Markers()[2].Word, std::string("knock, maybe"));
  }

  // Lines that cannot be read are left out: the rest plays, the status
  // text counts them, a message names the first ones with their line
  // numbers. Such a log is not written back for a marker, which would lose
  // them: the user is told and the file stays as it was.
  void aLogWithBadLinesOpensWithoutThem() {
    TRecordedQuestions questions;
    TFormMain w({});
    w.show();
    const QString path = home_.filePath(QStringLiteral("damaged.csv"));
    const QByteArray text =
        "Time (s),Engine RPM [28],TPS (%) [197]\n"
        "0.000,1000,5.0\n"
        "0.050,1010,5.5\n"
        "0.100,abc,6.0\n"
        "0.150,1030,6.5\n"
        "0.200,1040\n"
        "0.250,1050,7.5\n";
    WriteText(path, text);
    TDataLogManager& logs = *w.DataLogManager();
    QVERIFY(logs.OpenLog(path));
    QCOMPARE(logs.Player()->RowCount(), 4);
    QVERIFY2(StatusText(w).startsWith(QStringLiteral("Playing log: damaged.csv (2 lines left out: line 4, column 2")),
             qPrintable(StatusText(w)));
    QCOMPARE(questions.messages.size(), 1u);
    QCOMPARE(questions.messages[0].second, TQuestions::Tone::Warning);
    const QStringList lines = questions.messages[0].first.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("The log 'damaged.csv' was opened without 2 lines that cannot be read:"));
    QVERIFY(lines[1].startsWith(QStringLiteral("line 4, column 2: ")));
    QVERIFY(lines[2].startsWith(QStringLiteral("line 6, column ")));

    PressKey(w.Table()->Grid(), kAddMarker);
    QVERIFY(QTest::qWaitFor([&] { return !logs.SavingMarker(); }, kLiveTimeout));
    QCOMPARE(questions.messages.size(), 2u);
    QVERIFY2(questions.messages[1].first.startsWith(QStringLiteral("The marker cannot be saved in the log 'damaged.csv': "
                                                                   "the log was read without 2 of its lines")),
             qPrintable(questions.messages[1].first));
    QCOMPARE(Contents(path), text);
    QVERIFY(logs.LogOpen());
  }

  // Closing the log while the grid shows what the log found there (the
  // statistics, the suggestions or the error) gives the grid its values
  // back: they show, and a typed value is stored.
  void closingTheLogShowsTheValuesAgain() {
    using Shows = TDataLogAnalysisForm::Shows;
    for (const Shows shows : {Shows::Statistics, Shows::Suggestions, Shows::Error}) {
      TRecordedQuestions questions;
      TFormMain w({});
      w.show();
      QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
      TDataLogManager& logs = *w.DataLogManager();
      QVERIFY(logs.OpenLog(WriteSmallLog(QStringLiteral("closed.csv"))));
      logs.ActionLogAnalysis->trigger();
      logs.AnalysisForm()->ShowBox()->setCurrentIndex(static_cast<int>(shows));
      TZRTableModel& model = *w.MapEditor()->GridManager()->Model();
      QVERIFY(model.Overlay() != nullptr);

      QTest::mouseClick(logs.PlayBar()->CloseButton(), Qt::LeftButton);
      QVERIFY(!logs.LogOpen());
      QCOMPARE(model.Overlay(), nullptr);
      QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(),
               TZRTableModel::FormatValue(model.Value(0, 0), model.Table()->Decimals()));
      w.Table()->Grid()->SetSelection({1, 1, 1, 1});
      PressKey(w.Table()->Grid(), QKeyCombination(Qt::Key_3));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QCOMPARE(model.Value(0, 0), 3.0);
      QCOMPARE(logs.AnalysisForm()->CurrentShows(), Shows::Values);
    }
  }

  // The scatter over the example map's fuel table: throttle across and RPM
  // up draw the table's breakpoints as the grid, other channels none; the
  // colour is the AFR's error to the position's Target AFR table, to a
  // constant, or a channel's value.
  void scatterDrawsTheTableGridAndTheChosenColour() {
    TRecordedQuestions questions;
    TFormMain w({});
    w.show();
    QVERIFY(w.MapEditor()->OpenMapFile(QStringLiteral(VELTRO_SOURCE_DIR "/examples/maps/example.lvm")));
    const TZRTableData* fuel = w.MapEditor()->GridManager()->Table();
    QVERIFY(fuel != nullptr && fuel->Kind() == ZRKindFuel);
    const QString path = WriteSmallLog(QStringLiteral("scatter.csv"));
    TDataLogManager& logs = *w.DataLogManager();
    QVERIFY(logs.OpenLog(path));
    TDataLogScatter& scatter = *logs.Scatter();
    scatter.toggleViewAction()->trigger();
    QVERIFY(scatter.isVisible());

    QCOMPARE(scatter.XBox()->currentText(), QStringLiteral("TPS (%)"));
    QCOMPARE(scatter.YBox()->currentText(), QStringLiteral("Engine RPM"));
    // The example map's fuel table: ten throttle breakpoints, RPM from 1000
    // to 12000 in steps of 500.
    const std::vector<double> throttle{0, 2, 5, 10, 15, 20, 30, 50, 75, 100};
    std::vector<double> rpmBreakpoints;
    for (double rpm = 1000; rpm <= 12000; rpm += 500) rpmBreakpoints.push_back(rpm);
    QCOMPARE(scatter.GridX(), throttle);
    QCOMPARE(scatter.GridY(), rpmBreakpoints);
    QCOMPARE(scatter.Scale().X.Min, scatter.GridX().front());
    QCOMPARE(scatter.Scale().Y.Max, scatter.GridY().back());

    // Rows on breakpoints: the target is the Target AFR table's cell there.
    QVERIFY(scatter.ColourIsError());
    QVERIFY(scatter.TargetTableButton()->isChecked());
    const TZRTableData* target = scatter.TargetTable();
    QVERIFY(target != nullptr);
    const TZRCellLookup cells(*target);
    const auto targetAt = [&](double tps, double rpm) {
      const TZRCell cell = cells.Find(tps, rpm);
      return target->GetValue(cell.Column, cell.Row);
    };
    const TDataLogReader& log = logs.Player()->Log();
    const std::vector<double>& colours = scatter.ColourValues();
    QCOMPARE(colours.size(), std::size_t(log.RowCount()));
    QCOMPARE(colours[0], 14.70 - targetAt(0, 1000));
    QCOMPARE(colours[2], 12.10 - targetAt(100, 12000));
    QVERIFY(std::isnan(colours[3]));  // no AFR in that row

    scatter.TargetConstantButton()->setChecked(true);
    scatter.TargetSpin()->setValue(14.0);
    QCOMPARE(scatter.ColourValues()[1], 13.20 - 14.0);
    QVERIFY(scatter.Scale().Diverging);

    scatter.ColourBox()->setCurrentText(QStringLiteral("Engine RPM"));
    QVERIFY(!scatter.ColourIsError());
    QVERIFY(!scatter.TargetSpin()->isEnabled());
    QCOMPARE(scatter.ColourValues()[4], 4500.0);
    QCOMPARE(scatter.Scale().Colour.Min, 1000.0);
    QCOMPARE(scatter.Scale().Colour.Max, 12000.0);

    // Not the table's axis channels: no grid.
    scatter.XBox()->setCurrentText(QStringLiteral("AF2 - AFR 0"));
    QVERIFY(scatter.GridX().empty() && scatter.GridY().empty());
    scatter.XBox()->setCurrentText(QStringLiteral("Engine RPM"));
    scatter.YBox()->setCurrentText(QStringLiteral("TPS (%)"));
    QCOMPARE(scatter.GridX(), rpmBreakpoints);
    QCOMPARE(scatter.GridY(), throttle);

    // One pixel a row, the corners of the scale included; a row without a
    // colour value is grey.
    TScatterScale scale;
    scale.X = {0.0, 100.0};
    scale.Y = {1000.0, 12000.0};
    scale.Colour = {1000.0, 12000.0};
    const std::vector<double> values{1000, 3000, 12000, 6000, 4500, 2000};
    const QImage image = DrawScatterPoints(log, 0, 1, values, scale, QSize(101, 111));
    QVERIFY(qAlpha(image.pixel(0, 110)) == 255);   // 0 %, 1000 RPM
    QVERIFY(qAlpha(image.pixel(100, 0)) == 255);   // 100 %, 12000 RPM
    QVERIFY(qAlpha(image.pixel(50, 60)) == 255);   // 50 %, 6000 RPM
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) lit += qAlpha(image.pixel(x, y)) != 0;
    QCOMPARE(lit, 6);
    const std::vector<double> oneMissing{1000, 3000, NAN, 6000, 4500, 2000};
    const QImage grey = DrawScatterPoints(log, 0, 1, oneMissing, scale, QSize(101, 111));
    QCOMPARE(grey.pixel(100, 0), qRgb(128, 128, 128));
  }
};

QTEST_MAIN(LogToolsTests)
#include "logtools_tests.moc"
