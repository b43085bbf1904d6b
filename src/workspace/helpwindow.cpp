/*
 * Shows the installed help in a browser window, and on F1 opens the page about the window where
 * the key was pressed. THelpBrowser shrinks wide pictures as pages load them, PageFor picks a page
 * by the window's class from a fixed table, and ShowPage resolves it against the folder of the
 * help index. THelpKey filters key presses for the whole application. Over a modal dialog it shows
 * a new help window owned by that dialog and deleted on close; otherwise it reuses one help window
 * kept under the main window.
 */
#include "workspace/helpwindow.h"

#include "shell/core/appfolder.h"
#include "shell/widgets/core.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace {

// Windows by their class, with the section of the help about them.
constexpr std::array<std::pair<const char*, const char*>, 15> kPages{{
    {"TFormEnvironmentOptions", "getting-started.html#options"},
    {"TFormCheckConnection", "connecting.html#check"},
    {"TFormTPS", "tools.html#throttle"},
    {"TFormTrimPots", "tools.html#dialtrims"},
    {"TFormDialTrimsAdvanced", "tools.html#dialtrims"},
    {"TFormO2", "tools.html#closedloop"},
    {"TFormAccelPump", "tools.html#accelpump"},
    {"TFormDeviceInfo", "tools.html#info"},
    {"TFormErrorInfo", "tools.html#errors"},
    {"TFormUpdateDevice", "firmware.html"},
    {"TFormMapPosition", "maps.html#save"},
    {"TFormDemoteOption", "maps.html#demote"},
    {"TZRMapOpenDialog", "maps.html#open"},
    {"TDataLogAnalysisForm", "datalogging.html#analysis"},
    {"TDataLogScatter", "datalogging.html#scatter"},
}};

const QString kContents = QStringLiteral("index.html");

// The pictures are screenshots of the whole window: shown at most this
// wide, so that a page reads without scrolling sideways.
constexpr int kPictureWidth = 680;  // px

class THelpBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  // Images come from the base loader either as a QImage or as encoded bytes. Only those wider than
  // kPictureWidth are replaced, scaled with their aspect kept, so a 1360 px screenshot shows 680
  // px wide at half its height.
  QVariant loadResource(int type, const QUrl& name) override {
    const QVariant data = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::ImageResource) return data;
    QImage picture = data.userType() == QMetaType::QImage ? data.value<QImage>() : QImage::fromData(data.toByteArray());
    if (picture.isNull() || picture.width() <= kPictureWidth) return data;
    return picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
  }
};

}  // namespace

// Qt::Window makes the widget a top-level window even with a parent. Back and Forward start
// disabled until the browser reports history.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new THelpBrowser(this)) {
  setWindowTitle(Translated(QStringLiteral("Help")));
  browser_->setOpenExternalLinks(true);
  auto* back = new QPushButton(Translated(QStringLiteral("Back")), this);
  auto* forward = new QPushButton(Translated(QStringLiteral("Forward")), this);
  auto* contents = new QPushButton(Translated(QStringLiteral("Contents")), this);
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(contents, &QPushButton::clicked, this, [this] { ShowPage(kContents); });
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back);
  buttons->addWidget(forward);
  buttons->addWidget(contents);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_, 1);
  resize(760, 640);
}

bool THelpWindow::ShowPage(const QString& page) {
  const QString index = FindHelpIndex();
  if (index.isEmpty()) {
    browser_->setPlainText(Translated(QStringLiteral("The help pages are not installed with this program.")));
    return false;
  }
  // The trailing slash makes the folder itself the base, so "tools.html#throttle" resolves to
  // tools.html in the index's folder, fragment kept. Without it, resolving would replace the
  // folder's own name.
  const QUrl url = QUrl::fromLocalFile(QFileInfo(index).absolutePath() + QLatin1Char('/')).resolved(QUrl(page));
  browser_->setSource(url);
  return true;
}

QString THelpWindow::PageFor(const QWidget* window) {
  if (window == nullptr) return kContents;
  // inherits also matches subclasses, and the first entry in table order wins.
  for (const auto& [kind, page] : kPages)
    if (window->inherits(kind)) return QString::fromLatin1(page);
  return kContents;
}

THelpKey::THelpKey(QWidget* main) : main_(main) { qApp->installEventFilter(this); }

THelpKey::~THelpKey() { qApp->removeEventFilter(this); }

THelpWindow* THelpKey::ShowHelpFor(QWidget* window) {
  THelpWindow* help = nullptr;
  // Each F1 over a modal dialog makes a new help window; only the non-modal case reuses one.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // The dialog the user waits in is what the help is about; a window of
    // its own is not blocked by it.
    window = modal;
    help = new THelpWindow(modal);
    help->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    if (!mainHelp_) mainHelp_ = new THelpWindow(main_);
    help = mainHelp_;
  }
  help->ShowPage(THelpWindow::PageFor(window));
  help->show();
  help->raise();
  help->activateWindow();
  return help;
}

// F1 in any window of the program but the help itself.
bool THelpKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only the focus widget, or a window itself, is taken, so other objects the same press passes
  // through are ignored.
  if (widget == nullptr || (widget != QApplication::focusWidget() && !widget->isWindow())) return false;
  QWidget* window = widget->window();
  if (qobject_cast<THelpWindow*>(window) != nullptr) return false;
  ShowHelpFor(window);
  // Consumed, so F1 reaches no widget once the help opens.
  return true;
}
