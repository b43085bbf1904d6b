// Real starts of the application: the second tells the user that one is
// running and ends, the first goes on; the demo ends cleanly on SIGTERM.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Offscreen, with settings, lock and files of its own in `home`.
QProcessEnvironment Environment(const QTemporaryDir& runtime, const QTemporaryDir& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  environment.insert("VELTRO_HOME", home.path());
  environment.insert("XDG_CONFIG_HOME", home.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  return environment;
}

}  // namespace

class InstanceTests : public QObject {
  Q_OBJECT

 private slots:
  void secondStartShowsTheMessageAndLeavesTheFirstRunning() {
    QTemporaryDir runtime;
    QTemporaryDir home;
    QVERIFY(runtime.isValid() && home.isValid());
    QProcessEnvironment environment = Environment(runtime, home);
    environment.insert("VELTRO_HID_BUS", home.filePath("bus"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(VELTRO_PATH, {});
    QVERIFY(first.waitForStarted());
    // The first holds its lock once the runtime folder shows it.
    QVERIFY(QTest::qWaitFor(
        [&] { return !QDir(runtime.path()).entryList({"*.lock"}, QDir::Files).isEmpty(); }, 30000));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(VELTRO_PATH, {});
    QVERIFY(second.waitForStarted());
    QByteArray told;
    QVERIFY(QTest::qWaitFor(
        [&] {
          told += second.readAllStandardError();
          return told.contains("This instance will be terminated.");
        },
        30000));
    QVERIFY(told.contains("This application is currently running.\r\nThis instance will be terminated."));
    // The message box waits for its OK; nobody is there to press it.
    second.kill();
    second.waitForFinished();

    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
  }

  // SIGTERM closes the window as its Exit item does: the demo's module and
  // its temporary bus folder go with it.
  void demoEndsCleanlyOnTerminate() {
    QTemporaryDir runtime;
    QTemporaryDir home;
    QTemporaryDir temp;
    QVERIFY(runtime.isValid() && home.isValid() && temp.isValid());
    QProcessEnvironment environment = Environment(runtime, home);
    environment.insert("TMPDIR", temp.path());
    // What is tested is the exit and the bus folder. With the demo's gateway
    // modules the leak scan at exit of this toolchain's sanitizer reads a
    // bogus dynamic-TLS range of the main thread and crashes ("Tracer caught
    // signal 11"), which turns exit 0 into 1; the in-process window tests
    // keep checking leaks.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    const auto busFolders = [&] { return QDir(temp.path()).entryList({"veltro-bus-*"}, QDir::Dirs); };

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(VELTRO_PATH, {"--demo"});
    QVERIFY(demo.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return !busFolders().isEmpty(); }, 30000));
    demo.terminate();
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 0);
    QVERIFY(busFolders().isEmpty());
  }
};

QTEST_MAIN(InstanceTests)
#include "instance_tests.moc"
