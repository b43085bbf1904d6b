// How a dialog tells the user something or asks a yes/no question: through
// the installed TQuestions, which the application leaves at its default
// (modal message boxes with one OK button, or Yes and No) and a test
// replaces with its own answers.
//
// GUI thread only.
#pragma once

#include <QString>

class TQuestions {
 public:
  // The icon of a message: an information, a warning or an error box.
  enum class Tone { Information, Warning, Error };

  virtual ~TQuestions() = default;

  virtual void Inform(const QString& text, Tone tone = Tone::Information) = 0;
  // True for "Yes".
  virtual bool Ask(const QString& text) = 0;

  // The installed questions, or the message boxes when none is installed.
  static TQuestions& Current();
  // Installs `questions` (not owned; null restores the message boxes).
  static void Install(TQuestions* questions);
};
