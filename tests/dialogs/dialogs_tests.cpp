// The dialog frame, the splash, progress and About windows, and the range
// and position indicators.
#include "testhome.h"
#include "components/gradientpanel.h"
#include "components/shadowlabel.h"
#include "dialogs/aboutform.h"
#include "dialogs/baseform.h"
#include "dialogs/environmentoptionsform.h"
#include "dialogs/msgform.h"
#include "dialogs/positionindicator.h"
#include "dialogs/rangeindicator.h"
#include "dialogs/splashform.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Counts how often a window is shown.
class ShowCounter : public QObject {
 public:
  // Incremented by eventFilter on every Show event, so a value of 1 after several calls shows the
  // window was shown only once.
  int shows = 0;
  // Returning false passes the event on to the watched window, so counting does not change how it
  // is shown.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shows;
    return false;
  }
};

// Gives a way to close with ModalOK set, so Execute's result can be compared for a plain accept()
// and for an accept() that follows ModalOK.
class ConfirmingForm : public TFormBase {
 public:
  using TFormBase::TFormBase;
  void Confirm() {
    // ModalOK is set before accept() because accept() ends the modal loop, and Execute then
    // reports the flag.
    ModalOK = true;
    accept();
  }
};

}  // namespace

class DialogsTests : public QObject {
  Q_OBJECT

 private:
  // The test home folder; the picture test writes Splash.jpg and Logo.jpg into it and removes them
  // before it ends.
  TTestHome home_;

 private slots:
  void initTestCase() {
    // Must succeed before any slot builds paths with home_.filePath.
    QVERIFY(home_.Use());
  }

  void executeReturnsWhetherTheDialogConfirmed() {
    ConfirmingForm form(nullptr);
    // The single-shot timer fires only after Execute has entered its modal loop, so the lambda
    // closes the dialog from inside it; a plain accept() leaves ModalOK unset, hence false.
    QTimer::singleShot(0, &form, [&] { form.accept(); });
    QCOMPARE(form.Execute(), false);
    QTimer::singleShot(0, &form, [&] { form.Confirm(); });
    QCOMPARE(form.Execute(), true);
  }

  void frameTakesTheThemeColours() {
    TCore core;
    // The colour is set before the form is built and is compared with the panel's start colour
    // afterwards.
    SWSetup->BackgroundLightColor = QColor(10, 20, 30);
    TFormBase form(nullptr);
    QCOMPARE(form.PanelMain()->StartColor(), QColor(10, 20, 30));
    QCOMPARE(form.PanelMain()->EndColor(), SWSetup->BackgroundDarkColor);
    QCOMPARE(form.PanelMain()->BevelWidth(), 2);
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
  }

  void progressWindowShowsItselfOnce() {
    TFormMsg msg;
    ShowCounter counter;
    msg.installEventFilter(&counter);
    // The progress window starts hidden; the first SetMessage shows it.
    QVERIFY(!msg.isVisible());
    msg.SetMessage("Receiving map");
    QVERIFY(msg.isVisible());
    msg.SetMessage("Reading table 3");
    QCOMPARE(msg.LabelMsg()->Text(), QString("Reading table 3"));
    // The second SetMessage only replaced the text and caused no further Show event.
    QCOMPARE(counter.shows, 1);

    // Pairs of requested percent and expected bar value: 42.9 gives 42 (the fraction is dropped),
    // 150 is held at 100 and -3 at 0.
    const std::pair<double, int> progress[] = {{42.9, 42}, {100, 100}, {150, 100}, {-3, 0}};
    for (auto [percent, shown] : progress) {
      msg.SetProgress(percent);
      QCOMPARE(msg.ProgressBar()->value(), shown);
    }
    // SetProgress does not re-show a window that is already visible.
    QCOMPARE(counter.shows, 1);

    // A fresh window is shown by SetProgress alone, with no message set.
    TFormMsg hidden;
    hidden.SetProgress(10);
    QVERIFY(hidden.isVisible());
  }

