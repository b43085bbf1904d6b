// How a dialog tells the user something, asks a yes/no question or runs a
// modal dialog (every tool dialog's Execute, a position picker, a file
// dialog): through the installed TQuestions, which the application leaves at
// its default (modal message boxes with one OK button, or Yes and No, and
// the dialog's own modal loop) and a test replaces with its own answers.
//
// GUI thread only.
#pragma once

#include <QString>

class QDialog;
class QWidget;

class TQuestions {
 public:
  // The icon of a message: an information, a warning or an error box.
  enum class Tone { Information, Warning, Error };

  virtual ~TQuestions() = default;

  virtual void Inform(const QString& text, Tone tone = Tone::Information) = 0;
  // True for "Yes".
  virtual bool Ask(const QString& text) = 0;
  // Runs `dialog` modally and returns its result code (QDialog::exec). A
  // test drives the dialog it is given instead: shows it, works its
  // controls as a user would and returns once the dialog is closed.
  virtual int Run(QDialog& dialog);

  // The installed questions, or the message boxes when none is installed.
  static TQuestions& Current();
  // Installs `questions` (not owned; null restores the message boxes).
  static void Install(TQuestions* questions);
};

// After a dialog closed: `owner`'s window takes the keyboard back. A window
// manager does that by itself; without one the keys would reach the window
// with no shortcut matched. Null does nothing.
void ReturnKeyboard(QWidget* owner);
