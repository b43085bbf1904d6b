// Recording data logs from the workspace against a simulated module on the
// virtual HID bus, through the real stack: what a recording holds and where
// it goes, and a recording that cannot start or stops on a write failure,
// told to the user while the application goes on.
#include "channels/logging/datalogreader.h"
#include "livemodule.h"
#include "mapfixtures.h"
#include "map/model/zrdevicemap.h"
#include "map/model/zrmap.h"
#include "recordedquestions.h"
#include "workspace/live/channelwatch.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/datalogoverlay.h"
#include "workspace/logs/livecorrectionsdock.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QFile>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kLiveTimeout = 30000;  // ms; a loaded machine polls late, never wrongly

int LineCount(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(file.readAll().count('\n'));
}

QString LastStatus(const QSignalSpy& spy) { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }

std::vector<std::int64_t> ColumnIds(const TDataLogReader& log) {
  std::vector<std::int64_t> ids;
  for (const TDataLogColumn& column : log.Columns()) ids.push_back(column.ChannelId);
  return ids;
}

}  // namespace

class DataLogRecordingTests : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("VELTRO_HOME", home_->path().toUtf8());
  }
  void cleanup() {
    qunsetenv("VELTRO_HOME");
    home_.reset();
  }

  // Start and stop with the one action: the channel watch's channels and the
  // added ones, each once, one row per poll, in Logs/ under a dated name.
  void recordsIntoLogsBesideMaps() {
    LiveModule live;
    QVERIFY(live.Connect());
    live.module->HoldEngine(3000, 40);
    QWidget owner;
    TChannelWatch watch(live.values.get());
    watch.SetDevice(&live.id);
    TDataLogManager logs(live.channels.get(), &owner);
    logs.SetChannelWatch(&watch);
    logs.SetAddedChannels({28, 197, 195});
    QSignalSpy status(&logs, &TDataLogManager::StatusChanged);
    QVERIFY(!logs.ActionStartStopLog->isEnabled());
    logs.SetDevice(&live.id);
    QVERIFY(logs.ActionStartStopLog->isEnabled());

    logs.ActionStartStopLog->trigger();
    QVERIFY(logs.Recording());
    QCOMPARE(logs.ActionStartStopLog->text(), QStringLiteral("Stop Log"));
    const QFileInfo file(logs.LogFile());
    QCOMPARE(file.absolutePath(), QDir(home_->path()).filePath(QStringLiteral("Logs")));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(-\\d+)?\\.csv$"))
                .match(file.fileName())
                .hasMatch());
    QTRY_VERIFY_WITH_TIMEOUT(LineCount(logs.LogFile()) > 20, kLiveTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(LastStatus(status).startsWith(QStringLiteral("Logging: ") + file.fileName()),
                             kLiveTimeout);

    logs.ActionStartStopLog->trigger();
    QVERIFY(!logs.Recording());
    QCOMPARE(logs.ActionStartStopLog->text(), QStringLiteral("Start Log"));
    QVERIFY(LastStatus(status).startsWith(QStringLiteral("Data log saved: ") + file.fileName()));

    TDataLogReader log;
    QCOMPARE(log.Read(logs.LogFile().toStdString()), DataLogOk);
    QCOMPARE(ColumnIds(log), (std::vector<std::int64_t>{195, 282, 28, 197}));
    QVERIFY(log.RowCount() >= 20);
    QCOMPARE(log.Value(log.RowCount() - 1, 2), 3000.0);

    // Logs started within the same second get names of their own.
    QStringList files{logs.LogFile()};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(logs.StartLog());
      logs.StopLog();
      QVERIFY(!files.contains(logs.LogFile()));
      files << logs.LogFile();
    }
    QCOMPARE(LineCount(files.first()), log.RowCount() + 1);
  }

  // "Log Channels...": the module's channels, those the panes record ticked
  // and fixed; what the user ticks is added to every recording.
  void theUserAddsChannels() {
    LiveModule live;
    QVERIFY(live.Connect());
    QWidget owner;
    TChannelWatch watch(live.values.get());
    TDataLogManager logs(live.channels.get(), &owner);
    logs.SetChannelWatch(&watch);
    logs.SetDevice(&live.id);
    TRecordedQuestions questions;
    // The module's own channels come first.
    const auto item = [](QDialog& dialog, std::uint32_t id) {
      auto* tree = dialog.findChild<QTreeWidget*>();
      QTreeWidgetItem* own = tree ? tree->topLevelItem(0) : nullptr;
      for (int i = 0; own && i < own->childCount(); ++i)
        if (own->child(i)->data(0, Qt::UserRole).toUInt() == id) return own->child(i);
      return static_cast<QTreeWidgetItem*>(nullptr);
    };
    questions.answerDialog = [&](QDialog& dialog) {
      QTreeWidgetItem* errors = item(dialog, TChannelWatch::ErrorCountChannel);
      QVERIFY(errors);
      QCOMPARE(errors->checkState(0), Qt::Checked);
      QVERIFY(!(errors->flags() & Qt::ItemIsEnabled));
      QTreeWidgetItem* rpm = item(dialog, 28);
      QVERIFY(rpm);
      QCOMPARE(rpm->checkState(0), Qt::Unchecked);
      rpm->setCheckState(0, Qt::Checked);
      dialog.accept();
    };
    logs.ActionLogChannels->trigger();
    QCOMPARE(questions.dialogsRun, 1);
    QCOMPARE(logs.AddedChannels(), std::vector<std::uint32_t>{28});
    QCOMPARE(logs.RecordedChannels(), (std::vector<std::uint32_t>{195, 282, 28}));

    // Unticked again, it goes.
    questions.answerDialog = [&](QDialog& dialog) {
      item(dialog, 28)->setCheckState(0, Qt::Unchecked);
      dialog.accept();
    };
    logs.ActionLogChannels->trigger();
    QVERIFY(logs.AddedChannels().empty());
  }

  // Logs/ cannot be made (a file has its name): the user is told, nothing
  // records, and the action stays ready.
  void aFolderThatCannotBeWrittenIsTold() {
    LiveModule live;
    QVERIFY(live.Connect());
    QFile blocker(QDir(home_->path()).filePath(QStringLiteral("Logs")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TRecordedQuestions questions;
    QWidget owner;
    TDataLogManager logs(live.channels.get(), &owner);
    logs.SetAddedChannels({28});
    logs.SetDevice(&live.id);

    logs.ActionStartStopLog->trigger();
    QVERIFY(!logs.Recording());
    QCOMPARE(questions.messages.size(), 1u);
    QVERIFY(questions.messages[0].first.startsWith(QStringLiteral("The data log cannot be started: ")));
    QCOMPARE(questions.messages[0].second, TQuestions::Tone::Error);
    QCOMPARE(logs.ActionStartStopLog->text(), QStringLiteral("Start Log"));
    QVERIFY(logs.ActionStartStopLog->isEnabled());
    blocker.remove();
  }

  // A write fails on the recording thread (the file may not grow beyond
  // 1,000 bytes): the stop reaches the GUI thread, the user is told, and a
  // new recording starts once there is room again.
  void aWriteFailureStopsTheRecording() {
    LiveModule live;
    QVERIFY(live.Connect());
    TRecordedQuestions questions;
    QWidget owner;
    TDataLogManager logs(live.channels.get(), &owner);
    logs.SetAddedChannels({28});
    logs.SetDevice(&live.id);
    QSignalSpy status(&logs, &TDataLogManager::StatusChanged);

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString path = QDir(home_->path()).filePath(QStringLiteral("full.csv"));
    const bool started = logs.StartLog(path);
    const bool stopped = started && QTest::qWaitFor([&] { return !logs.Recording(); }, kLiveTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(questions.messages.size() == 1u, kLiveTimeout);
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(started);
    QVERIFY(stopped);

    QCOMPARE(questions.messages[0].first,
             QStringLiteral("The data log stopped: the log file cannot be written (is the disk full?): ") + path +
                 QStringLiteral(" (File too large)"));
    QCOMPARE(LastStatus(status), QStringLiteral("Data log stopped"));
    QCOMPARE(logs.ActionStartStopLog->text(), QStringLiteral("Start Log"));
    TDataLogReader log;
    QCOMPARE(log.Read(path.toStdString()), DataLogOk);
    QVERIFY(log.RowCount() > 20);

    QVERIFY(logs.StartLog(QDir(home_->path()).filePath(QStringLiteral("again.csv"))));
    QVERIFY(logs.Recording());
    logs.StopLog();
    QCOMPARE(questions.messages.size(), 1u);
  }

  // While a DO5 records at one operating point, the live corrections fill
  // in its cell: grey while it has too few weighted hits, then in the
  // colour of its error, never back; refreshed as the rows come.
  void theLiveCorrectionsFillInWhileRecording() {
    vsim::ModuleConfig config;
    config.kind = vsim::kKindDo5;
    LiveModule live(config);
    QVERIFY(live.Connect());
    live.module->HoldEngine(3000, 50);
    const std::unique_ptr<TZRMap> map = mapfixtures::MakeExampleMap();
    TZRTableData* fuel = map->TunerMap()->Positions.Find(1)->Tables.Items(0);
    QWidget owner;
    TDataLogManager logs(live.channels.get(), &owner);
    logs.SetAddedChannels({28, 197, 224});
    logs.SetDevice(&live.id);
    TLiveCorrectionsDock& dock = *logs.LiveCorrections();
    dock.SetTable(fuel, nullptr);
    // The cell of 3000 RPM (row 4) and 50 % (column 7), at each refresh.
    std::vector<QColor> colours;
    connect(&dock, &TLiveCorrectionsDock::Refreshed, this,
            [&] { colours.push_back(dock.Grid()->item(4, 7)->background().color()); });

    QVERIFY(logs.StartLog(QDir(home_->path()).filePath(QStringLiteral("live.csv"))));
    const auto enough = [&] {
      const auto& cells = dock.Suggestion().Correction.Cells;
      return std::any_of(cells.begin(), cells.end(),
                         [](const TZRFuelCell& c) { return c.Column == 7 && c.Row == 4 && c.Hits >= 50.0; });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(enough(), qPrintable(dock.NoteLabel()->text()), kLiveTimeout);
    logs.StopLog();

    const QColor grey = TFuelCorrectionOverlay::TooFewHitsColor();
    const auto firstGrey = std::find(colours.begin(), colours.end(), grey);
    QVERIFY2(firstGrey != colours.end(), "grey while the hits were too few");
    const auto firstColoured =
        std::find_if(firstGrey, colours.end(), [&](const QColor& c) { return c.isValid() && c != grey; });
    QVERIFY(firstColoured != colours.end());
    QVERIFY(std::none_of(firstColoured, colours.end(), [&](const QColor& c) { return c == grey; }));
    // The example table is not the module's map: a change beyond the
    // largest refuses, and the note says why; otherwise Apply offers it.
    const bool refused = dock.Suggestion().Correction.Refused();
    QCOMPARE(dock.ApplyButton()->isEnabled(), !refused);
    QVERIFY(dock.NoteLabel()->text().contains(refused ? QStringLiteral("No suggestions") : QStringLiteral("counted")));
  }

 private:
  std::unique_ptr<QTemporaryDir> home_;
};

QTEST_MAIN(DataLogRecordingTests)
#include "datalogrecording_tests.moc"
