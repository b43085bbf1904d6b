// The shell's Qt Core part: the application folder, the help's location,
// settings, recent files, translation, version info and the single-instance
// guard.
#include "shell/core/appfolder.h"
#include "shell/core/appinstance.h"
#include "shell/core/fileinfo.h"
#include "shell/core/recentfiles.h"
#include "shell/core/swsettings.h"
#include "shell/core/translate.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "strictskip.h"

namespace {

// TSWSettings is built with this key in every test, and each test reads back through RawStore what
// TSWSettings wrote, so both must reach the same entries.
const QString kKey = QStringLiteral("\\Software\\Vantorq Research Inc.\\Veltro");

// Raw access to the same store, as a user editing it by hand would.
QSettings RawStore() {
  // Each call builds a new QSettings, and pending writes are flushed when it is destroyed or
  // synced. This is why the tests put raw writers in their own block before a TSWSettings reads.
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantorq Research Inc."),
                   QStringLiteral("Veltro"));
}

// Copies the names in index order, index 0 first, so a comparison also checks the order the list
// keeps.
QStringList Entries(const TRecentFilesList& list) {
  QStringList out;
  for (int i = 0; i < list.Count(); ++i) out << list.GetFileName(i);
  return out;
}

}  // namespace

// Qt Test runs init before every test function and every data row, so each starts from an empty
// store.
class ShellCoreTests : public QObject {
  Q_OBJECT

 private:
  // initTestCase points the native user-scope settings path at this folder; the folder is removed
  // with the test object.
  QTemporaryDir configDir_;

  // clear drops every key, and sync writes the empty state out before the next test opens its own
  // accessor.
  void ClearStore() {
    QSettings raw = RawStore();
    raw.clear();
    raw.sync();
  }

 private slots:
  // The path is checked first, since setPath with an invalid temporary folder would leave the
  // store nowhere known.
  void initTestCase() {
    QVERIFY(configDir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir_.path());
  }
  void init() { ClearStore(); }

  // A fresh store gives the defaults. ReadWindowPlacement still returns a record, with length 0,
  // so callers may dereference it.
  void emptyStoreGivesDefaults() {
    TSWSettings settings(kKey);
    QCOMPARE(settings.GetShowNotes(), true);
    QCOMPARE(settings.GetLoadMap(), true);
    QCOMPARE(settings.GetCellTrace(), false);
    QCOMPARE(settings.GetConnectMapBackup(), true);
    QCOMPARE(settings.GetSendMapBackup(), false);
    QCOMPARE(settings.GetCellTraceDuration(), 1);
    QCOMPARE(settings.GetTableRowHeight(), 0);
    QCOMPARE(settings.GetLangID(), 1033);
    QCOMPARE(settings.OverrideDialTrims(), false);
    QCOMPARE(settings.OverrideDialTrimsAdvanced(), false);
    QCOMPARE(settings.HasWindowPlacement(), false);
    QCOMPARE(settings.ReadWindowPlacement()->length, 0u);
    QCOMPARE(settings.RecentFiles()->Count(), 0);
  }

  // Each setter writes through: a second TSWSettings made afterwards sees every value without any
  // save call.
  void settersReachTheStoreAtOnce() {
    TSWSettings settings(kKey);
    settings.SetShowNotes(false);
    settings.SetCellTrace(true);
    settings.SetCellTraceDuration(2000);
    // Values outside the usual range, 2000 and -1, come back unchanged, so no clamping is applied
    // on either side.
    settings.SetTableRowHeight(-1);
    settings.SetLangID(3082);

    // A second accessor, as another window or the next start sees it.
    TSWSettings other(kKey);
    QCOMPARE(other.GetShowNotes(), false);
    QCOMPARE(other.GetCellTrace(), true);
    QCOMPARE(other.GetCellTraceDuration(), 2000);
    QCOMPARE(other.GetTableRowHeight(), -1);
    QCOMPARE(other.GetLangID(), 3082);
    // Booleans land in the store as the integers 0 and 1.
    QCOMPARE(RawStore().value("Show Notes").toInt(), 0);
    QCOMPARE(RawStore().value("Cell Trace").toInt(), 1);
  }

