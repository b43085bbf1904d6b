// The help pages inside the program: a text browser over the installed
// help folder, with its pictures and links, Back, Forward and Contents.
// Links out of the help (web addresses) go to the system's browser.
//
// F1 opens the page about the window it is pressed in: the main window
// gets the contents, a dialog or tool window its own section. Over a
// modal dialog the help is a window of that dialog, so that it can be read
// and scrolled while the dialog waits; it goes with the dialog.
//
// All calls come on the GUI thread.
#pragma once

#include <QPointer>
#include <QWidget>

class QTextBrowser;

class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows `page` ("tools.html#throttle") of the installed help, or says
  // that the help is not installed; false then.
  bool ShowPage(const QString& page);
  QTextBrowser* Browser() const { return browser_; }

  // The help page about `window` (a dialog, a tool window), by its kind;
  // the contents for any other.
  static QString PageFor(const QWidget* window);

 private:
  QTextBrowser* browser_;
};

// Opens help pages for F1 wherever it is pressed: an application-wide
// event filter, since the window's own shortcuts do not reach a modal
// dialog.
class THelpKey : public QObject {
  Q_OBJECT

 public:
  // `main` (the main window) holds the help shown over windows that are
  // not modal.
  explicit THelpKey(QWidget* main);
  ~THelpKey() override;

  // Shows the help about `window` (the active window, say), or about the
  // modal dialog open over it.
  THelpWindow* ShowHelpFor(QWidget* window);
  // The help window the main window holds, once opened.
  THelpWindow* MainHelp() const { return mainHelp_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* main_;
  QPointer<THelpWindow> mainHelp_;
};
