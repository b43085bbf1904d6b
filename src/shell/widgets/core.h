// The three application-wide objects every window reads: the product setup,
// the user settings and the translator. TCore creates them in that order and
// destroys them in reverse; the pointers are valid while a TCore lives and
// null otherwise. They are read without locking, on the GUI thread.
#pragma once

#include <QString>

class QWidget;

#include <memory>

class TSWSetup;
class TSWSettings;
class TTranslate;
class TDisabledLook;

extern TSWSetup* SWSetup;
extern TSWSettings* SWSettings;
extern TTranslate* Translator;

// `english` passed through Translator, or unchanged when there is none.
QString Translated(const QString& english);

// A text shown in the previously chosen language, in the one chosen now:
// the translation of its English base text. Texts that are no base text
// nor a translation of one (names, numbers, composed texts) stay as shown.
QString Retranslated(const QString& shown);

// Every action, menu, button, group box, label, tab, list item, column
// header and window title under `root` (`root` included) retranslated.
void RetranslateTexts(QWidget* root);

class TCore {
 public:
  TCore();
  ~TCore();
  TCore(const TCore&) = delete;
  TCore& operator=(const TCore&) = delete;

 private:
  std::unique_ptr<TSWSetup> setup_;
  std::unique_ptr<TSWSettings> settings_;
  std::unique_ptr<TTranslate> translator_;
  // In a widget application: disabled buttons drawn faded.
  std::unique_ptr<TDisabledLook> disabledLook_;
};