  // None of these values is a plain number. The last is numeric text, but 99999999999 exceeds
  // 4294967295, the largest 32-bit unsigned value.
  void oddStoredTypesFallBackToDefaults_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("text") << QVariant(QStringLiteral("abc"));
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2));
    QTest::newRow("list") << QVariant(QStringList{"1", "2"});
    QTest::newRow("too large for a DWORD") << QVariant(QStringLiteral("99999999999"));
  }
  // The row's value is stored under every numeric name and under "WP". Every getter must then give
  // the default from emptyStoreGivesDefaults, and the recent list stays empty because its count
  // cannot be read.
  void oddStoredTypesFallBackToDefaults() {
    QFETCH(QVariant, stored);
    {
      QSettings raw = RawStore();
      for (const char* name : {"Show Notes", "Cell Trace", "Cell Trace Duration", "Lang ID", "Num Recent Files"})
        raw.setValue(name, stored);
      raw.setValue("WP", stored);
    }
    TSWSettings settings(kKey);
    QCOMPARE(settings.GetShowNotes(), true);
    QCOMPARE(settings.GetCellTrace(), false);
    QCOMPARE(settings.GetCellTraceDuration(), 1);
    QCOMPARE(settings.GetLangID(), 1033);
    QCOMPARE(settings.HasWindowPlacement(), false);
    QCOMPARE(settings.RecentFiles()->Count(), 0);
  }

  // The expected bytes show 4-byte little-endian fields. showCmd 1 at offset 8 is 01 00 00 00,
  // minX -1 at offset 12 is FF FF FF FF, and normalRight 0x01020304 at offset 36 is stored low
  // byte first.
  void windowPlacementIsA44ByteLittleEndianRecord() {
    TWindowPlacement p;
    p.length = 44;
    p.showCmd = 1;
    p.minX = -1;
    p.normalLeft = 10;
    p.normalTop = 20;
    p.normalRight = 0x01020304;
    p.normalBottom = 600;
    TSWSettings settings(kKey);
    settings.WriteWindowPlacement(p);

    const QByteArray raw = RawStore().value("WP").toByteArray();
    QCOMPARE(raw.size(), 44);
    QCOMPARE(raw.mid(8, 4), QByteArray("\x01\x00\x00\x00", 4));
    QCOMPARE(raw.mid(12, 4), QByteArray("\xFF\xFF\xFF\xFF", 4));
    QCOMPARE(raw.mid(36, 4), QByteArray("\x04\x03\x02\x01", 4));

    QVERIFY(settings.HasWindowPlacement());
    const TWindowPlacement* read = settings.ReadWindowPlacement();
    // Comparing encodings checks every field of the read record, including those left at their
    // defaults.
    QCOMPARE(read->Encode(), p.Encode());
  }

  // Sizes on either side of the 44 bytes a record takes.
  void windowPlacementOfAnotherSizeIsIgnored_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("short") << 20;
    QTest::newRow("long") << 60;
  }
  // A stored value of any other length counts as no placement, and ReadWindowPlacement gives a
  // default-constructed record.
  void windowPlacementOfAnotherSizeIsIgnored() {
    QFETCH(int, size);
    RawStore().setValue("WP", QByteArray(size, '\x7F'));
    TSWSettings settings(kKey);
    QCOMPARE(settings.HasWindowPlacement(), false);
    QCOMPARE(settings.ReadWindowPlacement()->Encode(), TWindowPlacement{}.Encode());
  }

  // Only whether the key exists matters: an empty string and arbitrary bytes both turn an override
  // on. The accessor exists before the raw writes, so these getters read the store on each call
  // rather than at construction.
  void overridesCountByPresenceOnly() {
    TSWSettings settings(kKey);
    {
      QSettings raw = RawStore();
      raw.setValue("Overrides/Override Dial Trims", QString());
      raw.setValue("Overrides/Override Dial Trims Advanced", QByteArray("x"));
    }
    QCOMPARE(settings.OverrideDialTrims(), true);
    QCOMPARE(settings.OverrideDialTrimsAdvanced(), true);
    RawStore().remove("Overrides/Override Dial Trims");
    QCOMPARE(settings.OverrideDialTrims(), false);
    QCOMPARE(settings.OverrideDialTrimsAdvanced(), true);
  }

  // Six files against a limit of five: newest first, and the oldest, /m/1.lvm, drops out. The
  // count is 5 and no key exists past index 4.
  void recentFilesOrderAndLimit() {
    TSWSettings settings(kKey);
    TRecentFilesList* list = settings.RecentFiles();
    for (const char* f : {"/m/1.lvm", "/m/2.lvm", "/m/3.lvm", "/m/4.lvm", "/m/5.lvm", "/m/6.lvm"})
      list->AddRecentFile(f);
    QCOMPARE(Entries(*list), (QStringList{"/m/6.lvm", "/m/5.lvm", "/m/4.lvm", "/m/3.lvm", "/m/2.lvm"}));
    QCOMPARE(RawStore().value("Num Recent Files").toInt(), 5);
    QVERIFY(!RawStore().contains("Recent File 5"));
  }

  // Reopening a listed file swaps it with the first entry rather than moving it to the front. B at
  // index 2 trades with D: D,C,B,A becomes B,C,D,A, not B,D,C,A. Adding B again while first
  // changes nothing.
  void reopeningAListedFileTradesPlacesWithTheFirst() {
    TSWSettings settings(kKey);
    TRecentFilesList* list = settings.RecentFiles();
    for (const char* f : {"A", "B", "C", "D"}) list->AddRecentFile(f);
    QCOMPARE(Entries(*list), (QStringList{"D", "C", "B", "A"}));
    list->AddRecentFile("B");
    QCOMPARE(Entries(*list), (QStringList{"B", "C", "D", "A"}));
    list->AddRecentFile("B");
    QCOMPARE(Entries(*list), (QStringList{"B", "C", "D", "A"}));

    // The next start shows the same order.
    TSWSettings restarted(kKey);
    QCOMPARE(Entries(*restarted.RecentFiles()), (QStringList{"B", "C", "D", "A"}));

    // Clearing writes a count of 0, and a later accessor finds the list empty.
    restarted.RecentFiles()->ClearRecentFiles();
    QCOMPARE(TSWSettings(kKey).RecentFiles()->Count(), 0);
    QCOMPARE(RawStore().value("Num Recent Files").toInt(), 0);
  }

  // On Windows and macOS names differing only in case match, so the second add finds the first.
  // Elsewhere both are kept, newest first.
  void recentFileNamesCompareAsTheFileSystemDoes() {
    TSWSettings settings(kKey);
    TRecentFilesList* list = settings.RecentFiles();
    list->AddRecentFile("/maps/Base.lvm");
    list->AddRecentFile("/maps/base.lvm");
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QCOMPARE(list->Count(), 1);
#else
    QCOMPARE(Entries(*list), (QStringList{"/maps/base.lvm", "/maps/Base.lvm"}));
#endif
  }

  // A stored count of 9 is cut to the limit, so only indices 0 to 4 are read. The missing index 2
  // is skipped instead of giving a blank entry, and f5 does not fill the gap, which leaves four
  // names.
  void storedCountAboveFiveLoadsAtMostFive() {
    {
      QSettings raw = RawStore();
      raw.setValue("Num Recent Files", 9);
      for (int i = 0; i < 9; ++i) raw.setValue(QStringLiteral("Recent File %1").arg(i), QStringLiteral("f%1").arg(i));
      raw.remove("Recent File 2");
    }
    TSWSettings settings(kKey);
    QCOMPARE(Entries(*settings.RecentFiles()), (QStringList{"f0", "f1", "f3", "f4"}));
  }

  // A translation file has one id and a text per line, separated by a tab. The comment line, the
  // line without a tab and id 70000 do not raise HighestBaseId above 40. The stored backslash-n
  // pair comes back as a real newline, since the lookup of "Line one\nline two" matches it.
  void translationByLanguageOffset() {
    QTemporaryDir dir;
    const QString path = dir.filePath("strings.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# test table\n"
               "12\tOpen\n"
               "13\tSave\n"
               "40\tLine one\\nline two\n"
               "15012\tAbrir\n"
               "15040\tL\xC3\xADnea\n"
               "7512\tÖffnen\n"
               "not a line\n"
               "70000\tout of range\n");
    file.close();

    TTranslate translator(path);
    QCOMPARE(translator.HighestBaseId(), 40);
    // Before SetLanguage a text is returned unchanged.
    QCOMPARE(translator.Translate("Open"), QString("Open"));  // no language yet

    struct Case {
      int language;
      const char* text;
      QString expected;
    };
    // A language's text sits at base id plus offset. For example Spanish "Open" is 15000 + 12 =
    // 15012, and German is 7500 + 12 = 7512. A text whose offset id is absent, like Save at 13,
    // stays English.
    const Case cases[] = {
        {1033, "Open", "Open"},                       // English has no translations
        {1049, "Open", "Open"},                       // a language outside the table
        {3082, "Open", "Abrir"},                      // Spanish, offset 15000
        {3082, "open", "open"},                       // comparison keeps case
        {3082, "Save", "Save"},                       // base text without translation
        {3082, "Line one\nline two", QString::fromUtf8("L\xC3\xADnea")},  // text at the highest id
        {2055, "Open", QString::fromUtf8("Öffnen")},  // German, offset 7500
    };
    for (const Case& c : cases) {
      translator.SetLanguage(static_cast<std::uint16_t>(c.language));
      QCOMPARE(translator.Translate(QString::fromUtf8(c.text)), c.expected);
    }
    translator.SetLanguage(3082);
    // LanguageOffset reports the offset the lookups above used.
    QCOMPARE(translator.LanguageOffset(), 15000);
  }

  // The shipped table translates into German, French and Spanish, and a
  // text shown in any of them leads back to its English base text.
  void shippedTableTranslatesAndLeadsBack() {
    // The default constructor loads the shipped table. Its base ids stay below BaseLimit so they
    // cannot overlap the language offsets.
    TTranslate translator;
    QVERIFY(translator.HighestBaseId() < TTranslate::BaseLimit);
    const struct {
      int language;
      const char* translated;
    } cases[] = {{1031, "Schließen"}, {1036, "Fermer"}, {3082, "Cerrar"}, {1033, "Close"}, {1049, "Close"}};
    for (const auto& c : cases) {
      translator.SetLanguage(static_cast<std::uint16_t>(c.language));
      QCOMPARE(translator.Translate("Close"), QString::fromUtf8(c.translated));
      // English is the inverse lookup: a translated text gives back its base text, and an
      // untranslated one maps to itself.
      QCOMPARE(translator.English(QString::fromUtf8(c.translated)), QString("Close"));
    }
    translator.SetLanguage(1031);
    // The translated text keeps its trailing space, which the table must store escaped to survive
    // loading.
    QCOMPARE(translator.Translate("Map Position "), QString::fromUtf8("Kennfeldposition "));  // the escaped end space
    // A base text followed by a number has no table entry, so English returns it unchanged.
    QCOMPARE(translator.English("Map Position 3"), QString("Map Position 3"));  // a composed text stays
    QCOMPARE(translator.English(QString()), QString());  // a separator's text, while some language lacks a text
  }

  // The test binary's own version must be four dot-separated numbers. An unknown key and a folder
  // both give an empty string.
  void versionOfTheRunningProgram() {
    const QString version = TFileInfo::GetFileInfoString(QCoreApplication::applicationFilePath(), "FileVersion");
    QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch(), qPrintable(version));
    QCOMPARE(TFileInfo::GetFileInfoString(QCoreApplication::applicationFilePath(), "NoSuchKey"), QString());
    QTemporaryDir dir;
    QCOMPARE(TFileInfo::GetFileInfoString(dir.path(), "FileVersion"), QString());
  }

  // The desktop application (with a QCoreApplication) and veltroctl
  // (without one) run the same rule: a copy of this program reports the
  // backup folder both ways, from a portable install, a read-only install and
  // with VELTRO_HOME set.
  void everyProgramBacksUpIntoTheSameFolder_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("home");
    QTest::newRow("writable program folder") << false << false;
    QTest::newRow("read-only program folder") << true << false;
    QTest::newRow("VELTRO_HOME") << true << true;
  }
  // A copy of the test binary is made in bin, and bin is optionally made read-only: read and
  // execute only, no write. The copy then runs in both child modes, and both must print the same
  // folder.
  void everyProgramBacksUpIntoTheSameFolder() {
    QFETCH(bool, readOnly);
    QFETCH(bool, home);
    QTemporaryDir dir;
    const QString bin = dir.filePath("bin");
    const QString program = bin + "/veltro-probe";
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    // The scope guard restores the original permissions even when a QVERIFY returns early, so the
    // temporary folder can still be deleted.
    const QFileDevice::Permissions open = QFile::permissions(bin);
    if (readOnly)
      QVERIFY(QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther));
    const auto reopen = qScopeGuard([&] { QFile::setPermissions(bin, open); });

    // The superuser may write anywhere; without that privilege the folder
    // is read-only to it too.
    QStringList launcher;
    // As root, the probe is started through setpriv with both capabilities dropped from its
    // bounding set. Without setpriv the test is skipped.
    if (geteuid() == 0) {
      const QString setpriv = QStandardPaths::findExecutable("setpriv");
      if (setpriv.isEmpty()) VELTRO_QSKIP("running as root without setpriv to drop the right to write anywhere");
      launcher << setpriv << "--bounding-set=-dac_override,-dac_read_search";
    }
    // XDG_DATA_HOME is moved into the temporary folder so the fallback lands in a known place. An
    // inherited VELTRO_HOME is removed so it cannot leak into the rows without it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.remove("VELTRO_HOME");
    if (home) environment.insert("VELTRO_HOME", dir.filePath("home"));

    // The fallback is the data folder plus organisation, application and Maps/Backups. VELTRO_HOME
    // wins even over a read-only folder. A writable program folder is expected in canonical form,
    // with symbolic links resolved.
    QString expected = dir.filePath("data/Vantorq Research Inc./Veltro/Maps/Backups");
    if (home) expected = dir.filePath("home/Maps/Backups");
    else if (!readOnly) expected = QFileInfo(bin).canonicalFilePath() + "/Maps/Backups";
    for (const char* mode : {"--backups-folder", "--backups-folder-without-application"}) {
      QProcess probe;
      probe.setProcessEnvironment(environment);
      // When setpriv is used, the launcher's first element is the program to start and the rest
      // are its arguments, followed by the probe and the mode.
      probe.start(launcher.isEmpty() ? program : launcher.first(), launcher.mid(1) << program << mode);
      QVERIFY(probe.waitForFinished());
      QCOMPARE(probe.exitCode(), 0);
      // The child prints the path with no newline, so the output must equal it exactly.
      QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()), expected);
    }
  }

  // The help and the pictures are found from a copy of this program laid
  // out as a portable folder, a system install and the build tree; the
  // application folder (VELTRO_HOME or the program's own folder) comes first.
  void installedFilesAreFoundWhereEachLayoutKeepsThem_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("home");
    QTest::addColumn<QString>("expected");
    // Both files go through every layout. Each row is named "file: layout" and starts with the
    // file column.
    for (const QString file : {"Help/index.html", "Logo.jpg"}) {
      const auto row = [&file](const char* name) -> QTestData& {
        return QTest::addRow("%s: %s", qPrintable(file), name) << file;
      };
      // Columns: the folder the copy runs from, the folders where the file is created, whether
      // VELTRO_HOME is set, and the folder it must be found in.
      row("portable") << "bin" << QStringList{"bin"} << false << "bin";
      row("installed") << "usr/bin" << QStringList{"usr/share/veltro"} << false << "usr/share/veltro";
      row("build tree") << "build/apps/veltro" << QStringList{"build/share/veltro"} << false << "build/share/veltro";
      // The program's own folder wins over the shared install folder.
      row("portable before installed") << "usr/bin" << QStringList{"usr/share/veltro", "usr/bin"} << false
                                       << "usr/bin";
      // VELTRO_HOME wins when the file is there. In the next row it is set but empty of the file,
      // so the search falls through.
      row("VELTRO_HOME first") << "usr/bin" << QStringList{"usr/share/veltro", "home"} << true << "home";
      row("installed with VELTRO_HOME") << "usr/bin" << QStringList{"usr/share/veltro"} << true
                                        << "usr/share/veltro";
      // Found nowhere, the child prints an empty string.
      row("none") << "usr/bin" << QStringList{} << false << "";
    }
  }
  void installedFilesAreFoundWhereEachLayoutKeepsThem() {
    QFETCH(QString, file);
    QFETCH(QString, programFolder);
    QFETCH(QStringList, folders);
    QFETCH(bool, home);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // A canonical root makes the expected paths match the resolved paths the child reports.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString program = root + "/" + programFolder + "/veltro-probe";
    QVERIFY(QDir().mkpath(root + "/" + programFolder));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    for (const QString& folder : folders) {
      // Only existence matters, so an empty file is created after its parent folders.
      QVERIFY(QDir().mkpath(QFileInfo(root + "/" + folder + "/" + file).absolutePath()));
      QFile installed(root + "/" + folder + "/" + file);
      QVERIFY(installed.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("VELTRO_HOME");
    if (home) environment.insert("VELTRO_HOME", root + "/home");

    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(program, {"--find", file});
    QVERIFY(probe.waitForFinished());
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()),
             expected.isEmpty() ? QString() : root + "/" + expected + "/" + file);
  }

  // The pid keeps the name apart from other runs. While first lives, a child probe exits 1; after
  // first is destroyed, it exits 0.
  void secondInstanceIsDetectedAcrossProcesses() {
    const QString name = QStringLiteral("Veltro test instance %1").arg(QCoreApplication::applicationPid());
    auto probe = [&] {
      // QProcess::execute blocks and returns the child's exit code.
      return QProcess::execute(QCoreApplication::applicationFilePath(), {"--probe-instance", name});
    };
    {
      TAppInstance first(name);
      QVERIFY(first.IsFirstInstance());
      QCOMPARE(probe(), 1);
    }
    QCOMPARE(probe(), 0);
  }
};

