// The main window with a module's node that may not be opened, on a fake
// sysfs/devfs tree: the status bar's hint, Help > Check Connection opened
// from the menu bar, and the hint going once the node opens.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "testhome.h"
#include "device/link/hidbackend.h"
#include "dialogs/checkconnectionform.h"
#include "dialogs/questions.h"
#include "fakehidtree.h"
#include "workspace/mainform.h"

namespace {

const QString kHint = QStringLiteral("Module found, no access — Help > Check Connection");

// Keeps what the Check Connection dialog showed, then closes it.
class TCheckConnectionSeen : public TQuestions {
 public:
  TCheckConnectionSeen() { Install(this); }
  ~TCheckConnectionSeen() override { Install(nullptr); }
  void Inform(const QString& text, Tone) override { informed << text; }
  bool Ask(const QString&) override { return false; }
  int Run(QDialog& dialog) override {
    auto* form = qobject_cast<TFormCheckConnection*>(&dialog);
    if (form == nullptr) return QDialog::Rejected;
    form->show();
    verdict = form->LabelVerdict()->text();
    findings = form->Findings()->toPlainText();
    form->ButtonClose()->click();
    return form->result();
  }
  QStringList informed;
  QString verdict;
  QString findings;
};

// Opens `menuTitle` on the menu bar with the mouse and picks `item` with
// the arrow keys and Return, as a user does.
void ChooseFromMenu(QMainWindow& window, const QString& menuTitle, QAction* item) {
  QMenuBar* bar = window.menuBar();
  QAction* menuAction = nullptr;
  for (QAction* action : bar->actions())
    if (action->text() == menuTitle) menuAction = action;
  QVERIFY(menuAction != nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
  QMenu* menu = menuAction->menu();
  QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
  for (int step = 0; step < menu->actions().size() && menu->activeAction() != item; ++step)
    QTest::keyClick(menu, Qt::Key_Down);
  QCOMPARE(menu->activeAction(), item);
  QTest::keyClick(menu, Qt::Key_Return);
}

}  // namespace

class CheckConnectionTests : public QObject {
  Q_OBJECT

  TTestHome home_;
  QTemporaryDir runtime_;

 private slots:
  void initTestCase() {
    QVERIFY(home_.Use() && runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    qunsetenv("VELTRO_HID_BUS");
    SetHIDBusFolder("");
  }

  // A node without access: the hint in the first panel, whole; the dialog
  // shows why with the fix; once the node opens the hint goes.
  void aNodeWithoutAccessIsPointedOut() {
    TFakeHidTree tree;
    const std::string node = tree.AddModule("hidraw3", "0506", TFakeHidTree::Closed);
    TFormMain window({});
    window.SetConnectionDoctor(tree.Doctor());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QLabel* panel = window.StatusPanel(0);
    QVERIFY(QTest::qWaitFor([panel] { return panel->text() == kHint; }, 10000));
    QVERIFY(panel->width() >= panel->sizeHint().width());

    TCheckConnectionSeen seen;
    ChooseFromMenu(window, QStringLiteral("Help"), window.ActionCheckConnection);
    QVERIFY2(seen.verdict.startsWith(QStringLiteral("No module can be used: LFC module 0xF055:0x0506 at ")),
             qPrintable(seen.verdict));
    QVERIFY2(seen.findings.contains(QStringLiteral("cannot be opened: Permission denied")),
             qPrintable(seen.findings));
    QVERIFY(seen.findings.contains(QStringLiteral("sudo udevadm control --reload-rules")));
    QVERIFY(seen.informed.isEmpty());

    std::filesystem::permissions(node, TFakeHidTree::Open);
    QVERIFY(
        QTest::qWaitFor([panel] { return panel->text() == QStringLiteral("No Device Connected"); }, 10000));
    QCOMPARE(panel->width(), TFormMain::StatusSidePanelWidth);
  }
};

QTEST_MAIN(CheckConnectionTests)
#include "checkconnection_tests.moc"
