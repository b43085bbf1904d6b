/*
 * The default TQuestions: themed modal message boxes over the active window, with translated
 * button texts. Current returns the installed replacement if there is one, and otherwise a single
 * static default. Install only stores the pointer. Run's default is the dialog's own exec.
 */
#include "dialogs/questions.h"

#include "dialogs/baseform.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

// A box in the theme's colours: without its own, it would take the text
// colour of a tool dialog it opens over and draw it on the platform's grey.
void StyleBox(QMessageBox& box) {
  const TSWSetup& theme = TFormBase::Theme();
  box.setStyleSheet(
      QStringLiteral("QMessageBox { background: %1; }"
                     "QLabel { color: %2; background: transparent; }"
                     "QPushButton { background: %1; color: %3; border: 1px solid %4; padding: 4px 16px; }")
          .arg(theme.ButtonColor.name(), theme.TextColor.name(), theme.ButtonTextColor.name(),
               theme.GroupBevelLightColor.name()));
}

// Message boxes over the active window, titled with the product name.
class TMessageBoxes : public TQuestions {
 public:
  void Inform(const QString& text, Tone tone) override {
    QMessageBox box(IconOf(tone), TFormBase::Theme().AppTitle, text, QMessageBox::Ok, QApplication::activeWindow());
    // The button text is set explicitly, so it goes through Translated instead of Qt's own label.
    box.button(QMessageBox::Ok)->setText(Translated(QStringLiteral("OK")));
    StyleBox(box);
    box.exec();
  }

  bool Ask(const QString& text) override {
    QMessageBox box(QMessageBox::Question, TFormBase::Theme().AppTitle, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.button(QMessageBox::Yes)->setText(Translated(QStringLiteral("Yes")));
    box.button(QMessageBox::No)->setText(Translated(QStringLiteral("No")));
    StyleBox(box);
    // Any result other than Yes, such as closing the box, counts as No.
    return box.exec() == QMessageBox::Yes;
  }

 private:
  static QMessageBox::Icon IconOf(Tone tone) {
    switch (tone) {
      case Tone::Warning: return QMessageBox::Warning;
      case Tone::Error: return QMessageBox::Critical;
      // Information, and any value outside the enum, fall through to the information icon.
      case Tone::Information: break;
    }
    return QMessageBox::Information;
  }
};

// A function-local static, so the pointer starts null on first use, whatever the order of static
// initialisation.
TQuestions*& Installed() {
  static TQuestions* installed = nullptr;
  return installed;
}

}  // namespace

int TQuestions::Run(QDialog& dialog) { return dialog.exec(); }

TQuestions& TQuestions::Current() {
  static TMessageBoxes messageBoxes;
  // An installed pointer is not owned and must stay alive for as long as it is installed.
  return Installed() ? *Installed() : messageBoxes;
}

void TQuestions::Install(TQuestions* questions) { Installed() = questions; }

void ReturnKeyboard(QWidget* owner) {
  // Only a visible window is activated; a hidden owner window is left alone.
  if (owner != nullptr && owner->window()->isVisible()) owner->window()->activateWindow();
}