// Child modes are chosen from argv before any test runs. Each one returns 1 only when printf
// fails, so the parent's exit-code check also covers a failed write.
int main(int argc, char** argv) {
  // Child modes of the backup folder test: the folder as a program with a
  // QCoreApplication sees it, and as one without.
  if (argc == 2 && QByteArray(argv[1]) == "--backups-folder-without-application")
    return std::printf("%s", qPrintable(MapBackupsFolder())) < 0;
  if (argc == 2 && QByteArray(argv[1]) == "--backups-folder") {
    QCoreApplication app(argc, argv);
    return std::printf("%s", qPrintable(MapBackupsFolder())) < 0;
  }
  // Child mode of the installed files test: where this copy of the program
  // finds the help or a picture.
  if (argc == 3 && QByteArray(argv[1]) == "--find") {
    QCoreApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    // The help index goes through FindHelpIndex; every other name goes through FindAppResource.
    return std::printf("%s", qPrintable(file == "Help/index.html" ? FindHelpIndex() : FindAppResource(file))) < 0;
  }
  // Child mode of the single-instance test: exit 0 when first, 1 when not.
  if (argc == 3 && QByteArray(argv[1]) == "--probe-instance") {
    QCoreApplication app(argc, argv);
    return TAppInstance(QString::fromLocal8Bit(argv[2])).IsFirstInstance() ? 0 : 1;
  }
  // No child mode was matched, so the test functions run.
  QCoreApplication app(argc, argv);
  ShellCoreTests tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "shellcore_tests.moc"