  // The application folder's pictures come before the installed ones
  // (the build tree's share folder holds the shipped pictures).
  void picturesComeFromTheApplicationFolder() {
    // One 120x60 picture is saved under both names; its size tells that the splash loaded this
    // file and not a shipped picture.
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(home_.filePath("Splash.jpg"), "JPG"));
    QVERIFY(picture.save(home_.filePath("Logo.jpg"), "JPG"));
    TFormSplash splash;
    QVERIFY(splash.HasPicture());
    QCOMPARE(splash.Image()->size(), QSize(120, 60));
    // The splash window keeps 604x292 whatever the picture's size.
    QCOMPARE(splash.size(), QSize(604, 292));
    TFormAbout about(nullptr);
    QVERIFY(!about.ImageLogo()->pixmap().isNull());
    // Removed so the later tests see only the shipped pictures.
    QFile::remove(home_.filePath("Splash.jpg"));
    QFile::remove(home_.filePath("Logo.jpg"));
  }

  void aboutBoxShowsTitleAndVersion() {
    TCore core;
    TFormAbout about(nullptr);
    QCOMPARE(about.LabelTitle()->Text(), QString("Veltro Control Vidade"));
    QCOMPARE(about.LabelAppVersion()->Text(), QString("0.0.0.0"));
    about.show();
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(about.LabelAppVersion()->Text()).hasMatch());
    QCOMPARE(about.ButtonClose()->text(), QString("Close"));
    QTest::mouseClick(about.ButtonClose(), Qt::LeftButton);
    QVERIFY(!about.isVisible());
  }

  void rangeBarFollowsTheScale() {
    QWidget owner;
    TRangeIndicator range(&owner);
    range.SetLeft(8);
    range.SetTop(30);
    range.SetWidth(400);
    range.SetHeight(24);
    // Scale 0..5 over 400 pixels is 80 pixels per unit: 0.5 gives x 40 and 4.5 gives 360, a width
    // of 320, measured inside the track; the 10-high bar sits at (24 - 10) / 2 = 7.
    range.SetScaleMax(5);
    range.SetRangeLow(0.5);
    range.SetRangeHigh(4.5);
    QCOMPARE(range.Track()->geometry(), QRect(8, 30, 400, 24));
    QCOMPARE(range.Bar()->geometry(), QRect(40, 7, 320, 10));

    // A scale with no span collapses the bar to x 0 and width 0.
    range.SetScaleMax(0);  // scale 0 to 0
    QCOMPARE(range.Bar()->geometry(), QRect(0, 7, 0, 10));
  }

  // The marker is 10 wide on a 400-wide indicator, so its left edge runs 0..390: 2.5 of 5 gives
  // 0.5 * 390 = 195, values outside the scale clamp to 0 or 390, and an empty scale gives 0.
  void positionMarkerStaysOnTheTrack_data() {
    QTest::addColumn<double>("scaleMax");
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("x");
    QTest::newRow("inside") << 5.0 << 2.5 << 195;
    QTest::newRow("below the scale") << 5.0 << -1.0 << 0;
    QTest::newRow("above the scale") << 5.0 << 9.0 << 390;
    QTest::newRow("empty scale") << 0.0 << 3.0 << 0;
  }
  void positionMarkerStaysOnTheTrack() {
    QFETCH(double, scaleMax);
    QFETCH(double, position);
    QFETCH(int, x);
    QWidget owner;
    TPositionIndicator indicator(&owner);
    indicator.SetWidth(400);
    indicator.SetHeight(24);
    indicator.SetScaleMax(scaleMax);
    indicator.SetPosition(position);
    QCOMPARE(indicator.Marker()->geometry(), QRect(x, 0, 10, 24));
  }

  // The shared history's address is tried on a worker, the answer shown in
  // the dialog (the server's reason when it cannot be reached); OK keeps
  // the address.
  void environmentOptionsTryTheSharedHistory() {
    TCore core;
    // An empty temporary folder is given as the host, which libpq takes as a socket directory, so
    // the address names a server that is not there.
    QTemporaryDir noServer;
    const QString unreachable = QStringLiteral("postgresql://veltro@localhost/nothing?host=") + noServer.path();
    // An optional reachable server; when unset, only the unreachable case runs and that address is
    // what gets saved.
    const QString cluster = qEnvironmentVariable("VELTRO_TEST_POSTGRES");
    TFormEnvironmentOptions form(nullptr);
    // Runs inside Execute's modal loop, after the dialog is up.
    QTimer::singleShot(0, &form, [&] {
      QLineEdit* edit = form.EditHistoryDatabase();
      QCOMPARE(edit->text(), QString());
      QTest::keyClicks(edit, unreachable);
      QTest::mouseClick(form.ButtonTestHistory(), Qt::LeftButton);
      // QTRY_ polls because the try runs on a worker; the label's text is printed if the wait
      // fails.
      QTRY_VERIFY2(form.LabelHistoryState()->text().contains(QStringLiteral("cannot be opened")),
                   qPrintable(form.LabelHistoryState()->text()));
      // The button is enabled again only once the worker has answered, so the test waits before a
      // second try.
      QTRY_VERIFY(form.ButtonTestHistory()->isEnabled());
      if (!cluster.isEmpty()) {
        edit->clear();
        QTest::keyClicks(edit, cluster);
        QTest::mouseClick(form.ButtonTestHistory(), Qt::LeftButton);
        QTRY_COMPARE(form.LabelHistoryState()->text(), QStringLiteral("The shared history can be reached."));
      }
      form.ButtonOK()->click();
    });
    QVERIFY(form.Execute());
    QCOMPARE(SWSettings->GetHistoryDatabase(), cluster.isEmpty() ? unreachable : cluster);
    // Cleared so the stored address does not stay behind for later tests.
    SWSettings->SetHistoryDatabase(QString());
  }

  void indicatorOutlivingItsOwnerIsSafe() {
    auto owner = std::make_unique<QWidget>();
    TPositionIndicator indicator(owner.get());
    // The owner is destroyed while the indicator lives on; the later setters must not reach it,
    // and the test passes by not crashing.
    owner.reset();
    indicator.SetPosition(1);
    indicator.SetWidth(50);
  }
};

QTEST_MAIN(DialogsTests)
#include "dialogs_tests.moc"
